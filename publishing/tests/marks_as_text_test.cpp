// Marks a manuscript holds that went into its books as typed because the
// switch that reads them was off: counted by kind, exactly where the switch
// would have read them, and told in one Japanese line per switch.

#include <gtest/gtest.h>

#include "book_model/book.hpp"
#include "book_model/manuscript.hpp"
#include "foundation/text_encoding.hpp"
#include "publishing/publishing.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using publishing::Format;
using publishing::MarksAsText;
using publishing::WrittenBook;
using test_support::TempDir;
using test_support::write_bytes;

// The arguments go in the order ruby, emphasis, annotations, pictures, so marks(1, 0, 1, 1)
// expects one ruby, one note and one picture line.
MarksAsText marks(std::size_t ruby, std::size_t emphasis, std::size_t annotations,
                  std::size_t pictures) {
  MarksAsText counted;
  counted.ruby = ruby;
  counted.emphasis = emphasis;
  counted.annotations = annotations;
  counted.pictures = pictures;
  return counted;
}

// Spells the counts in words for failure messages and traces, so a failing row shows which kind
// differs.
std::string shown(const MarksAsText& counted) {
  return "ruby " + std::to_string(counted.ruby) + ", emphasis " + std::to_string(counted.emphasis) +
         ", annotations " + std::to_string(counted.annotations) + ", pictures " +
         std::to_string(counted.pictures);
}

// One manuscript with the two switches it is read under. The format comes last with a default, so
// only the Aozora row has to name one.
struct Case {
  const char* what;
  std::string manuscript;
  bool notation;
  bool images;
  MarksAsText expected;
  book_model::ManuscriptFormat format = book_model::ManuscriptFormat::heading_marks;
};

// Three ruby and two emphases: 港 and 漢字 carry readings in the plain text, and 傍 carries one inside
// the second emphasis. A ruby nested in an emphasis counts in both kinds, which gives marks(3, 2,
// 0, 0).
const std::string RUBY_AND_EMPHASIS =
    "# 港の本\n# "
    "第一章\n｜港《みなと》の朝、漢字《かんじ》。\n《《強調》》と《《｜傍《ぼう》点》》。\n";
// Four notes: in a heading, in a paragraph, alone on a line, and in a list item. They all count as
// annotations, whatever they ask for.
const std::string NOTES =
    "# 本\n# 第一章［＃「第一章」は大見出し］\n本文［＃「本文」に傍点］です。\n［＃改ページ］\n"
    "- 項目［＃「項目」に傍線］\n";
// Three picture lines: with a description, without one, and with spaces around it. The other three
// are not picture lines, because text stands before the picture, text follows it, or the line is a
// heading.
const std::string PICTURE_LINES =
    "# 本\n![灯台](a.png)\n![](a.png)\n  ![港](a.png)  \n文中の![灯台](a.png)です\n"
    "![灯台](a.png) と (港)\n# ![灯台](a.png)\n";

