#pragma once

// Running the built programs as black boxes, and laying out kits for them.

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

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

#if !defined(_WIN32)
// A program started by start_program, running until wait() has seen it end.
// Dropped before that, it is killed and waited for.
class RunningProgram {
 public:
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  // Whether it has ended, without waiting; wait() then returns at once.
  bool ended();
  // Sends it signal `number`, as a console or another program would.
  void send(int number) const;
  // Waits for it to end.
  ProgramRun wait();

 private:
  friend RunningProgram start_program(const fs::path&, const std::vector<std::string>&,
                                      const std::vector<std::string>&);
  RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);

  TempDir streams_;      // its standard output and error
  int pid_ = -1;         // -1 once waited for
  int wait_status_ = 0;  // what waitpid reported, once it ended
};

// Starts `program` as run_program does, without waiting for it.
RunningProgram start_program(const fs::path& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {});
#endif

// A development kit under `root`: `programs` copied into scripts/, the kit's
// template into template/ (when `with_template`), and an empty books/. Returns
// the copied programs' folder.
fs::path make_development_kit(const fs::path& root, const std::vector<fs::path>& programs,
                              bool with_template = true);

}  // namespace test_support
