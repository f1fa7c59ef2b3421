#pragma once

// The book rendered as WordprocessingML: each block a paragraph in one of the
// template's named styles, each span a run, each picture an inline drawing.

#include <span>

#include "book_model/book.hpp"
#include "document_layer/document.hpp"

namespace docx_writer {

// The style of colophon lines: the note on a book's source (底本) and the
// colophon page (奥付).
inline constexpr std::string_view COLOPHON_STYLE = "Velnor Colophon";

// The parts of a book, in the order they are written.
struct BookBlocks {
  std::span<const book_model::Block> front;  // the front matter
  std::span<const book_model::Block> body;
  std::span<const book_model::Block> back;  // the colophon page, if any
  std::span<const book_model::Picture> pictures;
};

// Appends a paragraph for every block of the front matter, the body and the
// back, and a page-break paragraph for every page break (none after a
// paragraph that already holds one); a break to an odd or even page, and a
// centred page, end a section, whose properties copy the body's. The back,
// when there is one, begins a page. With `chapter_page`, so does every
// chapter heading, by a page break before it unless only empty paragraphs
// follow the last break, or it begins a centred page. A contents block lists
// the chapters and sections of the body. An image block places its picture
// from `pictures`, centred in a "Normal" paragraph and scaled down to fit the
// text area. Caption and colophon styles the template lacks are added to it.
// Returns the number of pictures placed. Throws Failure when the template
// lacks a style a block needs or, with pictures, readable page size and
// margins, or a text holds a character XML cannot.
std::size_t write_blocks(document_layer::Document& doc, const BookBlocks& book, bool chapter_page);

// The size, in EMU, at which a picture of `header`'s pixels is shown: one pixel
// to 1/96 inch, shrunk to fit `area` with its aspect ratio kept, never enlarged.
document_layer::TextArea fitted_extent(const book_model::PictureHeader& header,
                                       const document_layer::TextArea& area);

}  // namespace docx_writer
