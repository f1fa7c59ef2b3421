// The command line read into a plan, and the progress a person at a terminal
// sees; the program as a whole is tested as a black box.

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/files.hpp"
#include "test_support.hpp"
#include "vertical_book/batch.hpp"

using namespace test_support;
using vertical_book::Plan;

namespace {

const fs::path KIT_TEMPLATE = "/kit/template/vertical_docx_template.docx";
const fs::path KIT_STYLESHEET = "/kit/template/vertical_book.css";
const vertical_book::Defaults KIT{KIT_TEMPLATE, KIT_STYLESHEET};

struct PlanCase {
  const char* name;
  std::vector<std::string> arguments;
  fs::path template_path;
  std::vector<fs::path> manuscripts;
  std::optional<fs::path> output_path;
  bool notation;
};

const PlanCase PLAN_CASES[] = {
    {"OneManuscriptWithTheKitsTemplate", {"book.md"}, KIT_TEMPLATE, {"book.md"}, {}, false},
    {"EveryOption",
     {"--template", "t.docx", "--notation", "-o", "out.docx", "book.md"},
     "t.docx",
     {"book.md"},
     "out.docx",
     true},
    {"LongOutputAndTemplateWithEquals",
     {"--output=out.docx", "--template=t.docx", "book.md"},
     "t.docx",
     {"book.md"},
     "out.docx",
     false},
    {"SeveralInTheirOrderRepeatsKept",
     {"b.md", "a.md", "b.md"},
     KIT_TEMPLATE,
     {"b.md", "a.md", "b.md"},
     {},
     false},
    {"OptionsAfterManuscripts",
     {"a.md", "--notation", "b.md"},
     KIT_TEMPLATE,
     {"a.md", "b.md"},
     {},
     true},
    {"JapaneseNamesAndSpaces",
     {"/本の 原稿/第一巻.md", "-o", "/出力/縦書き 版.docx"},
     KIT_TEMPLATE,
     {fs::path(u8"/本の 原稿/第一巻.md")},
     fs::path(u8"/出力/縦書き 版.docx"),
     false},
    {"DoubleDashEndsOptions",
     {"--", "-a.md", "--notation"},
     KIT_TEMPLATE,
     {"-a.md", "--notation"},
     {},
     false},
    // Windows-style "/o" is a path on every platform.
    {"SlashBeginsAPath", {"/o", "/notation"}, KIT_TEMPLATE, {"/o", "/notation"}, {}, false},
};

TEST(ParseCommandLine, ReadsTheArgumentsIntoAPlan) {
  for (const PlanCase& c : PLAN_CASES) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    const auto parsed = vertical_book::parse_command_line(c.arguments, KIT, out, err);
    const Plan* plan = std::get_if<Plan>(&parsed);
    ASSERT_NE(plan, nullptr) << err.str();
    EXPECT_EQ(plan->template_path, c.template_path);
    EXPECT_EQ(plan->manuscripts, c.manuscripts);
    EXPECT_EQ(plan->output_path, c.output_path);
    EXPECT_EQ(plan->reading.notation, c.notation);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
  }
}

TEST(ParseCommandLine, ContentsAndAuthor) {
  std::ostringstream out;
  std::ostringstream err;
  const auto parsed = vertical_book::parse_command_line(
      {"--toc", "--images", "--author", "山田 花子", "book.md"}, KIT, out, err);
  const Plan* plan = std::get_if<Plan>(&parsed);
  ASSERT_NE(plan, nullptr) << err.str();
  EXPECT_TRUE(plan->reading.table_of_contents);
  EXPECT_TRUE(plan->reading.images);
  EXPECT_EQ(plan->reading.author, std::optional<std::string>("山田 花子"));
  const auto without = vertical_book::parse_command_line({"book.md"}, KIT, out, err);
  EXPECT_FALSE(std::get<Plan>(without).reading.table_of_contents);
  EXPECT_FALSE(std::get<Plan>(without).reading.author.has_value());
  EXPECT_FALSE(std::get<Plan>(without).reading.images);
}

