#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "process.hpp"
#include "test_support.hpp"

extern char** environ;

namespace test_support {

namespace {

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

bool overridden(std::string_view entry, const std::vector<std::string>& environment) {
  const std::string_view name = entry.substr(0, entry.find('=') + 1);
  for (const std::string& own : environment) {
    if (own.starts_with(name)) {
      return true;
    }
  }
  return false;
}

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

}  // namespace

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
  const std::string out_path = (streams_.path() / "out").string();
  const std::string err_path = (streams_.path() / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry, environment)) {
      env_texts.emplace_back(*entry);
    }
  }
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv_texts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv_texts[0] + ": " + std::strerror(spawned));
  }
  pid_ = pid;
}

RunningProgram start_program(const fs::path& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
  return RunningProgram(program, arguments, environment);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    while (waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
}

bool RunningProgram::ended() {
  if (pid_ < 0) {
    return true;
  }
  const pid_t reaped = waitpid(pid_, &wait_status_, WNOHANG);
  if (reaped < 0 && errno != EINTR) {
    throw std::runtime_error("waitpid failed");
  }
  if (reaped == pid_) {
    pid_ = -1;
  }
  return pid_ < 0;
}

void RunningProgram::send(int number) const {
  if (pid_ > 0 && ::kill(pid_, number) != 0) {
    throw std::runtime_error("cannot signal the program");
  }
}

ProgramRun RunningProgram::wait() {
  while (pid_ > 0) {
    if (waitpid(pid_, &wait_status_, 0) == pid_) {
      pid_ = -1;
    } else if (errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    }
  }
  return ProgramRun{exit_status(wait_status_), read_bytes(streams_.path() / "out"),
                    read_bytes(streams_.path() / "err")};
}

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  return start_program(program, arguments, environment).wait();
}

}  // namespace test_support

namespace test_support {

void expect_valid_docx(const fs::path& docx) {
  // Debian's own Python: python3-lxml is installed for it.
  const ProgramRun run = run_program(
      "/usr/bin/python3", {VDOCX_SOURCE_DIR "/tools/ooxml/validate_docx.py", docx.string()});
  EXPECT_EQ(run.status, 0) << "schema check of " << docx << ":\n" << run.out << run.err;
  expect_relationships_resolve(docx);
}

}  // namespace test_support
