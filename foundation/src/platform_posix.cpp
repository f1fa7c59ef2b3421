#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "foundation/system_message.hpp"
#include "foundation/temporary_file.hpp"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <dlfcn.h>
#include <limits.h>
#include <mach-o/dyld.h>

#include <memory>
#include <type_traits>
#endif

namespace foundation {

namespace fs = std::filesystem;

#if defined(__APPLE__)
namespace {

struct CFReleaser {
  void operator()(CFTypeRef reference) const noexcept { CFRelease(reference); }
};
template <class Reference>
using CFHandle = std::unique_ptr<std::remove_pointer_t<Reference>, CFReleaser>;

struct LibraryCloser {
  void operator()(void* library) const noexcept { dlclose(library); }
};

const char* const MOVE_THE_APP =
    "ダウンロードしたフォルダーから開かれたため、macOS がアプリを別の場所へ移して動かしています。"
    "キットのフォルダー（template と books のあるフォルダー）ごと Finder で書類や"
    "アプリケーションのフォルダーへ移してから、もう一度開いてください。";

// App Translocation: a quarantined app opened where it was downloaded runs
// from a random read-only copy of its bundle, where no template/ lies beside
// it. Security.framework tells whether that happened and where the bundle
// really is; the two functions are not in its headers, so they are looked up
// at run time, and without them the path stays as the system gave it.
fs::path untranslocated(const fs::path& executable) {
  const std::string& text = executable.native();
  const std::size_t at = text.rfind(".app/Contents/MacOS/");
  if (at == std::string::npos) {
    return executable;
  }
  const std::string bundle = text.substr(0, at + 4);
  const std::string inside = text.substr(at + 4);  // "/Contents/MacOS/<program>"
  const std::unique_ptr<void, LibraryCloser> security(
      dlopen("/System/Library/Frameworks/Security.framework/Security", RTLD_LAZY | RTLD_LOCAL));
  if (!security) {
    return executable;
  }
  using IsTranslocated = Boolean (*)(CFURLRef, bool*, CFErrorRef*);
  using OriginalPath = CFURLRef (*)(CFURLRef, CFErrorRef*);
  const auto is_translocated =
      reinterpret_cast<IsTranslocated>(dlsym(security.get(), "SecTranslocateIsTranslocatedURL"));
  const auto original_path = reinterpret_cast<OriginalPath>(
      dlsym(security.get(), "SecTranslocateCreateOriginalPathForURL"));
  if (is_translocated == nullptr || original_path == nullptr) {
    return executable;
  }
  const CFHandle<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundle.data()),
      static_cast<CFIndex>(bundle.size()), true));
  bool translocated = false;
  if (!url || !is_translocated(url.get(), &translocated, nullptr) || !translocated) {
    return executable;
  }
  const CFHandle<CFURLRef> original(original_path(url.get(), nullptr));
  char buffer[PATH_MAX];
  if (!original || !CFURLGetFileSystemRepresentation(
                       original.get(), true, reinterpret_cast<UInt8*>(buffer), sizeof buffer)) {
    throw Failure(kind::file_system, MOVE_THE_APP);
  }
  return fs::path(std::string(buffer) + inside);
}

}  // namespace
#endif

fs::path executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    throw Failure(kind::file_system, "実行ファイルの場所が分かりません");
  }
  buffer.resize(buffer.find('\0'));
  return untranslocated(fs::absolute(fs::path(buffer)).lexically_normal());
#else
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw Failure(kind::file_system,
                  "実行ファイルの場所が分かりません（" + system_message(error) + "）");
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

void restore_console() noexcept {}

bool error_stream_is_terminal() noexcept {
  return ::isatty(STDERR_FILENO) == 1;
}

bool running_as_superuser() noexcept {
  return ::geteuid() == 0;
}

namespace {

[[noreturn]] void fail_errno(const std::string& what, const fs::path& path, int error) {
  throw Failure(kind::file_system,
                what + ": " + display_path(path) + "（" + system_message(error) + "）");
}

// Owns an open file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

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
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) {
      return false;
    }
    fail_errno("ファイルを書き込めません", path, errno);
  }
  return true;
}

// A leading dot hides a name here; nothing more is needed.
bool create_new_hidden_file(const fs::path& path) {
  return create_new_file(path);
}

void show_file(const fs::path&) {}

bool hide_file(const fs::path&) noexcept {
  return true;
}

void write_whole_file(const fs::path& path, std::string_view bytes) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    fail_errno("ファイルを書き込めません", path, errno);
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_errno("ファイルを書き込めません", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems (network shares) report a failed write only here.
  if (::close(file.release()) != 0) {
    fail_errno("ファイルを書き込めません", path, errno);
  }
}

namespace {

FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) noexcept {
  // stat opens nothing: a FIFO is measured without waiting for a writer.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return identity_of(status);
}

InputFile::InputFile(const fs::path& path) : path_(path), handle_(-1) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever; opened so,
  // it is only seen to be one. O_NOCTTY keeps a terminal from becoming ours.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    fail_errno("ファイルを開けません", path, errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    fail_errno("ファイルを開けません", path, errno);
  }
  identity_ = identity_of(status);
  kind_ = S_ISREG(status.st_mode)   ? FileKind::regular
          : S_ISDIR(status.st_mode) ? FileKind::folder
                                    : FileKind::special;
  if (kind_ == FileKind::regular) {
    size_ = static_cast<std::uintmax_t>(status.st_size);
    // A regular file reads as usual, waiting where the system makes it wait
    // (a network share).
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      fail_errno("ファイルを開けません", path, errno);
    }
  }
  handle_ = file.release();
}

InputFile::~InputFile() {
  ::close(static_cast<int>(handle_));
}

std::string InputFile::read(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::read(static_cast<int>(handle_), bytes.data() + filled, count - filled);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_errno("ファイルを読み込めません", path_, errno);
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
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

namespace {

// Ends the program as `number` would have ended it without the watch: the
// temporary files go first (waiting for a publication in progress, so that a
// group of books is left whole or not at all), then the signal's default
// action, so that the shell sees the status it expects (130 for Ctrl+C).
[[noreturn]] void end_as_interrupted(int number) noexcept {
  abandon_temporary_files();
  try {
    // What was reported of finished books reaches a pipe or a file too.
    std::cout.flush();
    std::cerr.flush();
  } catch (...) {
  }
  restore_console();
  ::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  std::_Exit(128 + number);  // only should the signal's action not end the process
}

}  // namespace

void remove_temporary_files_on_interrupt() {
  // A write past the file-size limit (ulimit -f) would end the program on the
  // spot and leave its temporary files; ignored, it fails with EFBIG like a
  // full disk, and the failed book is removed as every failed book is.
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t watched;
  sigemptyset(&watched);
  bool any = false;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    // A signal ignored from the start (nohup, a shell's background job) is
    // left ignored, as the program's caller wants.
    if (::sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&watched, number);
    any = true;
  }
  if (!any) {
    return;
  }
  // Blocked in the one thread there is, the signals stay blocked in every
  // thread started later: only the watcher receives them, at a point where it
  // may take locks, which a signal handler may not.
  if (const int error = pthread_sigmask(SIG_BLOCK, &watched, nullptr); error != 0) {
    throw Failure(kind::file_system, "中断の監視を始められません（" + system_message(error) + "）");
  }
  try {
    std::thread([watched] {
      int number = 0;
      while (sigwait(&watched, &number) != 0) {
      }
      end_as_interrupted(number);
    }).detach();
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    throw Failure(kind::file_system,
                  "中断の監視を始められません（" + system_message(error.code()) + "）");
  }
}

}  // namespace foundation
