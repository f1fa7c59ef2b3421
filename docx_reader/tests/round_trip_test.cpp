// A book we write as a Word document, read back, is the book again, apart
// from what WordprocessingML cannot carry (see carried()); and the EPUB made
// from it is the EPUB made from the manuscript.

#include <gtest/gtest.h>

#include <chrono>

#include "book_model/book.hpp"
#include "book_outline.hpp"
#include "docx_reader/docx_reader.hpp"
#include "docx_writer/docx_writer.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/text_encoding.hpp"
#include "test_support.hpp"

using namespace test_support;
using book_model::Block;
using book_model::BlockKind;
using book_model::Book;
using book_model::EmphasisMark;

namespace {

// The book as the Word document carries it, by what docx_writer writes:
// - Word has three emphasis marks: 白ゴマ reads back as ゴマ (sesame), 黒三角
//   and ばつ as ● (black_circle), 白三角, 二重丸 and 蛇の目 as ○; marks on the
//   left as ● on the left, whatever their kind;
// - Word sets readings and side lines on the right only;
// - a line length (字詰め) is an end indent measured on the template's page:
//   it reads back as no layout;
// - two neighbouring spans with the same marks are one run... (kept apart:
//   each span is a run of its own, and runs are read one by one).
book_model::Span carried(book_model::Span span) {
  switch (span.emphasis) {
    case EmphasisMark::white_sesame:
      span.emphasis = EmphasisMark::sesame;
      break;
    case EmphasisMark::black_triangle:
    case EmphasisMark::saltire:
      span.emphasis = EmphasisMark::black_circle;
      break;
    case EmphasisMark::white_triangle:
    case EmphasisMark::double_circle:
    case EmphasisMark::bullseye:
      span.emphasis = EmphasisMark::white_circle;
      break;
    default:
      break;
  }
  if (span.emphasis_left) {
    span.emphasis = EmphasisMark::black_circle;
  }
  span.ruby_left = false;
  span.side_line_left = false;
  // Characters in two lines are not set upright as well.
  if (span.two_lines) {
    span.upright = false;
  }
  return span;
}

Book carried(Book book) {
  for (Block& block : book.blocks) {
    for (book_model::Span& span : block.spans) {
      span = carried(std::move(span));
    }
    if (block.layout.line_chars && !block.layout.foot) {
      block.layout.line_chars.reset();
    }
  }
  return book;
}

// Writes `book` on the kit's template, checks the document against the
// schemas, and reads it back.
Book round_trip(const Book& book, bool images) {
  const TempDir temp;
  const docx_writer::DocxBook written =
      docx_writer::make_docx(kit_template(), book, docx_writer::DocxOptions{});
  write_bytes(temp / "book.docx", written.bytes);
  expect_valid_docx(temp / "book.docx");
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::docx;
  options.images = images;
  return docx_reader::read_docx_book(written.bytes, options);
}

std::string epub_of(const Book& book) {
  epub_writer::EpubOptions options;
  options.stylesheet = kit_stylesheet();
  options.modified = std::chrono::sys_seconds{};
  return epub_writer::make_epub(book, options).bytes;
}

void expect_same_book(const Book& original, bool images = false) {
  const Book expected = carried(original);
  const Book read = round_trip(original, images);
  EXPECT_EQ(outline_spans(read.title_spans), outline_spans(expected.title_spans));
  EXPECT_EQ(read.title_spans, expected.title_spans);
  EXPECT_EQ(read.subtitle_spans, expected.subtitle_spans);
  EXPECT_EQ(read.author_spans, expected.author_spans);
  EXPECT_EQ(read.table_of_contents, expected.table_of_contents);
  const std::vector<std::string> expected_lines = outline(expected);
  const std::vector<std::string> read_lines = outline(read);
  // The first difference, with its neighbours, says more than two whole books.
  std::size_t at = 0;
  while (at < expected_lines.size() && at < read_lines.size() &&
         expected_lines[at] == read_lines[at]) {
    ++at;
  }
  if (at < expected_lines.size() || at < read_lines.size()) {
    std::string shown;
    for (std::size_t i = at >= 3 ? at - 3 : 0; i < at + 3; ++i) {
      shown += "\n  expected: " + (i < expected_lines.size() ? expected_lines[i] : "(end)") +
               "\n  read:     " + (i < read_lines.size() ? read_lines[i] : "(end)");
    }
    ADD_FAILURE() << "blocks differ at " << at << " of " << expected_lines.size() << ":" << shown;
    return;
  }
  EXPECT_EQ(read.blocks, expected.blocks) << "beyond what the outline shows";
  ASSERT_EQ(read.pictures.size(), expected.pictures.size());
  for (std::size_t i = 0; i < read.pictures.size(); ++i) {
    EXPECT_EQ(read.pictures[i].bytes, expected.pictures[i].bytes);
    EXPECT_EQ(read.pictures[i].header, expected.pictures[i].header);
  }
  EXPECT_EQ(epub_of(read), epub_of(expected));
}

std::string source_text(const fs::path& relative) {
  return read_bytes(fs::path(VDOCX_SOURCE_DIR) / relative);
}

TEST(RoundTrip, TheSampleWithContentsAndAuthor) {
  book_model::ReadOptions options;
  options.table_of_contents = true;
  options.author = "港 太郎";
  expect_same_book(book_model::read_book(source_text("examples/sample/book.md"), options));
}

TEST(RoundTrip, NotationAndAnnotations) {
  const std::string manuscript =
      "# |灯台《とうだい》の**坂道**\n"
      "### 副題の《《傍点》》\n"
      "\n"
      "# 第1章　|春《はる》\n"
      "## 一\n"
      "　本文に|漢字《かんじ》と《《傍点》》、12 と **太字** を。\n"
      "### 小見出し\n"
      "［＃２字下げ］二字下げの行\n"
      "［＃ここから３字下げ、折り返して４字下げ］\n項目の行\n［＃ここで字下げ終わり］\n"
      "［＃地付き］署名\n"
      "［＃地から２字上げ］日付\n"
      "［＃斜体］ital［＃斜体終わり］と［＃蛇の目傍点］蛇の目［＃蛇の目傍点終わり］\n"
      "［＃左に傍点］左の点［＃左に傍点終わり］と［＃白ゴマ傍点］白ゴマ［＃白ゴマ傍点終わり］\n"
      "［＃２段階小さな文字］小さい［＃小さな文字終わり］字\n"
      "---\n"
      "- 項目\n"
      "［＃改ページ］\n"
      "［＃ページの左右中央］\n献辞\n［＃改ページ］\n"
      "本文\n"
      "［＃改丁］\n"
      "# 第2章\n"
      "最後の行\n";
  book_model::ReadOptions options;
  options.notation = true;
  options.table_of_contents = true;
  expect_same_book(book_model::read_book(manuscript, options));
}

class AozoraText : public testing::TestWithParam<const char*> {};

TEST_P(AozoraText, ReadsBackAsWritten) {
  const std::string bytes = source_text(fs::path("test_support/texts") / GetParam());
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::aozora;
  expect_same_book(book_model::read_aozora_book(foundation::decode_text(bytes).text, options));
}

INSTANTIATE_TEST_SUITE_P(Works, AozoraText,
                         testing::Values("ginga_tetsudo_no_yoru.txt", "koya_hijiri.txt",
                                         "wagahai_wa_neko_dearu.txt"));

TEST(RoundTrip, Pictures) {
  const TempDir temp;
  write_bytes(temp / "a.png", png_bytes(40, 30));
  write_bytes(temp / "b.jpeg", jpeg_bytes(16, 16));
  const std::string manuscript =
      "# 挿絵の本\n\n# 第一章\n![灯台](a.png)\n本文\n![](b.jpeg)\n![もう一度](a.png)\n";
  book_model::ReadOptions options;
  options.images = true;
  options.manuscript_folder = temp.path();
  expect_same_book(book_model::read_book(manuscript, options), true);
}

}  // namespace
