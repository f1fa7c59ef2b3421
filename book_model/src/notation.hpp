#pragma once

// Ruby, emphasis and upright marks of Japanese web-novel manuscripts.

#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"

namespace book_model {

// Appends the spans of `text` (valid UTF-8, no bold marks): ruby
// (|base《reading》, ｜base《reading》, kanji《reading》), emphasis (《《text》》,
// ruby inside it included) and upright runs (a number of at most
// `upright_digits` half-width digits standing alone, !!, !?, ?!, ??), with plain
// spans between. Appends nothing for an empty text. When `warnings` is given,
// appends to it a message for every opening bracket left as text, in the order
// of the text.
void read_notation(std::string_view text, bool bold, int upright_digits, Spans& spans,
                   std::vector<std::string>* warnings = nullptr);

// How many ruby and emphasis marks read_notation would find in `text`.
std::size_t count_notation_marks(std::string_view text);

// The same marks by kind: `ruby` and `emphasis` set, a ruby inside an emphasis
// counted as a ruby.
MarksAsText count_notation_mark_kinds(std::string_view text);

}  // namespace book_model
