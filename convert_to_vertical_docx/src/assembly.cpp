#include "convert_to_vertical_docx/assembly.hpp"

#include <vector>

namespace convert_to_vertical_docx {

using document_layer::Document;
using document_layer::Paragraph;

namespace {

constexpr std::string_view BOLD_MARK = "**";

bool is_bold_piece(std::string_view piece) {
  return piece.starts_with(BOLD_MARK) && piece.ends_with(BOLD_MARK);
}

// Splits `text` into the matches of (\*\*.*?\*\*) and the stretches between,
// exactly as a left-to-right, non-overlapping regular expression search would.
std::vector<std::string_view> split_bold_spans(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t stretch_start = 0;
  std::size_t search_from = 0;
  while (true) {
    const std::size_t open = text.find(BOLD_MARK, search_from);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = text.find(BOLD_MARK, open + 2);
    if (close == std::string_view::npos) {
      break;
    }
    const std::size_t line_feed = text.find('\n', open + 2);
    if (line_feed < close) {
      // No span can start before the line feed: its closing mark would have to
      // come before it, and `close` is the first mark after `open`.
      search_from = line_feed + 1;
      continue;
    }
    pieces.push_back(text.substr(stretch_start, open - stretch_start));
    pieces.push_back(text.substr(open, close + 2 - open));
    stretch_start = search_from = close + 2;
  }
  pieces.push_back(text.substr(stretch_start));
  return pieces;
}

}  // namespace

Paragraph add_p(Document& doc, std::string_view text, std::string_view style_name) {
  Paragraph paragraph = doc.append_paragraph();
  doc.set_style(paragraph, style_name);
  if (!text.empty()) {
    add_runs_with_formatting(paragraph, text);
  }
  return paragraph;
}

void add_runs_with_formatting(Paragraph paragraph, std::string_view text) {
  for (std::string_view piece : split_bold_spans(text)) {
    if (piece.empty()) {
      continue;
    }
    if (is_bold_piece(piece)) {
      const std::string_view inner = piece.size() >= 4 ? piece.substr(2, piece.size() - 4) : "";
      paragraph.add_run(inner).set_bold();
    } else {
      paragraph.add_run(piece);
    }
  }
}

Paragraph add_break(Document& doc) {
  if (const auto last = doc.last_paragraph()) {
    if (!doc.xpath(last->element(), ".//w:br[@w:type='page']").empty()) {
      return *last;
    }
  }
  Paragraph paragraph = doc.append_paragraph();
  doc.set_style(paragraph, "Normal");
  paragraph.add_run("").add_page_break();
  return paragraph;
}

}  // namespace convert_to_vertical_docx
