#pragma once

// How annotated text is set: the converter's own stylesheet for the marks,
// lines, sizes, page breaks and block kinds that a manuscript's annotations ask
// for, and the bounds of the numbers a block's layout may hold.
//
// The author's stylesheet replaces the kit's, so the rules these annotations
// need cannot live there: they are written into the book as a second, fixed
// stylesheet, linked before the author's so that an author may still restyle
// any of its classes. A book that asks for none of them gets no such part, and
// is the same book it was before the annotations existed.

#include <span>
#include <string>
#include <string_view>

#include "book_model/book.hpp"

namespace epub_writer {

// Where the fixed stylesheet lies, from the package folder.
inline constexpr std::string_view TYPESETTING_HREF = "style/typesetting.css";

// The fixed stylesheet itself.
std::string_view typesetting_stylesheet();

// Whether `blocks` ask for anything the fixed stylesheet sets: a span property
// beyond bold, sesame emphasis on the right and upright; a block layout; a page
// break other than a plain one; a caption or a colophon.
bool needs_typesetting(std::span<const book_model::Block> blocks);

// Sizes are set in steps of the fixed stylesheet; more steps than it has are
// set as its largest or smallest.
inline constexpr int MAX_SIZE_STEPS = 5;

// A layout number (indent, distance from the foot, characters in a line) is
// taken as at most this many characters: no page holds more, and a manuscript
// cannot make the style attribute grow without bound.
inline constexpr int MAX_LAYOUT_CHARS = 1000;

}  // namespace epub_writer
