#include "publishing/output_naming.hpp"

#include "foundation/files.hpp"
#include "foundation/platform.hpp"

namespace publishing {

namespace fs = std::filesystem;

namespace {

using NativeString = fs::path::string_type;
using NativeChar = fs::path::value_type;

NativeString native(std::string_view ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

}  // namespace

OutputChoice resolve_output_path(const fs::path& md_path, std::string_view extension_text) {
  const NativeString& text = md_path.native();
  constexpr bool backslash_separates =
      foundation::current_platform() == foundation::Platform::windows;
  const NativeString base = text.substr(
      0, extension_start(std::basic_string_view<NativeChar>(text), backslash_separates));

  const NativeString extension = native(extension_text);
  const fs::path plain(base + extension);
  if (!foundation::path_exists(plain)) {
    return {plain, false};
  }
  for (unsigned long long n = 2;; ++n) {
    fs::path numbered(base + native("_" + std::to_string(n)) + extension);
    if (!foundation::path_exists(numbered)) {
      return {std::move(numbered), true};
    }
  }
}

}  // namespace publishing
