#pragma once

// Files that are written under a hidden name and appear under their real name
// only when they are finished.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace foundation {

struct Publication;

// An empty file under a new hidden name (".book.docx.1a2b3c4d.tmp") in the
// folder of the file it will become; on Windows it has the hidden attribute
// too. Removed by the destructor unless it was published. Every live one is
// known to the process, so that abandon_temporary_files() can remove them when
// the program ends mid-work.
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

  // Makes `bytes` the whole content of the file. Abandonment waits until the
  // file is written and closed, so that it never meets half a file (nor, on
  // Windows, an open file it cannot remove). Throws Failure (OSError) naming
  // the file it stands for, also once the temporary files are abandoned.
  void write(std::string_view bytes);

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
  friend std::vector<std::filesystem::path> publish_together(
      std::span<Publication> group, const std::function<void(std::size_t)>& between);

  TemporaryFile(std::filesystem::path path, std::filesystem::path target)
      : path_(std::move(path)), target_(std::move(target)) {}

  std::filesystem::path path_;    // empty once published or moved from
  std::filesystem::path target_;  // the file it stands for, named in messages
};

// One book of a group that publish_together places.
struct Publication {
  TemporaryFile* file;
  std::filesystem::path target;
  // As for publish_as: empty, the book replaces a file at `target`; set, it
  // never replaces one and takes the next free name this gives instead. It is
  // called while the temporary files are locked: it may look at the file
  // system but must not make or publish a TemporaryFile.
  std::function<std::filesystem::path()> next_free_name;
};

// Publishes every file of `group` in order and returns where each went, all or
// nothing: abandon_temporary_files() waits until the whole group is placed, so
// a program ended meanwhile leaves every book of it or none. When one cannot be
// published, those already published are taken back to their temporary names
// (and so removed with them) and the failure is thrown on. A book that
// replaces a file cannot be taken back: a group holding one holds nothing
// else, or is refused before anything moves. Throws Failure (OSError).
// `between(n)`, for tests, runs after the n-th publication of the group and
// before the next one, while the temporary files are locked.
std::vector<std::filesystem::path> publish_together(
    std::span<Publication> group, const std::function<void(std::size_t)>& between = {});

// Removes every temporary file of this process that is not published yet, and
// makes every later creation, writing or publication fail: for a program that
// ends while another thread is still working. Waits for a write or a
// publication in progress to end. Never throws.
void abandon_temporary_files() noexcept;

}  // namespace foundation
