// The command-line converter as a black box, run from a kit laid out in a
// temporary folder.

#if defined(_WIN32)
// clang-format off
#include <windows.h>
// clang-format on
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <memory>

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
  fs::path kit = temp / "作品 キット";
  fs::path program =
      make_development_kit(kit, {VDOCX_CONVERTER}) / fs::path(VDOCX_CONVERTER).filename();
  fs::path book_dir = kit / "books" / "kanvoli" / fs::path(u8"05_edited-ミロナ");
  fs::path default_book = book_dir / "book.md";
  fs::path default_output = book_dir / fs::path(u8"ルピカ_縦書き版.docx");
  fs::path default_template = kit / "template" / "vertical_docx_template.docx";

  // `text` with {kit} replaced by the kit's root and each {/} by the native
  // separator, which the programs use in the paths they make.
  std::string with_kit(std::string text) const {
    if (const auto at = text.find("{kit}"); at != std::string::npos) {
      text.replace(at, 5, path_text(kit));
    }
    const std::string separator = path_text(fs::path("/").make_preferred());
    for (auto at = text.find("{/}"); at != std::string::npos; at = text.find("{/}", at)) {
      text.replace(at, 3, separator);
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
  expect_valid_docx(output);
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

#if !defined(_WIN32)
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
#endif

TEST_F(ConverterTest, UnreadableManuscriptAndUnwritableFolderFailClearly) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows grants access by ACLs; permissions() sets only the read-only attribute";
#else
  if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "running as root without setpriv to drop privileges";
  }
  const fs::path book = temp / "secret.md";
  write_bytes(book, BOOK_WITHOUT_SUBTITLE);
  fs::permissions(book, fs::perms::owner_write);
  const fs::path locked = temp / "locked";
  fs::create_directory(locked);
  // Nobody may write here, the owner included: an ordinary user runs the
  // converter as the folder's owner.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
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
            (std::vector<std::string>{"locked", "open.md", "secret.md", "作品 キット"}));
#endif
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
            (std::vector<std::string>{"book.docx", "book.md", "作品 キット"}));
}

#if defined(_WIN32)
struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// An output that another program holds open without sharing it (as Word holds
// the document it shows) or that is marked read-only cannot be replaced: the
// converter says so, names the file, and leaves it as it was.
class RefusedOutputTest : public ConverterTest {
 protected:
  fs::path book = temp / "本.md";
  fs::path earlier_output(const char8_t* name) {
    write_bytes(book, BOOK_WITHOUT_SUBTITLE);
    const fs::path output = temp.path() / fs::path(name);
    write_bytes(output, "the author's earlier output");
    return output;
  }
  void expect_refused(const fs::path& output) {
    const ProgramRun run =
        convert({path_text(default_template), path_text(book), path_text(output)});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(last_line(run.err).starts_with("OSError: ")) << run.err;
    EXPECT_NE(last_line(run.err).find(path_text(output)), std::string::npos) << run.err;
    EXPECT_EQ(read_bytes(output), "the author's earlier output");
  }
};

TEST_F(RefusedOutputTest, HeldOpenByAnotherProgram) {
  const fs::path output = earlier_output(u8"開いている 出力.docx");
  const Handle held(CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  expect_refused(output);
}

// Whether the read-only attribute keeps a file from being written here. Wine
// run as root maps it to permission bits, which the superuser passes.
bool read_only_binds(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  write_bytes(probe, "");
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  const Handle writer(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool binds = writer.get() == INVALID_HANDLE_VALUE;
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  return binds;
}

TEST_F(RefusedOutputTest, MarkedReadOnly) {
  if (!read_only_binds(temp.path())) {
    GTEST_SKIP() << "the read-only attribute does not bind here (Wine run as root)";
  }
  const fs::path output = earlier_output(u8"読み取り専用 出力.docx");
  ASSERT_TRUE(SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
  expect_refused(output);
  SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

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
                                "{kit}{/}books{/}kanvoli{/}05_edited-ミロナ{/}book.md"},
                    FailureCase{"MissingTemplateComesFirst",
                                true,
                                {},
                                "FileNotFoundError: テンプレートが見つかりません: "
                                "{kit}{/}template{/}vertical_docx_template.docx"},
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
