#pragma once

#include <string_view>

namespace document_layer {

// Namespace of the package's content types part, [Content_Types].xml.
inline constexpr std::string_view CONTENT_TYPES_NS =
    "http://schemas.openxmlformats.org/package/2006/content-types";

}  // namespace document_layer
