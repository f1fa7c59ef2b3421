// A conversion either places a finished book at its output path or leaves the
// folder exactly as it was: an earlier book keeps its bytes, no file appears
// where there was none, and no temporary file stays behind.

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "convert_to_vertical_docx/conversion.hpp"
#include "file_size_limit.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using foundation::Failure;
using namespace test_support;

namespace {

const std::string BOOK = "# 題\n\n本文です。\n";
const std::string EARLIER_BOOK = "yesterday's good book";

std::string long_book() {
  std::string book = BOOK;
  for (int i = 0; i < 20000; ++i) {
    book += "本文の段落 " + std::to_string(i) + "。\n";
  }
  return book;
}

// The folder a conversion writes into, with the template and the manuscript
// beside the output.
struct Folder {
  TempDir temp;
  fs::path out = temp / "out";
  fs::path template_path = out / "template.docx";
  fs::path md_path = out / "book.md";
  fs::path output_path = out / "book.docx";

  Folder() {
    fs::create_directory(out);
    fs::copy_file(kit_template(), template_path);
    write_bytes(md_path, BOOK);
  }
  void use_template(const Parts& parts) const { write_package(template_path, parts); }
};

struct FailureRow {
  const char* name;
  const char* kind;  // the failure's kind, as "Kind: "
  std::function<void(Folder&)> prepare;
  bool needs_unprivileged = false;
  bool full_disk = false;
};

const FailureRow FAILURES[] = {
    {"missing template", "FileNotFoundError: ", [](Folder& f) { fs::remove(f.template_path); }},
    {"template without section properties", "RuntimeError: ",
     [](Folder& f) { f.use_template(docx_parts("<w:p/>", styles_xml(converter_styles()))); }},
    {"manuscript not UTF-8",
     "UnicodeDecodeError: ", [](Folder& f) { write_bytes(f.md_path, "# \x93\xfa\x96\x7b\n"); }},
    {"character outside XML 1.0",
     "DocumentError: ", [](Folder& f) { write_bytes(f.md_path, BOOK + "制御\x01文字\n"); }},
    {"missing style", "DocumentError: ",
     [](Folder& f) {
       f.use_template(docx_parts(std::string(SECTION), styles_xml({{"s1", "Normal"},
                                                                   {"s2", "Velnor Title"},
                                                                   {"s4", "非表示見出し４"},
                                                                   {"s8", "Velnor Body"}})));
       write_bytes(f.md_path, BOOK + "### 小見出し\n");
     }},
    {"unwritable folder", "OSError: ",
     [](Folder& f) { fs::permissions(f.out, fs::perms::owner_read | fs::perms::owner_exec); },
     true},
    {"full disk", "OSError: ", [](Folder& f) { write_bytes(f.md_path, long_book()); }, false, true},
};

class AllOrNothing : public testing::TestWithParam<bool> {};

TEST_P(AllOrNothing, AFailedConversionLeavesTheFolderAsItWas) {
  const bool earlier_output = GetParam();
  for (const FailureRow& row : FAILURES) {
    SCOPED_TRACE(row.name);
    if (row.needs_unprivileged && !permissions_bind()) {
      // Permissions do not bind the superuser; the command-line tests run this
      // case as an ordinary user.
      continue;
    }
    if (row.full_disk && !FILE_SIZE_LIMITS) {
      continue;
    }
    Folder folder;
    if (earlier_output) {
      write_bytes(folder.output_path, EARLIER_BOOK);
    }
    row.prepare(folder);
    const std::vector<std::string> before = folder_names(folder.out);

    std::string failure;
    try {
      std::optional<FileSizeLimit> limit;
      if (row.full_disk) {
        limit.emplace(16 * 1024);  // the template copy fits, the saved book does not
      }
      convert_book_to_docx(folder.template_path, folder.md_path, folder.output_path);
    } catch (const Failure& error) {
      failure = error.what();
    }
    fs::permissions(folder.out, fs::perms::owner_all);

    EXPECT_TRUE(failure.starts_with(row.kind)) << failure;
    EXPECT_EQ(folder_names(folder.out), before);
    if (earlier_output) {
      EXPECT_EQ(read_bytes(folder.output_path), EARLIER_BOOK);
    } else {
      EXPECT_FALSE(fs::exists(folder.output_path));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Output, AllOrNothing, testing::Bool(), [](const auto& info) {
  return info.param ? std::string("EarlierBookPresent") : std::string("NoEarlierBook");
});

TEST(AllOrNothingSuccess, AFinishedBookReplacesTheEarlierOneAndLeavesNothingElse) {
  Folder folder;
  write_bytes(folder.output_path, EARLIER_BOOK);
  const ConversionResult result =
      convert_book_to_docx(folder.template_path, folder.md_path, folder.output_path);
  EXPECT_EQ(result.output_path, folder.output_path);
  EXPECT_NE(read_bytes(folder.output_path), EARLIER_BOOK);
  expect_valid_docx(folder.output_path);
  EXPECT_EQ(folder_names(folder.out),
            (std::vector<std::string>{"book.docx", "book.md", "template.docx"}));
}

TEST(AllOrNothingSuccess, AReadOnlyEarlierBookIsNotReplaced) {
  if (!permissions_bind()) {
    GTEST_SKIP() << "permissions do not bind the superuser, nor on Windows";
  }
  Folder folder;
  write_bytes(folder.output_path, EARLIER_BOOK);
  fs::permissions(folder.output_path, fs::perms::owner_read);
  EXPECT_THROW(convert_book_to_docx(folder.template_path, folder.md_path, folder.output_path),
               Failure);
  EXPECT_EQ(read_bytes(folder.output_path), EARLIER_BOOK);
}

// A file that appears at the chosen name while the book is made (the window
// chose the name before the run) is never replaced: the book takes the next name.
TEST(NeverOverwrite, AFileThatAppearedAtTheNameIsKeptAndTheBookTakesTheNextName) {
  Folder folder;
  write_bytes(folder.output_path, EARLIER_BOOK);
  write_bytes(folder.out / "book_2.docx", EARLIER_BOOK);
  std::vector<fs::path> offered = {folder.out / "book_2.docx", folder.out / "book_3.docx"};
  ConversionOptions options;
  options.next_free_name = [&] {
    fs::path next = offered.front();
    offered.erase(offered.begin());
    return next;
  };
  const ConversionResult result =
      convert_book_to_docx(folder.template_path, folder.md_path, folder.output_path, options);
  EXPECT_EQ(result.output_path, folder.out / "book_3.docx");
  expect_valid_docx(result.output_path);
  EXPECT_EQ(read_bytes(folder.output_path), EARLIER_BOOK);
  EXPECT_EQ(read_bytes(folder.out / "book_2.docx"), EARLIER_BOOK);
  EXPECT_EQ(read_part(folder.out / "book_3.docx", "word/document.xml").find(EARLIER_BOOK),
            std::string::npos);
  EXPECT_EQ(folder_names(folder.out),
            (std::vector<std::string>{"book.docx", "book.md", "book_2.docx", "book_3.docx",
                                      "template.docx"}));
}

TEST(NeverOverwrite, AFreeNameIsTakenDirectly) {
  Folder folder;
  ConversionOptions options;
  options.next_free_name = []() -> fs::path {
    ADD_FAILURE() << "no other name is needed";
    return {};
  };
  EXPECT_EQ(convert_book_to_docx(folder.template_path, folder.md_path, folder.output_path, options)
                .output_path,
            folder.output_path);
}

}  // namespace
