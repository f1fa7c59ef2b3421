#include "run_marks.hpp"

#include <cstdlib>

namespace docx_reader {

using book_model::EmphasisMark;
using book_model::Script;
using book_model::SideLine;

namespace {

template <class T>
void fill(std::optional<T>& value, const std::optional<T>& weaker) {
  if (!value) {
    value = weaker;
  }
}

bool is_on(std::string_view value) {
  return !(value == "0" || value == "false" || value == "off");
}

// w:em: Word's marks, read back as the book's nearest (as docx_writer writes
// them): the sesame "comma" is 傍点, the filled "dot" 丸傍点 and the open
// "circle" 白丸傍点; "underDot" stands below a horizontal line, on the left
// of a vertical one.
void read_emphasis(std::string_view value, RunMarks& marks) {
  marks.emphasis_left = false;
  if (value == "comma") {
    marks.emphasis = EmphasisMark::sesame;
  } else if (value == "dot") {
    marks.emphasis = EmphasisMark::black_circle;
  } else if (value == "circle") {
    marks.emphasis = EmphasisMark::white_circle;
  } else if (value == "underDot") {
    marks.emphasis = EmphasisMark::black_circle;
    marks.emphasis_left = true;
  } else {
    marks.emphasis = EmphasisMark::none;
  }
}

// w:u: the lines Word draws, read as the book's side lines.
SideLine side_line(std::string_view value) {
  if (value == "none" || value.empty()) {
    return SideLine::none;
  }
  if (value == "double" || value == "thickDouble" || value == "doubleWave") {
    return value == "doubleWave" ? SideLine::wavy : SideLine::double_line;
  }
  if (value.starts_with("dotDash") || value.starts_with("dotDotDash") ||
      value.starts_with("dotted")) {
    return SideLine::chain;
  }
  if (value.starts_with("dash")) {
    return SideLine::dashed;
  }
  if (value.starts_with("wav")) {
    return SideLine::wavy;
  }
  return SideLine::solid;
}

std::optional<unsigned> half_points(std::string_view value) {
  unsigned number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9' || number > 100000) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return value.empty() || number == 0 ? std::nullopt : std::optional(number);
}

}  // namespace

void RunMarks::fill_from(const RunMarks& weaker) {
  if (!script) {
    raised = weaker.raised;
  }
  fill(bold, weaker.bold);
  fill(italic, weaker.italic);
  fill(hidden, weaker.hidden);
  fill(upright, weaker.upright);
  fill(two_lines, weaker.two_lines);
  fill(emphasis, weaker.emphasis);
  fill(emphasis_left, weaker.emphasis_left);
  fill(side_line, weaker.side_line);
  fill(script, weaker.script);
  fill(half_points, weaker.half_points);
}

bool toggle_on(const xmlNode* property) {
  return is_on(w_attribute(property, "val").value_or("1"));
}

RunMarks read_run_marks(const xmlNode* properties) {
  RunMarks marks;
  for (const xmlNode* child = properties == nullptr ? nullptr : properties->children;
       child != nullptr; child = child->next) {
    if (is_w(child, "vertAlign") && marks.raised) {
      marks.script.reset();  // w:vertAlign says it all
      marks.raised = false;
    }
    if (is_w(child, "b")) {
      marks.bold = toggle_on(child);
    } else if (is_w(child, "i")) {
      marks.italic = toggle_on(child);
    } else if (is_w(child, "vanish")) {
      marks.hidden = toggle_on(child);
    } else if (is_w(child, "em")) {
      read_emphasis(w_attribute(child, "val").value_or("none"), marks);
    } else if (is_w(child, "u")) {
      marks.side_line = side_line(w_attribute(child, "val").value_or("single"));
    } else if (is_w(child, "vertAlign")) {
      const std::string value = w_attribute(child, "val").value_or("baseline");
      marks.script = value == "superscript" ? Script::superscript
                     : value == "subscript" ? Script::subscript
                                            : Script::normal;
    } else if (is_w(child, "position")) {
      // Raised or lowered text, as other editors write superscripts and
      // subscripts; w:vertAlign wins where both are set.
      const std::string value = w_attribute(child, "val").value_or("0");
      const long half_points = std::strtol(value.c_str(), nullptr, 10);
      if (!marks.script && half_points != 0) {
        marks.script = half_points > 0 ? Script::superscript : Script::subscript;
        marks.raised = true;
      }
    } else if (is_w(child, "sz")) {
      marks.half_points = half_points(w_attribute(child, "val").value_or(""));
    } else if (is_w(child, "eastAsianLayout")) {
      const std::optional<std::string> vert = w_attribute(child, "vert");
      const std::optional<std::string> combine = w_attribute(child, "combine");
      marks.upright = vert && is_on(*vert);
      marks.two_lines = combine && is_on(*combine);
    }
  }
  return marks;
}

}  // namespace docx_reader
