#include "book_formats/book_formats.hpp"

#include <gtest/gtest.h>

#include "foundation/failure.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using book_formats::BookRequest;
using book_formats::Format;
using book_formats::NextFreeName;
using book_formats::WrittenBook;
using test_support::folder_names;
using test_support::TempDir;
using test_support::write_bytes;
using Names = std::vector<std::string>;

TEST(FormatsNamed, NamesTheFormatsOfEachChoice) {
  EXPECT_EQ(book_formats::formats_named("docx"), std::vector{Format::docx});
  EXPECT_EQ(book_formats::formats_named("epub"), std::vector{Format::epub});
  EXPECT_EQ(book_formats::formats_named("both"), (std::vector{Format::docx, Format::epub}));
  for (const char* other : {"", "DOCX", "pdf", "docx,epub"}) {
    EXPECT_EQ(book_formats::formats_named(other), std::nullopt) << other;
  }
}

class WriteBooksBeside : public testing::Test {
 protected:
  TempDir dir;
  fs::path md = dir / "book.md";
  BookRequest request{md,
                      test_support::kit_template(),
                      test_support::kit_stylesheet(),
                      {.notation = true, .author = "港 太郎", .manuscript_folder = {}}};
  const std::vector<Format> both{Format::docx, Format::epub};

  void SetUp() override { write_bytes(md, "# 港の本\n### 副題\n# 第一章\n｜港《みなと》の朝。\n"); }
};

TEST_F(WriteBooksBeside, WritesEachFormatUnderItsOwnFreeName) {
  write_bytes(dir / "book.docx", "an earlier book");
  const std::vector<WrittenBook> books = book_formats::write_books_beside(request, both, md);

  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].format, Format::docx);
  EXPECT_EQ(books[0].output_path, dir / "book_2.docx");
  EXPECT_EQ(books[1].format, Format::epub);
  EXPECT_EQ(books[1].output_path, dir / "book.epub");
  for (const WrittenBook& book : books) {
    EXPECT_EQ(book.title, "港の本");
    EXPECT_EQ(book.subtitle, "副題");
    EXPECT_GT(book.paragraphs, 0u);
    EXPECT_GT(book.chars, 0u);
  }
  EXPECT_EQ(test_support::read_bytes(dir / "book.docx"), "an earlier book");
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
  // The notation reached both books: ruby in each.
  EXPECT_NE(test_support::read_part(books[0].output_path, "word/document.xml").find("<w:ruby>"),
            std::string::npos);
  EXPECT_NE(test_support::read_part(books[1].output_path, "EPUB/text/chapter-001.xhtml")
                .find("<ruby>港<rt>みなと</rt></ruby>"),
            std::string::npos);
}

// The EPUB fails (its stylesheet is missing) after the Word document was
// written: the run leaves the folder as it found it.
TEST_F(WriteBooksBeside, AFailingFormatTakesTheBooksOfTheRunAway) {
  request.stylesheet = dir / "missing.css";
  try {
    book_formats::write_books_beside(request, both, md);
    FAIL() << "the missing stylesheet was not noticed";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "FileNotFoundError");
  }
  EXPECT_EQ(folder_names(dir.path()), Names{"book.md"});
}

// Another program creates a file at the EPUB's chosen name during the run.
TEST_F(WriteBooksBeside, AFileThatAppearsAtAChosenNameIsKept) {
  const auto intruding = [](const BookRequest& request, Format format, const fs::path& output,
                            const NextFreeName& next_free_name) {
    if (format == Format::epub) {
      write_bytes(output, "someone else's");
    }
    return book_formats::write_book(request, format, output, next_free_name);
  };
  const std::vector<WrittenBook> books =
      book_formats::write_books_beside(request, both, md, intruding);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1].output_path, dir / "book_2.epub");
  EXPECT_EQ(test_support::read_bytes(dir / "book.epub"), "someone else's");
  EXPECT_EQ(folder_names(dir.path()), (Names{"book.docx", "book.epub", "book.md", "book_2.epub"}));
  test_support::keep_for_epubcheck(books[1].output_path);
}

TEST(WriteBook, ReplacesTheFileAtTheOutputPathWithoutANextFreeName) {
  TempDir dir;
  write_bytes(dir / "book.md", "# 本\n本文。\n");
  write_bytes(dir / "out.epub", "yesterday's book");
  const BookRequest request{
      dir / "book.md", test_support::kit_template(), test_support::kit_stylesheet(), {}};
  const WrittenBook book = book_formats::write_book(request, Format::epub, dir / "out.epub");
  EXPECT_EQ(book.output_path, dir / "out.epub");
  EXPECT_GT(book.paragraphs, 0u);
  EXPECT_EQ(test_support::read_bytes(dir / "out.epub").substr(0, 2), "PK");
  test_support::keep_for_epubcheck(book.output_path);
}

}  // namespace