TEST(ParseCommandLine, FormatsAndStylesheet) {
  using publishing::Format;
  struct Case {
    std::vector<std::string> arguments;
    std::vector<Format> formats;
    fs::path stylesheet;
  };
  const Case cases[] = {
      {{"book.md"}, {Format::docx}, KIT_STYLESHEET},
      {{"--format", "epub", "book.md"}, {Format::epub}, KIT_STYLESHEET},
      {{"--format=both", "--stylesheet", "縦.css", "book.md"},
       {Format::docx, Format::epub},
       fs::path(u8"縦.css")},
      {{"--format", "epub", "-o", "out.epub", "book.md"}, {Format::epub}, KIT_STYLESHEET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::ostringstream out;
    std::ostringstream err;
    const auto parsed = vertical_book::parse_command_line(c.arguments, KIT, out, err);
    const Plan* plan = std::get_if<Plan>(&parsed);
    ASSERT_NE(plan, nullptr) << err.str();
    EXPECT_EQ(plan->formats, c.formats);
    EXPECT_EQ(plan->stylesheet_path, c.stylesheet);
  }
}

TEST(ParseCommandLine, EncodingIsFoundUnlessNamed) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"book.md"}, "auto"},
      {{"--encoding", "shift_jis", "book.md"}, "shift_jis"},
      {{"--encoding=EUC-JP", "book.md"}, "EUC-JP"},  // read in any case
      {{"--encoding", "utf-8", "book.md"}, "utf-8"},
  };
  for (const auto& [arguments, encoding] : cases) {
    SCOPED_TRACE(arguments.front());
    std::ostringstream out;
    std::ostringstream err;
    const auto parsed = vertical_book::parse_command_line(arguments, KIT, out, err);
    const Plan* plan = std::get_if<Plan>(&parsed);
    ASSERT_NE(plan, nullptr) << err.str();
    EXPECT_EQ(plan->encoding, encoding);
  }
  for (const char* other : {"latin1", "utf8", ""}) {
    SCOPED_TRACE(other);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(std::get<int>(vertical_book::parse_command_line({"--encoding", other, "book.md"}, KIT,
                                                              out, err)),
              vertical_book::USAGE_ERROR);
    EXPECT_NE(err.str().find("--encoding"), std::string::npos) << err.str();
  }
}

TEST(ParseCommandLine, BookInformationCoverAndPagesReachThePlan) {
  std::ostringstream out;
  std::ostringstream err;
  const auto parsed = vertical_book::parse_command_line(
      {"--cover",      "表紙.jpg",   "--reading-guide", "--publisher",       "港書房",
       "--date",       "2026-12-16", "--isbn",          "978-4-10-109205-8", "--description",
       "港町の一年。", "--series",   "港の本",          "--volume",          "2",
       "--edition",    "第2版",      "--colophon",      "--chapter-page",    "book.md"},
      KIT, out, err);
  const Plan* plan = std::get_if<Plan>(&parsed);
  ASSERT_NE(plan, nullptr) << err.str();
  book_model::BookInfo info;
  info.publisher = "港書房";
  info.date = "2026-12-16";
  info.isbn = "9784101092058";  // as its digits
  info.isbn_as_given = "978-4-10-109205-8";
  info.description = "港町の一年。";
  info.series = "港の本";
  info.volume = 2;
  info.edition = "第2版";
  EXPECT_EQ(plan->info, info);
  EXPECT_EQ(plan->cover, std::optional<fs::path>(fs::path(u8"表紙.jpg")));
  EXPECT_TRUE(plan->colophon);
  EXPECT_TRUE(plan->reading_guide);
  EXPECT_TRUE(plan->chapter_page);
  EXPECT_TRUE(plan->word_reading_guide);
  EXPECT_EQ(err.str(), "");
  // Every manuscript's request carries them.
  for (const char* manuscript : {"a.md", "b.docx"}) {
    SCOPED_TRACE(manuscript);
    const publishing::BookRequest request = vertical_book::book_request(*plan, manuscript);
    EXPECT_EQ(request.md_path, fs::path(manuscript));
    EXPECT_EQ(request.info, info);
    EXPECT_EQ(request.cover, plan->cover);
    EXPECT_TRUE(request.colophon);
    EXPECT_TRUE(request.reading_guide);
    EXPECT_TRUE(request.chapter_page);
    EXPECT_TRUE(request.word_reading_guide);
  }

  const Plan without =
      std::get<Plan>(vertical_book::parse_command_line({"book.md"}, KIT, out, err));
  EXPECT_EQ(without.info, book_model::BookInfo{});
  EXPECT_EQ(without.cover, std::nullopt);
  EXPECT_FALSE(without.colophon || without.reading_guide || without.chapter_page);
  // An empty text is no information.
  const Plan empty = std::get<Plan>(vertical_book::parse_command_line(
      {"--publisher", "", "--isbn", " ", "book.md"}, KIT, out, err));
  EXPECT_EQ(empty.info, book_model::BookInfo{});
}

