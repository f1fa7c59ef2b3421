#pragma once

namespace foundation {

// True for the characters XML 1.0 can hold (its Char production): a part with
// any other, even written as a character reference, is not well-formed.
constexpr bool is_xml_char(char32_t c) noexcept {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace foundation
