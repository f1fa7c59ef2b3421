#include "publishing/output_naming.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using publishing::extension_start;
using publishing::resolve_output_path;
using namespace test_support;

namespace {

struct ExtensionCase {
  std::string_view path;
  bool backslash_separates;
  std::string_view base;  // the path without its extension
};

const ExtensionCase EXTENSION_CASES[] = {
    {"/b/book.md", false, "/b/book"},
    {"/b/book", false, "/b/book"},
    {"/b/my.book.v2.md", false, "/b/my.book.v2"},
    {"/b/.profile", false, "/b/.profile"},
    {"/b/..hidden", false, "/b/..hidden"},
    {"/b/.hidden.md", false, "/b/.hidden"},
    {"/b.d/book", false, "/b.d/book"},
    {"book.txt", false, "book"},
    {"本.md", false, "本"},
    {"/b/book.", false, "/b/book"},
    // Windows takes both separators; elsewhere a backslash is part of a name.
    {"C:\\b.d\\book", true, "C:\\b.d\\book"},
    {"C:\\b.d/book", true, "C:\\b.d/book"},
    {"C:/b.d\\book", true, "C:/b.d\\book"},
    {"C:\\b\\.profile", true, "C:\\b\\.profile"},
    {"/b/x.d\\book", false, "/b/x"},
};

TEST(OutputNaming, SplitsTheExtensionOffTheLastComponent) {
  for (const ExtensionCase& c : EXTENSION_CASES) {
    const std::size_t at = extension_start(c.path, c.backslash_separates);
    EXPECT_EQ(c.path.substr(0, at), c.base) << c.path;
  }
}

class ResolveOutputPath : public testing::Test {
 protected:
  TempDir temp;
  fs::path book = temp / "book.md";
  void SetUp() override { write_bytes(book, "# 本\n"); }
  void take(std::string_view name) { write_bytes(temp / name, "x"); }
};

TEST_F(ResolveOutputPath, ChoosesTheFirstFreeName) {
  struct Case {
    std::vector<std::string_view> taken;
    std::string_view chosen;
    bool renamed;
  };
  const Case cases[] = {
      {{}, "book.docx", false},
      {{"book.docx"}, "book_2.docx", true},
      {{"book.docx", "book_2.docx"}, "book_3.docx", true},
      {{"book.docx", "book_3.docx"}, "book_2.docx", true},
  };
  for (const Case& c : cases) {
    TempDir folder;
    write_bytes(folder / "book.md", "");
    for (const std::string_view name : c.taken) {
      write_bytes(folder / name, "x");
    }
    const auto choice = resolve_output_path(folder / "book.md");
    EXPECT_EQ(choice.output_path, folder / c.chosen);
    EXPECT_EQ(choice.renamed, c.renamed);
  }
}

TEST_F(ResolveOutputPath, KeepsTheFolderAndTheNameWithoutExtension) {
  EXPECT_EQ(resolve_output_path(temp / "原稿").output_path, temp / "原稿.docx");
  EXPECT_EQ(resolve_output_path(temp / ".memo").output_path, temp / ".memo.docx");
  EXPECT_EQ(resolve_output_path(temp / "a.b.md").output_path, temp / "a.b.docx");
}

// Each extension is numbered on its own: a taken book.docx leaves book.epub free.
TEST_F(ResolveOutputPath, NamesEachExtensionApart) {
  take("book.docx");
  EXPECT_EQ(resolve_output_path(book, ".epub").output_path, temp / "book.epub");
  take("book.epub");
  take("book_2.epub");
  const auto choice = resolve_output_path(book, ".epub");
  EXPECT_EQ(choice.output_path, temp / "book_3.epub");
  EXPECT_TRUE(choice.renamed);
  EXPECT_EQ(resolve_output_path(book).output_path, temp / "book_2.docx");
}

TEST_F(ResolveOutputPath, ADocxManuscriptFindsItsOwnNameTaken) {
  take("book.docx");
  const auto choice = resolve_output_path(temp / "book.docx");
  EXPECT_EQ(choice.output_path, temp / "book_2.docx");
  EXPECT_TRUE(choice.renamed);
}

// Writing through a link to nowhere fails, so such a link takes its name like
// a file or a folder does.
TEST_F(ResolveOutputPath, AFolderAndADanglingLinkTakeTheName) {
  fs::create_directory(temp / "book.docx");
  if (!create_symlink_if_possible(temp / "nowhere", temp / "book_2.docx")) {
    GTEST_SKIP() << NO_SYMLINKS;
  }
  const auto choice = resolve_output_path(book);
  EXPECT_EQ(choice.output_path, temp / "book_3.docx");
  EXPECT_TRUE(choice.renamed);
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
}

// A dangling link at one format's name moves both books to the same number.
TEST_F(ResolveOutputPath, ADanglingLinkMovesBothBooksTogether) {
  if (!create_symlink_if_possible(temp / "nowhere", temp / "book.epub")) {
    GTEST_SKIP() << NO_SYMLINKS;
  }
  const auto names = publishing::resolve_output_paths(book, {".docx", ".epub"});
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].output_path, temp / "book_2.docx");
  EXPECT_EQ(names[1].output_path, temp / "book_2.epub");
}

}  // namespace

