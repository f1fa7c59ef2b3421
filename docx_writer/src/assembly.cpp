#include "docx_writer/assembly.hpp"

#include "book_model/book.hpp"

namespace docx_writer {

using document_layer::Document;
using document_layer::Paragraph;

Paragraph add_p(Document& doc, std::string_view text, std::string_view style_name) {
  Paragraph paragraph = doc.append_paragraph();
  doc.set_style(paragraph, style_name);
  if (!text.empty()) {
    add_runs_with_formatting(paragraph, text);
  }
  return paragraph;
}

void add_runs_with_formatting(Paragraph paragraph, std::string_view text) {
  for (const book_model::Span& span : book_model::parse_inline(text, false)) {
    document_layer::Run run = paragraph.add_run(span.text);
    if (span.bold) {
      run.set_bold();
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

}  // namespace docx_writer