// The Word document's guide can be left out; asking for the guide in the EPUB
// at the same time is refused, in words the author reads.
TEST(ParseCommandLine, NoReadingGuideLeavesItOutOfTheWordDocument) {
  std::ostringstream out;
  std::ostringstream err;
  const Plan without = std::get<Plan>(
      vertical_book::parse_command_line({"--no-reading-guide", "book.md"}, KIT, out, err));
  EXPECT_FALSE(without.word_reading_guide);
  EXPECT_FALSE(without.reading_guide);
  EXPECT_FALSE(vertical_book::book_request(without, "book.md").word_reading_guide);
  EXPECT_EQ(err.str(), "");

  for (const std::vector<std::string>& both :
       {std::vector<std::string>{"--no-reading-guide", "--reading-guide", "book.md"},
        std::vector<std::string>{"--reading-guide", "book.md", "--no-reading-guide"}}) {
    std::ostringstream refused_out;
    std::ostringstream refused_err;
    EXPECT_EQ(std::get<int>(vertical_book::parse_command_line(both, KIT, refused_out, refused_err)),
              vertical_book::USAGE_ERROR);
    EXPECT_TRUE(refused_err.str().starts_with(
        "--reading-guide（EPUB にも読み方の案内を入れる）と --no-reading-guide（Word "
        "文書から読み方の案内を除く）は一緒に指定できません。"))
        << refused_err.str();
    EXPECT_EQ(refused_out.str(), "");
  }
}

// What checked_book_info refuses is refused with its words, before any book is made.
TEST(ParseCommandLine, RefusesBookInformationThatCannotBeRight) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--isbn", "978-4-10-109205-9"}, "ISBN「978-4-10-109205-9」のチェックディジット"},
      {{"--isbn", "4-10-109205-3"}, "ISBN「4-10-109205-3」は ISBN-13 ではありません。"},
      {{"--date", "2026-02-30"}, "日付「2026-02-30」は正しくありません。"},
      {{"--date", "2026/12/16"}, "日付「2026/12/16」は正しくありません。"},
      {{"--volume", "2"}, "巻数はシリーズ名と一緒に指定してください。"},
      {{"--series", "港の本", "--volume", "0"}, "巻数「0」は正しくありません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("book.md");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(std::get<int>(vertical_book::parse_command_line(arguments, KIT, out, err)),
              vertical_book::USAGE_ERROR);
    EXPECT_TRUE(err.str().starts_with(c.message)) << err.str();
    EXPECT_TRUE(err.str().ends_with("\nRun with --help for more information.\n")) << err.str();
    EXPECT_EQ(out.str(), "");
  }
}

// The reports of a batch of manuscripts saved in several encodings: each line
// names an encoding other than UTF-8.
TEST(RunBatch, ReportsTheEncodingEachManuscriptWasReadIn) {
  TempDir temp;
  write_bytes(temp / "utf8.md", "# 本\n本文。\n");
  write_bytes(temp / "sjis.md", "# \x96\x7b\r\n\x96\x7b\x95\xb6\x81\x42\r\n");
  write_bytes(temp / "euc.md", "# \xcb\xdc\n\xcb\xdc\xca\xb8\xa1\xa3\n");
  Plan plan;
  plan.template_path = kit_template();
  plan.manuscripts = {temp / "utf8.md", temp / "sjis.md", temp / "euc.md"};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(vertical_book::run_batch(plan, {out, err, false}), vertical_book::ALL_CONVERTED)
      << err.str();
  std::vector<std::string> endings;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    endings.push_back(line.substr(line.find("chars: ")));
  }
  EXPECT_EQ(endings, (std::vector<std::string>{"chars: 180)", "chars: 180 / encoding: Shift_JIS)",
                                               "chars: 180 / encoding: EUC-JP)"}));
  for (const char* book : {"utf8.docx", "sjis.docx", "euc.docx"}) {
    expect_valid_docx(temp / book);
  }

  // Named, the encoding is the only one tried.
  plan.encoding = "utf-8";
  plan.manuscripts = {temp / "sjis.md"};
  std::ostringstream named_out;
  std::ostringstream named_err;
  EXPECT_EQ(vertical_book::run_batch(plan, {named_out, named_err, false}),
            vertical_book::SOME_FAILED);
  EXPECT_NE(named_err.str().find("UnicodeDecodeError: 原稿を UTF-8 として読めません（3 バイト目"),
            std::string::npos)
      << named_err.str();
}

TEST(RunBatch, ShowsProgressBeforeEachBookOnlyWhenAsked) {
  TempDir temp;
  write_bytes(temp / "a.md", "# 本\n\n本文。\n");
  Plan plan;
  plan.template_path = kit_template();
  plan.manuscripts = {temp / "a.md", temp / "missing.md"};
  for (const bool progress : {true, false}) {
    SCOPED_TRACE(progress);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(vertical_book::run_batch(plan, {out, err, progress}), vertical_book::SOME_FAILED);
    const std::string a = foundation::display_path(temp / "a.md");
    const std::string missing = foundation::display_path(temp / "missing.md");
    const std::string failure =
        "failed: " + missing + ": FileNotFoundError: 原稿が見つかりません: " + missing + "\n";
    EXPECT_EQ(err.str(), progress ? "[1/2] " + a + "\n[2/2] " + missing + "\n" + failure : failure);
  }
  expect_valid_docx(temp / "a.docx");
}

}  // namespace
