#pragma once

// The navigation document of EPUB 3 readers and the NCX of older ones.

#include <optional>
#include <string>

#include "layout.hpp"

namespace epub_writer {

inline constexpr std::string_view NAVIGATION_HREF = "nav.xhtml";
inline constexpr std::string_view NCX_HREF = "toc.ncx";

// The navigation document: the table of contents (the title page, the contents
// page when there is one, then the chapters with their sections beneath, and
// the colophon page when there is one), of role doc-toc, and the landmarks
// (cover, title page, contents page, start of the body, colophon). Throws
// Failure (DocumentError) for a text XML cannot hold.
std::string navigation_document(const Layout& layout);

// The same table of contents as an NCX, identified by `identifier` as the
// package is. Throws Failure (DocumentError) for a text XML cannot hold.
std::string ncx_document(const Layout& layout, std::string_view identifier,
                         const std::optional<std::string>& author);

}  // namespace epub_writer
