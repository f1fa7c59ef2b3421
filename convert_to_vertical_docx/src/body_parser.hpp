#pragma once

#include <span>
#include <string_view>

#include "document_layer/document.hpp"

namespace convert_to_vertical_docx {

// Appends the paragraphs for the body lines of a manuscript: chapters, sections,
// sub-headings, separators, list items and text, with their page breaks.
void _parse_body(document_layer::Document& doc, std::span<const std::string_view> body_lines);

}  // namespace convert_to_vertical_docx
