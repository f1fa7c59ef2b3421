#pragma once

// The XHTML content documents: the cover, the title page, the contents page,
// the text and the colophon page.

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
// "column-break". A chapter heading that does not open its document (chapters
// grouped into one file) has its chapter_id and starts a page. The contents
// page lists the chapters and sections after its heading, the two in a nav of
// role doc-toc; the colophon page's lines stand in a section of role
// doc-colophon. The cover page shows the cover alone, with the title as its
// text. A book that needs it links the fixed stylesheet (typesetting.hpp)
// before its own. Throws Failure (DocumentError) for a text XML cannot hold.
std::string content_document(const ContentDocument& doc, const Layout& layout);

}  // namespace epub_writer
