#pragma once

// The book rendered as WordprocessingML: each block a paragraph in one of the
// template's named styles, each span a run, each picture an inline drawing.

#include <span>

#include "book_model/book.hpp"
#include "document_layer/document.hpp"

namespace docx_writer {

// Appends a paragraph for every block of `front` (the front matter), then of
// `body`, and a page-break paragraph for every page break (none after a
// paragraph that already holds one); a break to an odd or even page, and a
// centred page, end a section, whose properties copy the body's. A contents
// block lists the chapters and sections of `body`. An image block places its
// picture from `pictures`, centred in a "Normal" paragraph and scaled down to
// fit the text area. Caption and colophon styles the template lacks are added
// to it. Returns the number of pictures placed. Throws Failure when the
// template lacks a style a block needs or, with pictures, readable page size
// and margins, or a text holds a character XML cannot.
std::size_t write_blocks(document_layer::Document& doc, std::span<const book_model::Block> front,
                         std::span<const book_model::Block> body,
                         std::span<const book_model::Picture> pictures);

// The size, in EMU, at which a picture of `header`'s pixels is shown: one pixel
// to 1/96 inch, shrunk to fit `area` with its aspect ratio kept, never enlarged.
document_layer::TextArea fitted_extent(const book_model::PictureHeader& header,
                                       const document_layer::TextArea& area);

}  // namespace docx_writer
