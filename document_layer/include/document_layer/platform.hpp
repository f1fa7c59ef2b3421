#pragma once

// The one place where the operating systems differ: where the running program
// lies, how its arguments arrive, and how its console takes UTF-8. Each platform
// has its own source file; only one of them is compiled.

#include <filesystem>
#include <vector>

namespace document_layer {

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

// Makes the console streams carry UTF-8 (a no-op where they already do).
void prepare_console();

}  // namespace document_layer
