// Making books: the same bytes for the same inputs, what the writer refuses,
// and the books that EPUBCheck must pass.

#include <gtest/gtest.h>

#include "epub_reader.hpp"
#include "foundation/failure.hpp"

using namespace epub_test;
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

TEST(EpubOutput, SameInputsGiveTheSameBytes) {
  const book_model::Book book = book_of(EVERY_MARK, true, true, "著者");
  const std::string bytes = epub_writer::make_epub(book, test_options()).bytes;
  EXPECT_EQ(bytes,
            epub_writer::make_epub(book_of(EVERY_MARK, true, true, "著者"), test_options()).bytes);

  // What is not the same shows: the time.
  EpubOptions later = test_options();
  *later.modified += std::chrono::seconds(1);
  EXPECT_NE(epub_writer::make_epub(book, later).bytes, bytes);
}

TEST(EpubOutput, MakesTheSampleAndReportsWhatItHolds) {
  const epub_writer::EpubBook epub =
      epub_writer::make_epub(book_of(read_bytes(SAMPLE_PATH)), test_options());
  EXPECT_EQ(epub.bytes.substr(0, 2), "PK");
  EXPECT_EQ(epub.chapters, 2u);
  // The title page's 2 blocks and the body's 17; the Kindle guidance only when asked for.
  EXPECT_EQ(epub.blocks, 2u + 17u);
  EpubOptions guided = test_options();
  guided.reading_guide = true;
  EXPECT_EQ(epub_writer::make_epub(book_of(read_bytes(SAMPLE_PATH)), guided).blocks, 2u + 9u + 17u);
  EXPECT_GT(epub.chars, 300u);
  EXPECT_EQ(epub.pictures, 0u);
}

struct FailureCase {
  const char* name;
  const char* kind;
  std::string manuscript;
  std::function<void(const TempDir&, EpubOptions&)> arrange;
  std::optional<std::string> author = std::nullopt;
};

TEST(EpubOutput, WhatTheWriterRefuses) {
  const auto nothing = [](const TempDir&, EpubOptions&) {};
  const FailureCase cases[] = {
      {"no stylesheet", "FileNotFoundError", "# 題\n",
       [](const TempDir& dir, EpubOptions& options) { options.stylesheet = dir / "none.css"; }},
      {"stylesheet not UTF-8", "UnicodeDecodeError", "# 題\n",
       [](const TempDir& dir, EpubOptions& options) {
         write_bytes(dir / "latin1.css", "p { font-family: \"Caf\xE9\"; }");
         options.stylesheet = dir / "latin1.css";
       }},
      {"stylesheet too large", "OSError", "# 題\n",
       [](const TempDir& dir, EpubOptions& options) {
         write_bytes(dir / "huge.css", std::string(epub_writer::MAX_STYLESHEET_BYTES + 1, ' '));
         options.stylesheet = dir / "huge.css";
       }},
      {"no modification time", "RuntimeError", "# 題\n",
       [](const TempDir&, EpubOptions& options) { options.modified.reset(); }},
      {"a control character in the text", "DocumentError", "# 題\n# 章\n本\x01文\n", nothing},
      {"a control character in the author", "DocumentError", "# 題\n", nothing, "著\x02者"},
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
    EpubOptions options = test_options();
    c.arrange(dir, options);
    try {
      epub_writer::make_epub(book_of(c.manuscript, true, false, c.author), options);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.message();
    }
  }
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
