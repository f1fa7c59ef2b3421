#pragma once

// Inline pictures: the DrawingML a paragraph holds, the page area they must fit,
// and the package entries (media part, content type, relationship) they need.

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document_layer/document.hpp"

namespace document_layer {

inline constexpr std::string_view MAIN_RELATIONSHIPS_PART = "word/_rels/document.xml.rels";

// A picture stored in the package once, whatever number of times it is placed.
struct MediaPart {
  std::string name;             // such as "word/media/image1.png"
  std::string relationship_id;  // of the main part's relationship to it
  std::string content_type;
  std::string bytes;
};

// The text area inside the section properties' page size and margins. Throws
// Failure (DocumentError) when they are missing, unreadable or leave no room.
TextArea section_text_area(const xmlNode* section);

// The ids of the relationships in a relationships part.
std::unordered_set<std::string> relationship_ids(std::string_view relationships,
                                                 const std::string& part_name);

// Appends to `run` a w:drawing holding the picture related as `relationship_id`,
// drawing `drawing_id` (unique in the document), named `name`.
void append_inline_drawing(xmlNode* run, const InlinePicture& picture,
                           const std::string& relationship_id, unsigned drawing_id,
                           const std::string& name);

// The highest wp:docPr id under `node`, or 0.
unsigned highest_drawing_id(const xmlNode* node);

// [Content_Types].xml giving every part its content type: by the Default of
// its extension when that already says it, by a new Default when the
// extension has none, else by an Override. With `relationships_default`, a
// Default for "rels" is made sure of too. Nothing when the part already says
// all of it.
std::optional<std::string> with_media_content_types(std::string_view content_types,
                                                    const std::vector<MediaPart>& parts,
                                                    bool relationships_default);

// The main part's relationships (or, without any, a new part) with an image
// relationship to each part.
std::string with_image_relationships(std::optional<std::string_view> relationships,
                                     const std::vector<MediaPart>& parts);

}  // namespace document_layer
