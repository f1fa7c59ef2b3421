#include "process.hpp"

#include "test_support.hpp"

namespace test_support {

fs::path make_development_kit(const fs::path& root, const std::vector<fs::path>& programs,
                              bool with_template) {
  const fs::path scripts = root / "scripts";
  fs::create_directories(scripts);
  fs::create_directories(root / "books");
  for (const fs::path& program : programs) {
    fs::copy_file(program, scripts / program.filename());
  }
  if (with_template) {
    fs::create_directories(root / "template");
    fs::copy_file(kit_template(), root / "template" / "vertical_docx_template.docx");
    fs::copy_file(kit_stylesheet(), root / "template" / "vertical_book.css");
  }
  return scripts;
}

}  // namespace test_support
