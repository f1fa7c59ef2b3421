#include "docx_gui/selftest.hpp"

#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "book_model/manuscript.hpp"
#include "convert_to_vertical_docx/conversion.hpp"
#include "convert_to_vertical_docx/kit.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using foundation::display_path;
using foundation::Failure;
namespace kind = foundation::kind;

namespace {

#if defined(_WIN32)
constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
constexpr std::string_view TEXT_LINE_END = "\n";
#endif

constexpr std::uintmax_t MIN_OUTPUT_BYTES = 5000;

std::string selftest_manuscript() {
  std::string text;
  for (const std::string_view line :
       {"# テスト", "", "本文です。", "", "## 章", "", "二つ目の段落。"}) {
    text.append(line).append(TEXT_LINE_END);
  }
  return text;
}

// A fresh folder in the system's temporary location, removed with its content
// on every path out.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = base / ("vdocx-selftest-" + std::to_string(random()));
      if (fs::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw Failure(kind::file_system, "一時フォルダーを作れません: " + display_path(base));
  }
  ~ScratchFolder() {
    if (path_) {
      std::error_code ignored;
      fs::remove_all(*path_, ignored);
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return *path_; }

  // Removes the folder now, so that a failure to do so is reported.
  void remove() {
    std::error_code error;
    fs::remove_all(*path_, error);
    if (error) {
      throw Failure(kind::file_system, "一時フォルダーを削除できません: " + display_path(*path_) +
                                           "（" + error.message() + "）");
    }
    path_.reset();
  }

 private:
  std::optional<fs::path> path_;
};

std::size_t run_checks(const fs::path& template_path) {
  if (!foundation::path_exists(template_path)) {
    throw Failure(kind::check_failure,
                  "テンプレートが見つからない: " + display_path(template_path));
  }
  ScratchFolder scratch;
  const fs::path manuscript = scratch.path() / "t.md";
  const fs::path output = scratch.path() / "t.docx";
  foundation::write_file(manuscript, selftest_manuscript());
  const auto result =
      convert_to_vertical_docx::convert_book_to_docx(template_path, manuscript, output);
  if (fs::file_size(output) <= MIN_OUTPUT_BYTES) {
    throw Failure(kind::check_failure, "変換結果が小さすぎる");
  }
  scratch.remove();
  return result.paragraphs;
}

std::string fail_line(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
    return failure->kind() + "(" + book_model::quoted_literal(failure->message()) + ")";
  }
  return "Error(" + book_model::quoted_literal(error.what()) + ")";
}

}  // namespace

int _selftest(const fs::path& template_path, std::ostream& out, std::ostream& err) {
  try {
    const std::size_t paragraphs = run_checks(template_path);
    out << "SELFTEST: PASS " << paragraphs << " paragraphs\n" << std::flush;
    return 0;
  } catch (const std::exception& error) {
    out << "SELFTEST: FAIL " << fail_line(error) << '\n' << std::flush;
    err << foundation::trace_text(error) << std::flush;
  } catch (...) {
    out << "SELFTEST: FAIL Error('原因不明の失敗です')\n" << std::flush;
    err << "Error: 原因不明の失敗です\n" << std::flush;
  }
  return 1;
}

int _selftest() {
  return _selftest(convert_to_vertical_docx::running_kit().DEFAULT_TEMPLATE_PATH, std::cout,
                   std::cerr);
}

}  // namespace docx_gui
