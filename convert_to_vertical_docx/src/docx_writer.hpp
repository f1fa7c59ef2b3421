#pragma once

// The book rendered as WordprocessingML: each block a paragraph in one of the
// template's named styles, each span a run.

#include <span>

#include "book_model/book.hpp"
#include "document_layer/document.hpp"

namespace convert_to_vertical_docx {

// Appends a paragraph for every block, and a page-break paragraph for every
// page break (none after a paragraph that already holds one). Throws Failure
// when the template lacks a style a block needs, or a text holds a character
// XML cannot.
void write_blocks(document_layer::Document& doc, std::span<const book_model::Block> blocks);

}  // namespace convert_to_vertical_docx
