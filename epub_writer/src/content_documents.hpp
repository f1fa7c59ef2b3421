#pragma once

// The XHTML content documents: the title page, the contents page and the text.

#include <string>

#include "layout.hpp"

namespace epub_writer {

// Where the stylesheet lies, from the package folder.
inline constexpr std::string_view STYLESHEET_HREF = "style/vertical_book.css";

// The XHTML of `doc`. Each block is one element: the title, the contents
// heading and a chapter an h1, a section an h2 with its id, a sub-heading an
// h3, every other block a p (subtitle, author, reading guidance, blank lines,
// pictures as an img, captions, the colophon and body text, told apart by
// class), with its layout as a style attribute. A page break becomes a class
// of the next block: "page-break", or "recto-break", "spread-break",
// "column-break". The contents page lists the chapters and sections after its
// heading. A book that needs it links the fixed stylesheet (typesetting.hpp)
// before its own. Throws Failure (DocumentError) for a text XML cannot hold.
std::string content_document(const ContentDocument& doc, const Layout& layout);

}  // namespace epub_writer
