#pragma once

#include <string_view>

namespace document_layer {

// Throws Failure (DocumentError) when `text` is not valid UTF-8 or holds a
// character outside XML 1.0's Char production, naming it as U+XXXX: libxml2
// would write such a character as a reference that makes the part unreadable.
void check_xml_text(std::string_view text);

// True when the first or last character is whitespace, which WordprocessingML
// keeps only under xml:space="preserve".
bool starts_or_ends_with_blank(std::string_view text) noexcept;

}  // namespace document_layer
