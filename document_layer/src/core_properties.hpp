#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document_layer/document.hpp"

namespace document_layer {

inline constexpr std::string_view CORE_PART = "docProps/core.xml";
inline constexpr std::string_view APP_PART = "docProps/app.xml";

// The bytes of a core properties part.
std::string core_properties_xml(const CoreProperties& properties);
// The extended properties (docProps/app.xml) without what they say of the
// template alone (its name, titles of parts, editing time, page and word
// counts); nothing when they say none of it. Throws Failure (DocumentError)
// when the part is not well-formed.
std::optional<std::string> without_template_description(std::string_view app_properties);

// [Content_Types].xml with an Override for the core properties part.
std::string with_core_content_type(std::string_view content_types);
// _rels/.rels with a relationship to the core properties part.
std::string with_core_relationship(std::string_view package_relationships);

}  // namespace document_layer
