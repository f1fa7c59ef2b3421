#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_layer/document.hpp"

namespace document_layer {

inline constexpr std::string_view CORE_PART = "docProps/core.xml";
inline constexpr std::string_view APP_PART = "docProps/app.xml";
// Where the custom properties go when the template has none.
inline constexpr std::string_view CUSTOM_PART = "docProps/custom.xml";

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

// The name of the part the package's custom-properties relationship targets,
// if _rels/.rels has one. Throws Failure (DocumentError) when the part is not
// well-formed.
std::optional<std::string> custom_properties_part(std::string_view package_relationships);
// The bytes of a custom properties part holding `properties`, after those of
// `template_part` (the template's own part, if any) whose names differ from
// theirs without regard to ASCII case. Throws Failure (DocumentError) when a
// text holds a character XML cannot or `template_part` is not well-formed.
std::string custom_properties_xml(const std::vector<CustomProperty>& properties,
                                  std::optional<std::string_view> template_part);
// [Content_Types].xml with an Override giving `part_name` the custom
// properties' content type, unless an Override names that part already.
std::string with_custom_content_type(std::string_view content_types, std::string_view part_name);
// _rels/.rels with a relationship to the custom properties part `part_name`.
std::string with_custom_relationship(std::string_view package_relationships,
                                     std::string_view part_name);

}  // namespace document_layer
