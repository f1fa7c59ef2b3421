#pragma once

// What the reader takes from a document's styles: which paragraph styles are
// the title page's and the headings', and the run properties character
// styles give.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "package.hpp"
#include "run_marks.hpp"

namespace docx_reader {

enum class StyleRole { none, title, subtitle, author, caption, colophon };

class Styles {
 public:
  Styles() = default;
  explicit Styles(const xmlDoc* styles_part);

  // The style a paragraph without w:pStyle takes.
  const std::string& default_paragraph_style() const { return default_paragraph_; }
  // Whether a paragraph style of this name (in any case) is defined.
  bool has_paragraph_style(std::string_view name) const;
  // What the style, or the nearest style it is based on that names one, is.
  StyleRole role(const std::string& id) const;
  // 0 for a first-level heading …; nothing for text. From the style's
  // w:outlineLvl or its bases', else from a heading style's name.
  std::optional<int> outline_level(const std::string& id) const;
  bool page_break_before(const std::string& id) const;
  // The run properties of a character style and its bases.
  RunMarks character_marks(const std::string& id) const;
  // The font size of a paragraph style's text, in half-points: its own, its
  // bases', the document default, else 10 points.
  unsigned half_points(const std::string& id) const;

 private:
  struct Style {
    std::string name;  // lower-case ASCII letters
    bool paragraph = false;
    std::optional<std::string> based_on;
    std::optional<int> outline_level;
    std::optional<bool> page_break_before;
    RunMarks marks;
  };
  // Calls `visit` on the style and each base in turn until it answers true;
  // a cycle or a chain longer than any real one ends the walk.
  template <class Visit>
  void walk(const std::string& id, Visit&& visit) const;

  std::unordered_map<std::string, Style> styles_;
  std::string default_paragraph_;
  std::optional<unsigned> default_half_points_;
};

}  // namespace docx_reader
