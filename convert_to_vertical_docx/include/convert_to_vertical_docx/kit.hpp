#pragma once

// The kit: one folder holding the program, `template/` with the default template
// and `books/` with the author's manuscripts. Its root is found from where the
// running executable lies.

#include <filesystem>
#include <string>
#include <string_view>

namespace convert_to_vertical_docx {

// How the executables lie in the kit. The build decides: a development build
// puts them in `scripts/` under the repository's root; a packaged build puts the
// desktop program in the kit root itself (or in a macOS bundle there).
enum class KitLayout { development, packaged };

// The layout this build was made for.
KitLayout built_layout();

// The kit root for the folder `script_dir` that holds the executable, written
// with `separator`. Works on the text of the path only; nothing is looked up on
// disk, and the same rules hold on every platform.
template <class Char>
std::basic_string<Char> kit_root_for(std::basic_string_view<Char> script_dir, KitLayout layout,
                                     Char separator);

// The kit root for this build's layout and the platform's own separator.
std::filesystem::path kit_root_for(const std::filesystem::path& script_dir);

// The kit root and the default paths derived from it.
struct KitPaths {
  std::filesystem::path KIT_ROOT;
  std::filesystem::path BOOKS_DIR;
  std::filesystem::path DEFAULT_TEMPLATE_PATH;
  std::filesystem::path DEFAULT_BOOK_MD_PATH;
  std::filesystem::path DEFAULT_OUTPUT_PATH;
  // The look of an EPUB, as the template is a Word document's.
  std::filesystem::path DEFAULT_STYLESHEET_PATH;
};

KitPaths kit_paths_for(const std::filesystem::path& kit_root);

// The kit of the running executable, computed at the first call and never
// again. Each program calls it first thing at start-up. Throws Failure when the
// platform cannot tell where the executable lies.
const KitPaths& running_kit();

// ---------------------------------------------------------------------------

namespace detail {

// The text before position `end`, without the separator that ends it, but never
// shorter than a root ("/" or "C:\").
template <class Char>
std::basic_string<Char> folder_before(std::basic_string_view<Char> path, std::size_t end,
                                      Char separator) {
  std::basic_string_view<Char> folder = path.substr(0, end);
  if (!folder.empty() && folder.back() == separator) {
    folder.remove_suffix(1);
  }
  const bool is_root = folder.empty() || (folder.size() == 2 && folder[1] == Char(':'));
  if (is_root && end > 0 && path[end - 1] == separator) {
    return std::basic_string<Char>(path.substr(0, end));
  }
  return std::basic_string<Char>(folder);
}

template <class Char>
bool ends_with(std::basic_string_view<Char> text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  const auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (tail[i] != Char(suffix[i])) {
      return false;
    }
  }
  return true;
}

template <class Char>
bool equals(std::basic_string_view<Char> text, std::string_view ascii) {
  return text.size() == ascii.size() && ends_with(text, ascii);
}

}  // namespace detail

template <class Char>
std::basic_string<Char> kit_root_for(std::basic_string_view<Char> script_dir, KitLayout layout,
                                     Char separator) {
  std::basic_string_view<Char> dir = script_dir;
  if (dir.size() > 1 && dir.back() == separator) {
    dir.remove_suffix(1);
  }
  if (layout == KitLayout::development) {
    const auto last = dir.rfind(separator);
    return last == dir.npos ? std::basic_string<Char>(1, Char('.'))
                            : detail::folder_before(dir, last + 1, separator);
  }
  // A bundle: <kit>/<Name>.app/Contents/MacOS.
  const auto macos = dir.rfind(separator);
  if (macos != dir.npos && macos > 0) {
    const auto contents = dir.rfind(separator, macos - 1);
    if (contents != dir.npos && contents > 0) {
      const auto bundle = dir.rfind(separator, contents - 1);
      const std::size_t bundle_start = bundle == dir.npos ? 0 : bundle + 1;
      const auto bundle_name = dir.substr(bundle_start, contents - bundle_start);
      if (detail::equals(dir.substr(macos + 1), "MacOS") &&
          detail::equals(dir.substr(contents + 1, macos - contents - 1), "Contents") &&
          detail::ends_with(bundle_name, ".app")) {
        return bundle == dir.npos ? std::basic_string<Char>(1, Char('.'))
                                  : detail::folder_before(dir, bundle_start, separator);
      }
    }
  }
  return std::basic_string<Char>(script_dir);
}

}  // namespace convert_to_vertical_docx