// Publishes each manuscript in both formats and compares the counts the books report. A mark
// counts only if turning its switch on would have changed how it is read, so brackets that stay
// text under notation too must give zero.
TEST(MarksAsText, CountedInWrittenBookByKindAndSwitch) {
  // The near misses matter as much as the hits. In the brackets row 《》 and 《《》》 are empty, かな has
  // no bar to mark it as a base, and the rest never closes, so nothing counts. In the bold row 漢字
  // and its reading fall into different pieces and do not count, while ｜港《みなと》 lies whole in one
  // piece and gives the single ruby.
  const Case cases[] = {
      {"ruby and emphasis, notation off", RUBY_AND_EMPHASIS, false, false, marks(3, 2, 0, 0)},
      {"ruby and emphasis, notation on", RUBY_AND_EMPHASIS, true, false, marks(0, 0, 0, 0)},
      {"ruby in the title and subtitle", "# ｜港《みなと》の本\n### 副《ふく》題\n本文\n", false,
       false, marks(2, 0, 0, 0)},
      {"brackets notation leaves as text too",
       "# 本\n《》だけ、かな《よみ》、《《》》、《《閉じない、漢字《》\n", false, false,
       marks(0, 0, 0, 0)},
      {"bold pieces read apart", "# 本\n**漢字**《かんじ》と**｜港《みなと》**\n", false, false,
       marks(1, 0, 0, 0)},
      {"notes, notation off", NOTES, false, false, marks(0, 0, 4, 0)},
      {"notes, notation on", NOTES, true, false, marks(0, 0, 0, 0)},
      {"a reading inside a note is the note's", "# 本\n［＃「漢字《かんじ》」に傍点］漢字\n", false,
       false, marks(0, 0, 1, 0)},
      {"a character a note gives takes a reading",
       "# 本\n※［＃「木＋世」、第3水準1-85-56］《えい》の字\n", false, false, marks(1, 0, 1, 0)},
      {"a note in the title is text with notation on too", "# 本［＃「本」に傍点］\n本文\n", false,
       false, marks(0, 0, 0, 0)},
      {"an unclosed note is text with notation on too", "# 本\n本文［＃閉じない\n", false, false,
       marks(0, 0, 0, 0)},
      {"picture lines, images off", PICTURE_LINES, false, false, marks(0, 0, 0, 3)},
      {"picture lines, images on", PICTURE_LINES, false, true, marks(0, 0, 0, 0)},
      {"a picture line without a path is no picture", "# 本\n![説明]()\n", false, false,
       marks(0, 0, 0, 0)},
      {"every switch off", "# 本\n漢字《かんじ》\n![灯台](a.png)\n本文［＃改ページ］\n", false,
       false, marks(1, 0, 1, 1)},
      {"every switch on", "# 本\n漢字《かんじ》\n![灯台](a.png)\n本文［＃改ページ］\n", true, true,
       marks(0, 0, 0, 0)},
      {"the Aozora format reads every mark",
       "題\n著者\n\n漢字《かんじ》と《《強調》》［＃改ページ］\n![灯台](a.png)\n", false, false,
       marks(0, 0, 0, 0), book_model::ManuscriptFormat::aozora},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const fs::path md = dir / "book.md";
    write_bytes(md, c.manuscript);
    // Written for every case, since the rows with images on need a real picture behind a.png.
    write_bytes(dir / "a.png", test_support::png_bytes(40, 30));
    publishing::BookRequest request;
    request.md_path = md;
    request.template_path = test_support::kit_template();
    request.stylesheet = test_support::kit_stylesheet();
    request.reading.format = c.format;
    request.reading.notation = c.notation;
    request.reading.images = c.images;
    // Both formats are written from one request, so the counts can be checked on each book.
    const std::vector<WrittenBook> books =
        publishing::publish_beside(request, {Format::docx, Format::epub}, md);
    ASSERT_EQ(books.size(), 2u);
    for (const WrittenBook& book : books) {
      EXPECT_EQ(book.marks_as_text, c.expected)
          << shown(book.marks_as_text) << " instead of " << shown(c.expected);
      // This total leaves out notes and pictures: in the row with every switch off it is 1 + 0 =
      // 1, though a note and a picture line are counted as well.
      EXPECT_EQ(book.notation_marks_as_text, c.expected.ruby + c.expected.emphasis);
    }
    test_support::expect_valid_docx(books[0].output_path);
    test_support::keep_for_epubcheck(books[1].output_path);
  }
}

