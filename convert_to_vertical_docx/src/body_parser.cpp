#include "body_parser.hpp"

#include "convert_to_vertical_docx/assembly.hpp"
#include "convert_to_vertical_docx/manuscript.hpp"

namespace convert_to_vertical_docx {

namespace {

// The text after a mark of `mark_length` ASCII characters, trimmed.
std::string_view after_mark(std::string_view line, std::size_t mark_length) {
  return trim(line.substr(mark_length));
}

}  // namespace

void _parse_body(document_layer::Document& doc, std::span<const std::string_view> body_lines) {
  for (const std::string_view raw_line : body_lines) {
    const std::string_view line = trim(raw_line);
    if (line.starts_with("# ")) {
      // A chapter heading stays on the page of what precedes it; its text starts
      // a new page.
      add_p(doc, after_mark(line, 2), "Velnor Chapter");
      add_break(doc);
    } else if (line.starts_with("## ")) {
      add_break(doc);
      add_p(doc, after_mark(line, 3), "Velnor Section");
    } else if (line.starts_with("### ")) {
      add_p(doc, after_mark(line, 4), "Velnor Sub");
    } else if (line == "---") {
      add_p(doc, "", "Velnor Body");
    } else if (line.empty()) {
      continue;
    } else if (line.starts_with("- ")) {
      add_p(doc, after_mark(line, 2), "Velnor Body");
    } else {
      add_p(doc, line, "Velnor Body");
    }
  }
}

}  // namespace convert_to_vertical_docx
