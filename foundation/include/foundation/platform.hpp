#pragma once

// The one place where the operating systems differ: where the running program
// lies, how its arguments arrive, and how its console takes UTF-8. Each platform
// has its own source file; only one of them is compiled.

#include <filesystem>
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

// Creates an empty file at `path`, failing if anything is there already: false
// then. Throws Failure (OSError) for any other reason the file cannot be made.
bool create_new_file(const std::filesystem::path& path);

// Moves the file `from` onto `to` in one atomic step, replacing a file there.
// Windows refuses to replace a file another program holds open for a moment (an
// indexer, a virus scanner, a sync client): there it retries for about a second.
// Throws Failure (OSError) naming `to`.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the file `from` to `to` in one atomic step unless something is at `to`:
// false then, and `from` stays where it is. Throws Failure (OSError) otherwise.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace foundation
