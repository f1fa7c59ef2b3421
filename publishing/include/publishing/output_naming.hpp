#pragma once

// Where the window and the batch converter write: beside the manuscript, under its name with the
// book's extension (.docx, .epub), and never over an existing file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace publishing {

struct OutputChoice {
  std::filesystem::path output_path;
  bool renamed = false;  // a numbered name was chosen because the plain one is taken
};

// "book.md" gives "book.docx", or the first free of "book_2.docx", "book_3.docx", …
// (with `extension` ".epub": "book.epub", "book_2.epub", …). A name is taken
// when anything is there: a file, a folder, or a link, even one leading
// nowhere. `extension` is ASCII and begins with its dot.
OutputChoice resolve_output_path(const std::filesystem::path& md_path,
                                 std::string_view extension = ".docx");

// One name for each of `extensions` sharing one number, so that the books of
// one run belong together: the plain names when all are free, else the
// smallest n ≥ 2 with every "book_n" name free. Taken as resolve_output_path.
std::vector<OutputChoice> resolve_output_paths(const std::filesystem::path& md_path,
                                               const std::vector<std::string_view>& extensions);

// The path a manuscript's books are named after, for resolve_output_paths and
// publish_beside: the manuscript's name in `output_folder` (its own folder when
// empty). A Word manuscript's books are called {name}_縦書き, so that neither
// can be taken for the source {name}.docx beside it.
std::filesystem::path books_named_after(const std::filesystem::path& md_path,
                                        const std::filesystem::path& output_folder,
                                        bool word_manuscript);

// Where the extension of the path's last component begins, or npos when it has
// none: the last dot, unless only dots precede it in the component (".profile").
// Components end at '/' and, when `backslash_separates`, also at '\'.
template <class Char>
std::size_t extension_start(std::basic_string_view<Char> path, bool backslash_separates) {
  std::size_t component = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    const Char c = path[i - 1];
    if (c == Char('/') || (backslash_separates && c == Char('\\'))) {
      component = i;
      break;
    }
  }
  const std::size_t dot = path.rfind(Char('.'));
  if (dot == std::basic_string_view<Char>::npos || dot < component) {
    return std::basic_string_view<Char>::npos;
  }
  for (std::size_t i = component; i < dot; ++i) {
    if (path[i] != Char('.')) {
      return dot;
    }
  }
  return std::basic_string_view<Char>::npos;
}

}  // namespace publishing
