#include "publishing/output_naming.hpp"

#include "foundation/platform.hpp"

namespace publishing {

namespace fs = std::filesystem;

namespace {

using NativeString = fs::path::string_type;
using NativeChar = fs::path::value_type;

NativeString native(std::string_view ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

// Anything at the name takes it, a link to nowhere too: writing through such
// a link fails, and a book named past it must not part from its companion.
bool name_taken(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status);
}

}  // namespace

OutputChoice resolve_output_path(const fs::path& md_path, std::string_view extension) {
  return resolve_output_paths(md_path, {extension}).front();
}

std::vector<OutputChoice> resolve_output_paths(const fs::path& md_path,
                                               const std::vector<std::string_view>& extensions) {
  const NativeString& text = md_path.native();
  constexpr bool backslash_separates =
      foundation::current_platform() == foundation::Platform::windows;
  const NativeString base = text.substr(
      0, extension_start(std::basic_string_view<NativeChar>(text), backslash_separates));

  const auto names_numbered = [&](const NativeString& suffix) {
    std::vector<OutputChoice> names;
    for (const std::string_view extension : extensions) {
      names.push_back({fs::path(base + suffix + native(extension)), !suffix.empty()});
    }
    return names;
  };
  const auto all_free = [](const std::vector<OutputChoice>& names) {
    for (const OutputChoice& name : names) {
      if (name_taken(name.output_path)) {
        return false;
      }
    }
    return true;
  };
  std::vector<OutputChoice> names = names_numbered({});
  for (unsigned long long n = 2; !all_free(names); ++n) {
    names = names_numbered(native("_" + std::to_string(n)));
  }
  return names;
}

std::filesystem::path books_named_after(const std::filesystem::path& md_path,
                                        const std::filesystem::path& output_folder,
                                        bool word_manuscript) {
  std::filesystem::path name = md_path.filename();
  if (word_manuscript) {
    name = name.stem();
    name += u8"_縦書き.docx";
  }
  return (output_folder.empty() ? md_path.parent_path() : output_folder) / name;
}

}  // namespace publishing
