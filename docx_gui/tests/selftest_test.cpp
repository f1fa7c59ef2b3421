// The self-test: in-process for its size check, and as a black box of the
// desktop program in a kit laid out in a temporary folder.

#include "docx_gui/selftest.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "process.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string last_line(const std::string& text) {
  const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return body.substr(body.rfind('\n') + 1);
}

// The kit's template without the paragraph style named `style_name`.
void write_template_without(const fs::path& target, const std::string& style_name) {
  Parts parts = read_package(kit_template());
  for (auto& [name, content] : parts) {
    if (name != "word/styles.xml") {
      continue;
    }
    const std::size_t name_at = content.find("<w:name w:val=\"" + style_name + "\"/>");
    ASSERT_NE(name_at, std::string::npos);
    const std::size_t start = content.rfind("<w:style ", name_at);
    const std::size_t end = content.find("</w:style>", name_at) + std::string("</w:style>").size();
    content.erase(start, end - start);
  }
  write_package(target, parts);
}

TEST(SelftestInProcess, FailsWhenTheOutputIsSmall) {
  TempDir temp;
  const fs::path small_template = temp / "small.docx";
  write_package(small_template, docx_parts(std::string(SECTION), styles_xml(converter_styles())));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(docx_gui::_selftest(small_template, out, err), 1);
  EXPECT_EQ(out.str(), "SELFTEST: FAIL CheckFailure('変換結果が小さすぎる')\n");
  EXPECT_EQ(last_line(err.str()), "CheckFailure: 変換結果が小さすぎる");
}

class SelftestProgram : public testing::Test {
 protected:
  TempDir temp;
  fs::path kit = temp / "キット";
  fs::path scratch = temp / "tmp";  // the program's temporary location
  fs::path program = make_development_kit(kit, {VDOCX_GUI}) / "docx_gui";
  fs::path kit_template_path = kit / "template" / "vertical_docx_template.docx";

  void SetUp() override { fs::create_directories(scratch); }

  // Runs the program with no display reachable at all.
  ProgramRun run(const std::vector<std::string>& arguments) {
    const UnchangedFiles inputs({kit_template_path});
    return run_program(
        program, arguments,
        {"TMPDIR=" + path_text(scratch), "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"});
  }

  bool scratch_is_empty() const { return fs::is_empty(scratch); }
};

TEST_F(SelftestProgram, PassesInAKitInOrderWithoutADisplay) {
  const ProgramRun result = run({"--selftest"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "SELFTEST: PASS 15 paragraphs\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(SelftestProgram, RecognisesTheOptionAfterOtherArguments) {
  const ProgramRun result = run({"本.md", "--selftest"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "SELFTEST: PASS 15 paragraphs\n");
}

TEST_F(SelftestProgram, FailsWithoutTheTemplate) {
  fs::remove(kit_template_path);
  const ProgramRun result = run({"--selftest"});
  const std::string message = "テンプレートが見つからない: " + path_text(kit_template_path);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "SELFTEST: FAIL CheckFailure('" + message + "')\n");
  EXPECT_EQ(last_line(result.err), "CheckFailure: " + message);
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(SelftestProgram, FailsWithTheDocumentLayersMessageForAMissingStyle) {
  fs::remove(kit_template_path);
  write_template_without(kit_template_path, "Velnor Body");
  const ProgramRun result = run({"--selftest"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with("SELFTEST: FAIL ")) << result.out;
  EXPECT_NE(result.out.find("Velnor Body"), std::string::npos) << result.out;
  EXPECT_NE(last_line(result.err).find("Velnor Body"), std::string::npos) << result.err;
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(SelftestProgram, PassesWithoutTheStylesItsManuscriptDoesNotUse) {
  fs::remove(kit_template_path);
  write_template_without(kit_template_path, "Velnor Subtitle");
  const ProgramRun result = run({"--selftest"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "SELFTEST: PASS 15 paragraphs\n");
}

TEST_F(SelftestProgram, ReportsAWindowThatCannotOpen) {
  const ProgramRun result =
      run_program(program, {}, {"DISPLAY=:4999", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(last_line(result.err).starts_with("RuntimeError: ウィンドウを開けません: "))
      << result.err;
}

}  // namespace
