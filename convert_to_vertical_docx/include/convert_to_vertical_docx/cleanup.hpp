#pragma once

#include <filesystem>

#include "document_layer/relationships.hpp"

namespace convert_to_vertical_docx {

inline constexpr auto RELS_NS = document_layer::RELS_NS;

// Rewrites the package at `file_path` without the main document's media
// relationships it no longer refers to (r:embed, r:id), and without every
// entry under word/media/ that no remaining relationship of any part targets
// (a picture in the template's header or footer stays), nor its Override in
// [Content_Types].xml (see document_layer::plan_media_cleanup). Other entries
// keep their order, headers and bytes. The new package is written to
// `file_path` + ".tmp" and renamed over the original.
// Throws Failure; before the temporary file is written the package is untouched.
void cleanup_docx(const std::filesystem::path& file_path);

}  // namespace convert_to_vertical_docx
