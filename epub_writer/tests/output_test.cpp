// Writing books: the same bytes for the same inputs, the conversion from a
// manuscript file, all-or-nothing output and its failures, and the books that
// EPUBCheck must pass.

#include <gtest/gtest.h>

#include "foundation/failure.hpp"
#include "epub_reader.hpp"

using namespace epub_test;
using epub_writer::EpubConversionOptions;
using epub_writer::EpubOptions;
using test_support::folder_names;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

const fs::path SAMPLE_PATH = fs::path(VDOCX_SOURCE_DIR) / "examples" / "sample" / "book.md";

// Every mark of the manuscript format and all notation, with text before the
// first chapter and a section before it.
const std::string EVERY_MARK =
    "# 灯台の|坂道《さかみち》\n"
    "### **港町**の記録\n"
    "前書きの本文。\n"
    "## 序の節\n"
    "# 第一章　|春《はる》の便り\n"
    "## 坂の上の家\n"
    "　港を見下ろす坂の上に、古い木造の家がある。\n"
    "　祖母は毎朝**同じ時刻**に郵便受けを開けた。\n"
    "### 祖母の覚え書き\n"
    "- 東風の日は、遠くの便りが届く\n"
    "- 灯台の光が**にじむ夜**は、翌朝に霧が出る\n"
    "---\n"
    "|漢字《かんじ》と｜東京《とうきょう》と人々《ひとびと》、《《強調》》と**《《太い強調》》**"
    "。\n"
    "12月25日の午後3時、本当!?　え!!と?!と??。**12**と**|太字《ふとじ》**。\n"
    "## 二つ目の節\n"
    "本文。\n"
    "# 第二章　夏の灯\n"
    "窓の外では、夕暮れの灯台がまた光りはじめていた。\n";

void set_file_time(const fs::path& path, std::chrono::sys_seconds time) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

TEST(EpubOutput, SameInputsGiveTheSameBytes) {
  const book_model::Book book = book_of(EVERY_MARK, true, true, "著者");
  EXPECT_EQ(epub_writer::make_epub(book, test_options()),
            epub_writer::make_epub(book_of(EVERY_MARK, true, true, "著者"), test_options()));

  TempDir dir;
  write_bytes(dir / "a.md", EVERY_MARK);
  write_bytes(dir / "b.md", EVERY_MARK);
  set_file_time(dir / "a.md", TEST_TIME);
  set_file_time(dir / "b.md", TEST_TIME);
  EpubConversionOptions options{
      .notation = true, .table_of_contents = true, .author = "著者", .epub = test_options()};
  options.epub.modified.reset();
  epub_writer::convert_book_to_epub(dir / "a.md", dir / "a.epub", options);
  epub_writer::convert_book_to_epub(dir / "b.md", dir / "b.epub", options);
  keep_for_epubcheck(dir / "a.epub");
  EXPECT_EQ(read_bytes(dir / "a.epub"), read_bytes(dir / "b.epub"));
  EXPECT_EQ(read_bytes(dir / "a.epub"), epub_writer::make_epub(book, test_options()));

  // What is not the same shows: the time, the author.
  EpubOptions later = test_options();
  *later.modified += std::chrono::seconds(1);
  EXPECT_NE(epub_writer::make_epub(book, later), read_bytes(dir / "a.epub"));
}

TEST(EpubOutput, ConvertsTheSampleManuscriptAndReportsWhatItHolds) {
  TempDir dir;
  fs::copy_file(SAMPLE_PATH, dir / "book.md");
  const epub_writer::EpubResult result = epub_writer::convert_book_to_epub(
      dir / "book.md", dir / "book.epub",
      EpubConversionOptions{.notation = true, .epub = test_options()});
  keep_for_epubcheck(dir / "book.epub");
  EXPECT_EQ(result.title, "灯台の見える坂道");
  EXPECT_EQ(result.subtitle, "港町の小さな記録");
  EXPECT_EQ(result.chapters, 2u);
  // The title page's 2 blocks, 9 of guidance, and the body's 17.
  EXPECT_EQ(result.blocks, 2u + 9u + 17u);
  EXPECT_GT(result.chars, 300u);
  EXPECT_EQ(result.output_path, dir / "book.epub");
  EXPECT_EQ(result.notation_marks_as_text, 0u);
}

TEST(EpubOutput, TheModificationTimeIsTheManuscriptsUnlessGiven) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds file_time;
    std::optional<sys_seconds> given;
    const char* expected;
  };
  const Case cases[] = {
      {"the manuscript's time", TEST_TIME, std::nullopt, TEST_TIME_TEXT},
      {"another time of the manuscript", sys_days{2001y / 2 / 3} + 4h + 5min + 6s, std::nullopt,
       "2001-02-03T04:05:06Z"},
      {"a time given", TEST_TIME, sys_days{2030y / 1 / 1}, "2030-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::copy_file(SAMPLE_PATH, dir / "book.md");
    set_file_time(dir / "book.md", c.file_time);
    EpubConversionOptions options{.notation = true, .epub = test_options()};
    options.epub.modified = c.given;
    epub_writer::convert_book_to_epub(dir / "book.md", dir / "book.epub", options);
    EXPECT_EQ(read_epub(dir / "book.epub")
                  .xml("EPUB/package.opf")
                  .value("//opf:meta[@property='dcterms:modified']"),
              c.expected);
  }
}

