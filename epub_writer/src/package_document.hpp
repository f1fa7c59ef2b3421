#pragma once

// The container file that points to the package document, and the package
// document itself: metadata, manifest and spine.

#include <optional>
#include <string>

#include "layout.hpp"

namespace epub_writer {

// The package folder inside the archive, and the package document in it.
inline constexpr std::string_view PACKAGE_FOLDER = "EPUB/";
inline constexpr std::string_view PACKAGE_DOCUMENT_NAME = "package.opf";

struct PackageMetadata {
  std::string identifier;             // "urn:isbn:…" or "urn:uuid:…"
  std::optional<std::string> author;  // never blank
  std::string modified;               // "YYYY-MM-DDThh:mm:ssZ"
  book_model::BookInfo info;          // checked as book_info.hpp's checked_book_info
};

// META-INF/container.xml.
std::string container_document();

// The package document: the metadata (the book information given, the
// accessibility of the book as EPUB Accessibility 1.1 describes it, and the
// cover for EPUB 2 readers), a manifest of the navigation document, the NCX,
// the stylesheets, every content document and picture, a spine of the content
// documents in reading order, right to left, a document that opens on a recto
// or a new spread placed on that side, and the EPUB 2 guide (cover, title page,
// contents, start of the text, colophon). Throws Failure (DocumentError) for a
// text XML cannot hold.
std::string package_document(const Layout& layout, const PackageMetadata& metadata);

}  // namespace epub_writer
