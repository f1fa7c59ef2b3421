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
  std::string identifier;             // "urn:uuid:…"
  std::optional<std::string> author;  // never blank
  std::string modified;               // "YYYY-MM-DDThh:mm:ssZ"
};

// META-INF/container.xml.
std::string container_document();

// The package document: the metadata, a manifest of the navigation document,
// the NCX, the stylesheets, every content document and picture, and a spine of
// the content documents in reading order, right to left, a document that opens
// on a recto or a new spread placed on that side. Throws Failure
// (DocumentError) for a text XML cannot hold.
std::string package_document(const Layout& layout, const PackageMetadata& metadata);

}  // namespace epub_writer