TEST(EpubOutput, NotationOffCountsTheMarksLeftAsText) {
  TempDir dir;
  write_bytes(dir / "book.md", EVERY_MARK);
  const epub_writer::EpubResult result = epub_writer::convert_book_to_epub(
      dir / "book.md", dir / "book.epub",
      EpubConversionOptions{.notation = false, .epub = test_options()});
  keep_for_epubcheck(dir / "book.epub");
  EXPECT_GT(result.notation_marks_as_text, 0u);
}

TEST(EpubOutput, NeverReplacesAFileWhenAskedNotTo) {
  TempDir dir;
  write_bytes(dir / "book.epub", "earlier");
  EpubOptions options = test_options();
  options.next_free_name = [&] { return dir / "book_2.epub"; };
  const epub_writer::EpubResult result =
      epub_writer::write_epub(book_of("# 題\n"), options, dir / "book.epub");
  EXPECT_EQ(result.output_path, dir / "book_2.epub");
  EXPECT_EQ(read_bytes(dir / "book.epub"), "earlier");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"book.epub", "book_2.epub"}));

  // Without the rule the book replaces the file.
  epub_writer::write_epub(book_of("# 題\n"), test_options(), dir / "book.epub");
  EXPECT_EQ(read_bytes(dir / "book.epub"), read_bytes(dir / "book_2.epub"));
}

struct FailureCase {
  const char* name;
  const char* kind;
  std::string manuscript;
  std::function<void(const TempDir&, EpubConversionOptions&, fs::path& output)> arrange;
};

TEST(EpubOutput, AFailedConversionLeavesTheOutputAsItWas) {
  const auto nothing = [](const TempDir&, EpubConversionOptions&, fs::path&) {};
  const FailureCase cases[] = {
      {"no manuscript", "FileNotFoundError", "",
       [](const TempDir& dir, EpubConversionOptions&, fs::path&) { fs::remove(dir / "book.md"); }},
      {"no stylesheet", "FileNotFoundError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions& options, fs::path&) {
         options.epub.stylesheet = dir / "none.css";
       }},
      {"stylesheet not UTF-8", "UnicodeDecodeError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions& options, fs::path&) {
         write_bytes(dir / "latin1.css", "p { font-family: \"Caf\xE9\"; }");
         options.epub.stylesheet = dir / "latin1.css";
       }},
      {"stylesheet too large", "OSError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions& options, fs::path&) {
         write_bytes(dir / "huge.css", std::string(epub_writer::MAX_STYLESHEET_BYTES + 1, ' '));
         options.epub.stylesheet = dir / "huge.css";
       }},
      {"output is the manuscript", "SameFileError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions&, fs::path& output) {
         output = dir / "book.md";
       }},
      {"output is the stylesheet", "SameFileError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions& options, fs::path& output) {
         write_bytes(dir / "mine.css", "p { text-indent: 1em; }");
         options.epub.stylesheet = dir / "mine.css";
         output = dir / "mine.css";
       }},
      {"output is a folder", "OSError", "# 題\n",
       [](const TempDir& dir, EpubConversionOptions&, fs::path& output) {
         fs::create_directory(dir / "folder.epub");
         output = dir / "folder.epub";
       }},
      {"no title", "RuntimeError", "本文だけ\n", nothing},
      {"a control character in the text", "DocumentError", "# 題\n# 章\n本\x01文\n", nothing},
      {"a control character in the author", "DocumentError", "# 題\n",
       [](const TempDir&, EpubConversionOptions& options, fs::path&) {
         options.author = "著\x02者";
       }},
      {"U+FFFF in a heading", "DocumentError", "# 題\n## 節\xEF\xBF\xBF\n", nothing},
      {"too many chapters", "RuntimeError",
       [] {
         std::string text = "# 題\n";
         for (std::size_t i = 0; i <= epub_writer::MAX_CHAPTERS; ++i) {
           text += "# 章\n";
         }
         return text;
       }(),
       nothing},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "book.md", c.manuscript);
    write_bytes(dir / "book.epub", "earlier");
    EpubConversionOptions options{.notation = true, .epub = test_options()};
    fs::path output = dir / "book.epub";
    c.arrange(dir, options, output);
    const std::vector<std::string> before = folder_names(dir.path());
    try {
      epub_writer::convert_book_to_epub(dir / "book.md", output, options);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.message();
    }
    EXPECT_EQ(folder_names(dir.path()), before);
    EXPECT_EQ(read_bytes(dir / "book.epub"), "earlier");
  }
}

TEST(EpubOutput, WriteEpubNeedsAModificationTime) {
  TempDir dir;
  EpubOptions options = test_options();
  options.modified.reset();
  EXPECT_THROW(epub_writer::write_epub(book_of("# 題\n"), options, dir / "book.epub"),
               foundation::Failure);
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

// The books of the done-when list, each kept for EPUBCheck.
TEST(EpubOutput, BooksForEpubCheck) {
  struct Case {
    const char* name;
    std::string manuscript;
    bool notation;
    bool table_of_contents;
    std::optional<std::string> author;
  };
  const Case cases[] = {
      {"the smallest book: a title only", "# 題\n", false, false, std::nullopt},
      {"the sample", read_bytes(SAMPLE_PATH), true, false, std::nullopt},
      {"the sample with contents and author", read_bytes(SAMPLE_PATH), true, true, "山田 花子"},
      {"every mark and all notation", EVERY_MARK, true, true, "山田 花子"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub =
        written(dir.path(), book_of(c.manuscript, c.notation, c.table_of_contents, c.author),
                test_options());
    EXPECT_FALSE(spine_files(epub).empty());
  }
}

}  // namespace
