#pragma once

// The one place where the operating systems differ: where the running program
// lies, how its arguments arrive, how its console takes UTF-8, how files are
// made and moved, and how an interrupted program ends. Each platform has its own
// source file; only one of them is compiled.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

enum class Platform { macos, windows, other };

// The platform this program was built for.
constexpr Platform current_platform() {
#if defined(__APPLE__)
  return Platform::macos;
#elif defined(_WIN32)
  return Platform::windows;
#else
  return Platform::other;
#endif
}

// The absolute path of the running executable as the platform reports it.
// Throws Failure (OSError) when the platform cannot tell.
std::filesystem::path executable_path();

// The command-line arguments after the program's name, as paths. On Windows
// they are read from the wide command line, so that names in any script survive;
// elsewhere they are the bytes given to `main`.
std::vector<std::filesystem::path> program_arguments(int argc, char** argv);

// Makes the console streams carry UTF-8 (a no-op where they already do). On
// Windows the console's code page is the shell's too: it is given back at exit,
// or by restore_console(), which a program that ends by std::_Exit calls first.
void prepare_console();
void restore_console() noexcept;

// True when the error stream goes to a terminal (a person is watching), not to
// a file or a pipe.
bool error_stream_is_terminal() noexcept;

// True when the program runs with the system's full rights (root), as in a
// container; never on Windows, where no such user runs programs.
bool running_as_superuser() noexcept;

// Creates an empty file at `path`, failing if anything is there already: false
// then. Throws Failure (OSError) for any other reason the file cannot be made.
bool create_new_file(const std::filesystem::path& path);

// As create_new_file, for a file the author is not to see while it is made. Its
// name begins with a dot, which hides it on macOS and Linux; Windows shows such
// names, so there it gets the hidden attribute.
bool create_new_hidden_file(const std::filesystem::path& path);

// Gives a file made by create_new_hidden_file the attributes of an ordinary one
// (Windows; elsewhere nothing). A rename keeps the attributes, and a book the
// author is to open must not be hidden. Throws Failure (OSError) naming `path`.
void show_file(const std::filesystem::path& path);

// Hides the file at `path` again where show_file showed it; false when it
// cannot. Never throws.
bool hide_file(const std::filesystem::path& path) noexcept;

// Makes `bytes` the whole content of the file at `path`, creating it when
// missing. Windows refuses to re-create a hidden file in place (as opening it
// anew for writing would): there the file is opened as it is and cut to the
// new length. Throws Failure (OSError) naming `path`.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// What reaches a file whatever its name: device and inode on macOS and Linux,
// volume serial number and file index on Windows. Two names, links or
// spellings of one file have the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, links followed; nothing when nothing is
// there or the system will not tell. Never blocks, not even on a FIFO.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept;

enum class FileKind { regular, folder, special };

// A file opened for reading, and what it turned out to be. Opening never
// waits: a FIFO or a device is opened without blocking (O_NONBLOCK) and then
// only reported as special, so that whether a path may be read is told from
// the descriptor that reads it, with no moment between a check and the open.
// A regular file reads as usual.
class InputFile {
 public:
  // Throws Failure (OSError) "ファイルを開けません: {path}（reason）".
  explicit InputFile(const std::filesystem::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  FileKind kind() const noexcept { return kind_; }
  FileIdentity identity() const noexcept { return identity_; }
  std::uintmax_t size() const noexcept { return size_; }  // bytes, for a regular file
  // Up to `count` bytes from where the last read ended: fewer only at the
  // file's end. For a regular file only. Throws Failure (OSError)
  // "ファイルを読み込めません: {path}（reason）".
  std::string read(std::size_t count);

 private:
  std::filesystem::path path_;
  std::intptr_t handle_;  // a descriptor, or a Windows HANDLE
  FileKind kind_ = FileKind::special;
  FileIdentity identity_;
  std::uintmax_t size_ = 0;
};

// Moves the file `from` onto `to` in one atomic step, replacing a file there.
// Windows refuses to replace a file another program holds open for a moment (an
// indexer, a virus scanner, a sync client): there it retries for about a second.
// Throws Failure (OSError) naming `to`.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the file `from` to `to` in one atomic step unless something is at `to`:
// false then, and `from` stays where it is. Retries on Windows as
// rename_replacing does. Throws Failure (OSError) otherwise.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// For a command-line program, called first in `main`, before any thread
// exists: an interrupt from the console (Ctrl+C; on Windows also Ctrl+Break
// and closing the console window; on macOS and Linux also SIGTERM and SIGHUP)
// removes the temporary files (abandon_temporary_files(), which waits for a
// publication in progress to end), restores the console and ends the program
// as the interrupt would have: on macOS and Linux killed by that signal (a
// shell reports 128 + its number, 130 for Ctrl+C); on Windows with
// STATUS_CONTROL_C_EXIT (0xC000013A), the status Windows itself gives. A signal
// that was ignored when the program started (nohup) stays ignored. On macOS and
// Linux a write past the file-size limit (ulimit -f) no longer ends the program
// (SIGXFSZ is ignored): it fails with EFBIG, so that its temporary file is
// removed like that of any failed write. Throws Failure (OSError) when the
// watch cannot be set up.
void remove_temporary_files_on_interrupt();

}  // namespace foundation
