#pragma once

#include <filesystem>

#include "document_layer/relationships.hpp"

namespace convert_to_vertical_docx {

inline constexpr auto RELS_NS = document_layer::RELS_NS;

// Rewrites the package at `file_path` without the main document's media
// relationships it no longer refers to (r:embed, r:id), and without every
// entry under word/media/ but the targets of the media relationships that stay. The
// new package is written to `file_path` + ".tmp" and renamed over the original.
// Throws Failure; before the temporary file is written the package is untouched.
void cleanup_docx(const std::filesystem::path& file_path);

}  // namespace convert_to_vertical_docx
