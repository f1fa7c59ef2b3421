#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "document_layer/failure.hpp"
#include "document_layer/files.hpp"
#include "document_layer/platform.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace document_layer {

namespace fs = std::filesystem;

fs::path executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    throw Failure(kind::file_system, "実行ファイルの場所が分かりません");
  }
  buffer.resize(buffer.find('\0'));
  return fs::absolute(fs::path(buffer)).lexically_normal();
#else
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw Failure(kind::file_system, "実行ファイルの場所が分かりません（" + error.message() + "）");
  }
  return path;
#endif
}

std::vector<fs::path> program_arguments(int argc, char** argv) {
  std::vector<fs::path> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

void prepare_console() {}

bool error_stream_is_terminal() noexcept {
  return ::isatty(STDERR_FILENO) == 1;
}

namespace {

[[noreturn]] void fail_errno(const std::string& what, const fs::path& path, int error) {
  throw Failure(kind::file_system, what + ": " + display_path(path) + "（" +
                                       std::generic_category().message(error) + "）");
}

// Hard links are atomic and never replace: where no exclusive rename exists,
// linking the new name and dropping the old one does the same job.
bool link_then_unlink(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    fail_errno("ファイルを移せません", to, errno);
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool create_new_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      return false;
    }
    fail_errno("ファイルを書き込めません", path, errno);
  }
  ::close(fd);
  return true;
}

void rename_replacing(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    fail_errno("ファイルを置き換えられません", to, errno);
  }
}

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
#if defined(__APPLE__)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  if (errno != ENOTSUP) {
    fail_errno("ファイルを移せません", to, errno);
  }
#elif defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  // Some file systems (older network shares among them) know no exclusive rename.
  if (errno != EINVAL && errno != ENOSYS) {
    fail_errno("ファイルを移せません", to, errno);
  }
#endif
  return link_then_unlink(from, to);
}

}  // namespace document_layer
