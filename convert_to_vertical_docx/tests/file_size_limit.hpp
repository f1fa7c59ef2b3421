#pragma once

#if defined(_WIN32)
#include <stdexcept>

// Windows has no file-size limit for a process: the rows that stand a full
// disk in by one do not run there.
inline constexpr bool FILE_SIZE_LIMITS = false;
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long) {
    throw std::logic_error("Windows has no file-size limit for a process");
  }
};
#else
#include <sys/resource.h>

#include <csignal>

inline constexpr bool FILE_SIZE_LIMITS = true;

// A file-size limit makes every write past it fail, as a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};
#endif
