#include <cstdint>
#include <string>

#include "document_layer/failure.hpp"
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

}  // namespace document_layer
