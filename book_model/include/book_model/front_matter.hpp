#pragma once

// The pages before the body, as a writer composes them from a book: the title
// page, the reading guidance for the Kindle app, and the contents page.

#include <array>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"

namespace book_model {

struct GuidanceLine {
  BlockKind kind;  // guidance_heading or guidance_text
  std::string_view text;
};

// Guidance for readers of the Kindle app (its Aa menu, layout settings and
// continuous scrolling). A line feed inside a line breaks it within its paragraph.
extern const std::array<GuidanceLine, 9> KINDLE_READING_GUIDANCE;

struct FrontMatterChoices {
  // The title in corner brackets 『』, unless the author wrote them already.
  bool corner_brackets = true;
  // KINDLE_READING_GUIDANCE after the title page.
  bool kindle_guidance = true;
};

// The title, subtitle and author, a page break, the guidance, and, when the
// book asks for one, a contents block on a page of its own (the contents block
// stands for the list of the body's chapters and sections).
std::vector<Block> front_matter(const Book& book, const FrontMatterChoices& choices);

// The title's spans with corner brackets around them, as reading the bracketed
// title would give them.
Spans bracketed_title(const Book& book);

}  // namespace book_model