// The books of one run share a number: the smallest n with every name free.
TEST(ResolveOutputPaths, BothFormatsShareTheSmallestFreeNumber) {
  struct Case {
    std::vector<std::string_view> taken;
    std::string_view docx, epub;
  };
  const Case cases[] = {
      {{}, "book.docx", "book.epub"},
      {{"book.docx"}, "book_2.docx", "book_2.epub"},
      {{"book.epub"}, "book_2.docx", "book_2.epub"},
      {{"book.docx", "book_2.epub"}, "book_3.docx", "book_3.epub"},
      {{"book.epub", "book_2.docx", "book_3.docx"}, "book_4.docx", "book_4.epub"},
      {{"book_2.docx"}, "book.docx", "book.epub"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    for (const std::string_view name : c.taken) {
      write_bytes(folder / name, "x");
    }
    const auto names = publishing::resolve_output_paths(folder / "book.md", {".docx", ".epub"});
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].output_path, folder / c.docx);
    EXPECT_EQ(names[1].output_path, folder / c.epub);
    EXPECT_EQ(names[0].renamed, c.docx != "book.docx");
    EXPECT_EQ(names[1].renamed, c.docx != "book.docx");
  }
}

// The books of a Word manuscript are named apart from it; other manuscripts
// name theirs after themselves; an output folder keeps only the name.
TEST(OutputNaming, BooksAreNamedAfterTheManuscriptInTheirFolder) {
  const struct {
    const char* manuscript;
    const char* folder;
    bool word;
    const char* named_after;
  } cases[] = {
      {"書庫/本.md", "", false, "書庫/本.md"},
      {"書庫/本.md", "出力", false, "出力/本.md"},
      {"書庫/潮騒の手紙.docx", "", true, "書庫/潮騒の手紙_縦書き.docx"},
      {"書庫/潮騒の手紙.docx", "出力", true, "出力/潮騒の手紙_縦書き.docx"},
      {"書庫/原稿.txt", "", true, "書庫/原稿_縦書き.docx"},  // read as Word whatever its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manuscript);
    EXPECT_EQ(publishing::books_named_after(
                  std::filesystem::path(reinterpret_cast<const char8_t*>(c.manuscript)),
                  std::filesystem::path(reinterpret_cast<const char8_t*>(c.folder)), c.word),
              std::filesystem::path(reinterpret_cast<const char8_t*>(c.named_after)));
  }
  // Numbered like any other when taken.
  const test_support::TempDir temp;
  test_support::write_bytes(temp.path() / u8"手紙_縦書き.docx", "earlier");
  const auto choices = publishing::resolve_output_paths(
      publishing::books_named_after(temp.path() / u8"手紙.docx", {}, true), {".docx", ".epub"});
  EXPECT_EQ(choices.front().output_path, temp.path() / u8"手紙_縦書き_2.docx");
}