// Of a real text, read in our format with notation off, each ruby counted is
// a ruby read with notation on. Lines with notes are left out: a note may
// give a reading of its own (［＃「X」はママ］).
TEST(MarksAsText, RubyOfARealTextAsNotationReadsIt) {
  for (const char* name : {"ginga_tetsudo_no_yoru.txt", "koya_hijiri.txt"}) {
    SCOPED_TRACE(name);
    const std::string whole =
        foundation::decode_text(
            test_support::read_bytes(fs::path(VDOCX_SOURCE_DIR) / "test_support/texts" / name))
            .text;
    // The text is rebuilt under a title heading of our format, and the lines that are kept follow
    // it in order.
    std::string text = "# 題\n";
    for (const std::string_view line : book_model::split_lines(whole)) {
      if (line.find("［＃") == std::string_view::npos) {
        text += std::string(line) + "\n";
      }
    }
    // The default options leave notation off. The same text is then read again with only that
    // switch changed, so a difference between the two books comes from notation alone.
    book_model::ReadOptions options;
    const book_model::Book off = book_model::read_book(text, options);
    options.notation = true;
    const book_model::Book on = book_model::read_book(text, options);
    std::size_t ruby_read = 0;
    for (const book_model::Block& block : on.blocks) {
      for (const book_model::Span& span : block.spans) {
        // A reading that was recognised becomes a span of its own kind, so counting those spans
        // gives the number to compare with.
        ruby_read += span.kind == book_model::SpanKind::ruby ? 1 : 0;
      }
    }
    // Without a lower bound the equality below would also hold for 0 and 0, as when the text lost
    // its ruby on the way in.
    EXPECT_GT(off.marks_as_text.ruby, 100u);
    EXPECT_EQ(off.marks_as_text.ruby, ruby_read);
    EXPECT_EQ(on.marks_as_text, MarksAsText{});
  }
}

// Checks the wording for the window and for the command line side by side. Ruby, emphasis and
// notes share the notation switch and so share a line; pictures have a switch and a line of their
// own.
TEST(MarksAsTextNotes, OneLinePerSwitchNamingEachKind) {
  // Kinds with a count of zero are left out of the line: marks(0, 1, 3, 0) names emphasis and
  // notes but no ruby. Marks under both switches give two lines, notation first.
  const struct {
    MarksAsText marks;
    std::vector<std::string> window;
    std::vector<std::string> command_line;
  } cases[] = {
      {marks(0, 0, 0, 0), {}, {}},
      {marks(9, 2, 0, 0),
       {"ルビ 9 か所・傍点 2 か所を文字のまま出力しました（「ルビ・傍点・縦中横の記法を使う」で反映"
        "します）"},
       {"ルビ 9 か所・傍点 2 か所を文字のまま出力しました（--notation で反映します）"}},
      {marks(0, 1, 3, 0),
       {"傍点 1 か所・［＃…］の注記 3 か所を文字のまま出力しました（「ルビ・傍点・縦中横の記法を"
        "使う」で反映します）"},
       {"傍点 1 か所・［＃…］の注記 3 か所を文字のまま出力しました（--notation で反映します）"}},
      {marks(0, 0, 0, 3),
       {"挿絵の行 3 か所を文字のまま出力しました（「挿絵を入れる」で反映します）"},
       {"挿絵の行 3 か所を文字のまま出力しました（--images で反映します）"}},
      {marks(1, 0, 0, 1),
       {"ルビ 1 か所を文字のまま出力しました（「ルビ・傍点・縦中横の記法を使う」で反映します）",
        "挿絵の行 1 か所を文字のまま出力しました（「挿絵を入れる」で反映します）"},
       {"ルビ 1 か所を文字のまま出力しました（--notation で反映します）",
        "挿絵の行 1 か所を文字のまま出力しました（--images で反映します）"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.marks));
    // any() has to agree with the lines: it is false exactly for the row that expects none.
    EXPECT_EQ(c.marks.any(), !c.window.empty());
    // The flag picks how the switch is named: false gives its label in the window, true its
    // command line option.
    EXPECT_EQ(publishing::marks_as_text_notes(c.marks, false), c.window);
    EXPECT_EQ(publishing::marks_as_text_notes(c.marks, true), c.command_line);
  }
}

}  // namespace
