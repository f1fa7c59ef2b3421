#pragma once

// Running the built programs as black boxes, and laying out kits for them.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (no shell), an empty standard input and
// `environment` entries ("NAME=value") added to the test's own, and waits for it.
ProgramRun run_program(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});

// A development kit under `root`: `programs` copied into scripts/, the kit's
// template into template/ (when `with_template`), and an empty books/. Returns
// the copied programs' folder.
fs::path make_development_kit(const fs::path& root, const std::vector<fs::path>& programs,
                              bool with_template = true);

}  // namespace test_support
