#pragma once

#include <string_view>

#include "document_layer/document.hpp"

namespace docx_writer {

// Appends a paragraph in the template's paragraph style named `style_name`, with
// the runs of `text` (see add_runs_with_formatting). Throws Failure when the
// template has no such style or the text holds a character XML cannot.
document_layer::Paragraph add_p(document_layer::Document& doc, std::string_view text,
                                std::string_view style_name);

// Appends the runs of `text`: each **span** (paired left to right) becomes a bold
// run without its asterisks, the stretches between become plain runs.
void add_runs_with_formatting(document_layer::Paragraph paragraph, std::string_view text);

// Appends a "Normal" paragraph holding one page break, unless the last body
// paragraph already holds a page break; returns that paragraph or the new one.
document_layer::Paragraph add_break(document_layer::Document& doc);

}  // namespace docx_writer
