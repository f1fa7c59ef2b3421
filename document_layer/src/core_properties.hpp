#pragma once

#include <string>
#include <string_view>

#include "document_layer/document.hpp"

namespace document_layer {

inline constexpr std::string_view CORE_PART = "docProps/core.xml";

// The bytes of a core properties part.
std::string core_properties_xml(const CoreProperties& properties);
// [Content_Types].xml with an Override for the core properties part.
std::string with_core_content_type(std::string_view content_types);
// _rels/.rels with a relationship to the core properties part.
std::string with_core_relationship(std::string_view package_relationships);

}  // namespace document_layer
