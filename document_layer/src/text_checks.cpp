#include "text_checks.hpp"

#include <cstdio>
#include <string>

#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"
#include "foundation/xml_chars.hpp"

namespace document_layer {

using foundation::Failure;
using foundation::is_xml_char;
namespace kind = foundation::kind;
namespace utf8 = foundation::utf8;

namespace {

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace

void check_xml_text(std::string_view text) {
  if (const auto offset = utf8::first_invalid_byte(text)) {
    throw Failure(kind::document, "テキストが UTF-8 として正しくありません（" +
                                      std::to_string(*offset + 1) + " バイト目）");
  }
  for (std::size_t position = 0; position < text.size();) {
    const char32_t c = utf8::next(text, position);
    if (!is_xml_char(c)) {
      throw Failure(kind::document,
                    "Word 文書に書けない文字が含まれています: " + code_point_name(c));
    }
  }
}

bool starts_or_ends_with_blank(std::string_view text) noexcept {
  if (text.empty()) {
    return false;
  }
  std::size_t start = 0;
  std::size_t end = text.size();
  return utf8::is_whitespace(utf8::next(text, start)) ||
         utf8::is_whitespace(utf8::previous(text, end));
}

}  // namespace document_layer
