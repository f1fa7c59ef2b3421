#pragma once

// Run properties as the book's spans know them, each left unset where a run
// (or a style) says nothing of it, so that a run's own win over its style's.

#include <optional>

#include "book_model/book.hpp"
#include "package.hpp"

namespace docx_reader {

struct RunMarks {
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> hidden;  // w:vanish
  std::optional<bool> upright;
  std::optional<bool> two_lines;
  std::optional<book_model::EmphasisMark> emphasis;
  std::optional<bool> emphasis_left;
  std::optional<book_model::SideLine> side_line;
  std::optional<book_model::Script> script;
  std::optional<unsigned> half_points;
  // The script comes from w:position: the text is smaller for being raised,
  // not for a size of its own.
  bool raised = false;

  // Takes every value this leaves unset from `weaker`.
  void fill_from(const RunMarks& weaker);
};

// The marks of a w:rPr element (or nullptr).
RunMarks read_run_marks(const xmlNode* properties);

// A toggle property's value: absent w:val, or any but "0", "false", "off", is on.
bool toggle_on(const xmlNode* property);

}  // namespace docx_reader
