#pragma once

// Ruby, emphasis and upright marks of Japanese web-novel manuscripts.

#include <string_view>

#include "book_model/book.hpp"

namespace book_model {

// Appends the spans of `text` (valid UTF-8, no bold marks): ruby
// (|base《reading》, ｜base《reading》, kanji《reading》), emphasis (《《text》》) and
// upright runs (one or two half-width digits, !!, !?, ?!, ??), with plain spans
// between. Appends nothing for an empty text.
void read_notation(std::string_view text, bool bold, Spans& spans);

// How many ruby and emphasis marks read_notation would find in `text`.
std::size_t count_notation_marks(std::string_view text);

}  // namespace book_model
