// The command-line converter as a black box, run from a kit laid out in a
// temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include "process.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

const std::string BOOK_WITH_SUBTITLE = "# 海の本\n### 副題です\n\n## 一\n\n本文。\n";
const std::string BOOK_WITHOUT_SUBTITLE = "# 山の本\n\n本文。\n";

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string report(const std::string& title, const std::string& subtitle, const fs::path& output,
                   int paragraphs, int chars) {
  return "Loading template...\nTitle: " + title + "\nSubtitle: " + subtitle +
         "\nSaved vertical DOCX: " + path_text(output) +
         "\nparagraphs: " + std::to_string(paragraphs) + " / chars: " + std::to_string(chars) +
         "\nAll tasks completed successfully!\n";
}

std::string last_line(const std::string& text) {
  const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return body.substr(body.rfind('\n') + 1);
}

class ConverterTest : public testing::Test {
 protected:
  TempDir temp;
  fs::path kit = temp / "キット";
  fs::path program = make_development_kit(kit, {VDOCX_CONVERTER}) / "convert_to_vertical_docx";
  fs::path book_dir = kit / "books" / "kanvoli" / fs::path(u8"05_edited-ミロナ");
  fs::path default_book = book_dir / "book.md";
  fs::path default_output = book_dir / fs::path(u8"ルピカ_縦書き版.docx");
  fs::path default_template = kit / "template" / "vertical_docx_template.docx";

  std::string with_kit(std::string text) const {
    if (const auto at = text.find("{kit}"); at != std::string::npos) {
      text.replace(at, 5, path_text(kit));
    }
    return text;
  }

  // Runs the converter; its template and manuscript must come out unchanged.
  ProgramRun convert(const std::vector<std::string>& arguments) {
    const auto input = [&](std::size_t index, const fs::path& fallback) {
      return index < arguments.size() ? fs::path(arguments[index]) : fallback;
    };
    const UnchangedFiles inputs({input(0, default_template), input(1, default_book)});
    return run_program(program, arguments);
  }
};

TEST_F(ConverterTest, ConvertsTheGivenFilesAndPrintsTheReport) {
  write_bytes(temp / "本.md", BOOK_WITH_SUBTITLE);
  const fs::path output = temp / "出力.docx";
  const ProgramRun run =
      convert({path_text(default_template), path_text(temp / "本.md"), path_text(output)});
  EXPECT_EQ(run.status, 0) << run.err;
  // Title, subtitle, break, 9 guidance paragraphs, break, section, body.
  EXPECT_EQ(run.out, report("海の本", "副題です", output, 15, 187));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_regular_file(output));
}

