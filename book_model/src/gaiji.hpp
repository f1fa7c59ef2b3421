#pragma once

// Characters outside JIS X 0208 in the Aozora Bunko format: `※［＃…］`, whose
// annotation describes the character and, where it can, names it by a
// Unicode code point or by a plane-row-cell of JIS X 0213.

#include <optional>
#include <string>
#include <string_view>

namespace book_model {

// The character an annotation names, in UTF-8: `annotation` is the valid
// UTF-8 between "［＃" and "］", as 「口＋世」、unicode5466 or
// 「木＋吶のつくり」、第3水準1-85-56. A code point (U+XXXX, unicodeXXXX) wins over
// a plane-row-cell (第3水準1-85-56, 第4水準2-88-74, or 1-6-84 alone); full-width
// digits and letters read as half-width. Nothing when the annotation names no
// character, or one that is not a character an XML document can hold.
std::optional<std::string> gaiji_character(std::string_view annotation);

// What the annotation says of the character, to stand for it when it cannot
// be named: the text of 「…」 when that is the whole description, else the
// text before the first "、" outside brackets (both trimmed).
std::string gaiji_description(std::string_view annotation);

}  // namespace book_model
