#pragma once

// Files that are written under a hidden name and appear under their real name
// only when they are finished.

#include <filesystem>
#include <functional>

namespace foundation {

// An empty file under a new hidden name (".book.docx.1a2b3c4d.tmp") in the
// folder of the file it will become. Removed by the destructor unless it was
// published. Every live one is known to the process, so that
// abandon_temporary_files() can remove them when the program ends mid-work.
class TemporaryFile {
 public:
  // Throws Failure (OSError) naming `target` when its folder takes no new file.
  static TemporaryFile beside(const std::filesystem::path& target);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }

  // Moves the file onto `target` in one step, replacing a file there. Throws
  // Failure (OSError); the temporary file then stays owned and is removed.
  void publish_replacing(const std::filesystem::path& target);

  // Moves the file to `target` in one step unless something is there: false
  // then, and the file stays. Throws Failure (OSError).
  bool publish_if_free(const std::filesystem::path& target);

  // Publishes the file as a finished book: over `target` when `next_free_name`
  // is empty; otherwise never over an existing file, at the first free name of
  // `target` and what `next_free_name` gives, asked again while taken (up to
  // 1000 names). Returns where the file went. Throws Failure (OSError).
  std::filesystem::path publish_as(const std::filesystem::path& target,
                                   const std::function<std::filesystem::path()>& next_free_name);

 private:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;  // empty once published or moved from
};

// Removes every temporary file of this process that is not published yet, and
// makes every later creation or publication fail: for a program that ends while
// another thread is still writing. Never throws.
void abandon_temporary_files() noexcept;

}  // namespace foundation