TEST_F(ConverterTest, PrintsNoneWithoutSubtitleAndReplacesAnExistingOutput) {
  write_bytes(temp / "book.md", BOOK_WITHOUT_SUBTITLE);
  write_bytes(temp / "out.docx", "old");
  const fs::path output = temp / "out.docx";
  const ProgramRun run =
      convert({path_text(default_template), path_text(temp / "book.md"), path_text(output)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, report("山の本", "None", output, 12, 182));
  EXPECT_NE(read_bytes(output), "old");
}

TEST_F(ConverterTest, UsesTheKitDefaultsWithoutArguments) {
  fs::create_directories(book_dir);
  write_bytes(default_book, BOOK_WITHOUT_SUBTITLE);
  const ProgramRun run = convert({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, report("山の本", "None", default_output, 12, 182));
  EXPECT_TRUE(fs::is_regular_file(default_output));
}

TEST_F(ConverterTest, OneArgumentReplacesOnlyTheTemplate) {
  fs::create_directories(book_dir);
  write_bytes(default_book, BOOK_WITHOUT_SUBTITLE);
  fs::copy_file(default_template, temp / "other.docx");
  const ProgramRun run = convert({path_text(temp / "other.docx")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(default_output));
}

// Runs the converter as an ordinary user: file permissions do not bind the
// superuser, so as root (CI) the run drops to "nobody" through setpriv.
ProgramRun convert_unprivileged(const fs::path& program,
                                const std::vector<std::string>& arguments) {
  if (geteuid() != 0) {
    return run_program(program, arguments);
  }
  std::vector<std::string> dropped = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                      program.string()};
  dropped.insert(dropped.end(), arguments.begin(), arguments.end());
  return run_program("/usr/bin/setpriv", dropped);
}

TEST_F(ConverterTest, UnreadableManuscriptAndUnwritableFolderFailClearly) {
  if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "running as root without setpriv to drop privileges";
  }
  const fs::path book = temp / "secret.md";
  write_bytes(book, BOOK_WITHOUT_SUBTITLE);
  fs::permissions(book, fs::perms::owner_write);
  const fs::path locked = temp / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path readable = temp / "open.md";
  write_bytes(readable, BOOK_WITHOUT_SUBTITLE);
  // The copy of the template is written before the manuscript is read.
  fs::permissions(temp.path(), fs::perms::others_write, fs::perm_options::add);
  const UnchangedFiles inputs({default_template, book, readable});

  const ProgramRun unreadable = convert_unprivileged(
      program, {path_text(default_template), path_text(book), path_text(temp / "o.docx")});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(last_line(unreadable.err).starts_with("OSError: ")) << unreadable.err;
  EXPECT_NE(last_line(unreadable.err).find(path_text(book)), std::string::npos) << unreadable.err;

  const ProgramRun unwritable = convert_unprivileged(
      program, {path_text(default_template), path_text(readable), path_text(locked / "o.docx")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(last_line(unwritable.err).starts_with("OSError: ")) << unwritable.err;
  EXPECT_NE(last_line(unwritable.err).find(path_text(locked / "o.docx")), std::string::npos);
  EXPECT_TRUE(folder_names(locked).empty());
  EXPECT_EQ(folder_names(temp.path()),
            (std::vector<std::string>{"locked", "open.md", "secret.md", "キット"}));
}

TEST_F(ConverterTest, AFailingManuscriptKeepsYesterdaysBook) {
  const fs::path book = temp / "book.md";
  const fs::path output = temp / "book.docx";
  write_bytes(book, BOOK_WITHOUT_SUBTITLE);
  ASSERT_EQ(convert({path_text(default_template), path_text(book), path_text(output)}).status, 0);
  const std::string yesterdays = read_bytes(output);

  write_bytes(book, BOOK_WITHOUT_SUBTITLE + "\xff\n");
  const ProgramRun failed =
      convert({path_text(default_template), path_text(book), path_text(output)});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(last_line(failed.err).starts_with("UnicodeDecodeError: ")) << failed.err;
  EXPECT_EQ(read_bytes(output), yesterdays);
  EXPECT_EQ(folder_names(temp.path()),
            (std::vector<std::string>{"book.docx", "book.md", "キット"}));
}

struct FailureCase {
  const char* name;
  bool remove_template;
  std::vector<std::string> arguments;
  std::string expected_last_line;  // with {kit} for the kit's root
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class ConverterFailureTest : public ConverterTest,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(ConverterFailureTest, PrintsTheTraceAndExitsWithOne) {
  const FailureCase& c = GetParam();
  if (c.remove_template) {
    fs::remove(default_template);
  }
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    arguments.push_back(with_kit(argument));
  }
  const ProgramRun run = convert(arguments);
  const std::string expected = with_kit(c.expected_last_line);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Loading template...\n");
  EXPECT_TRUE(run.err.ends_with('\n'));
  EXPECT_EQ(last_line(run.err), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterFailureTest,
    testing::Values(FailureCase{"MissingDefaultBook",
                                false,
                                {},
                                "FileNotFoundError: 原稿が見つかりません: "
                                "{kit}/books/kanvoli/05_edited-ミロナ/book.md"},
                    FailureCase{"MissingTemplateComesFirst",
                                true,
                                {},
                                "FileNotFoundError: テンプレートが見つかりません: "
                                "{kit}/template/vertical_docx_template.docx"},
                    FailureCase{"OptionIsATemplatePath",
                                false,
                                {"--help"},
                                "FileNotFoundError: テンプレートが見つかりません: --help"},
                    FailureCase{"MissingGivenBook",
                                false,
                                {"{kit}/template/vertical_docx_template.docx", "{kit}/無い.md",
                                 "{kit}/o.docx"},
                                "FileNotFoundError: 原稿が見つかりません: {kit}/無い.md"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
