#include "gaiji.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "book_model/manuscript.hpp"
#include "foundation/text_encoding.hpp"
#include "foundation/utf8.hpp"
#include "foundation/xml_chars.hpp"

namespace book_model {

namespace utf8 = foundation::utf8;

namespace {

bool opens(char32_t c) {
  return c == U'「' || c == U'（';
}

bool closes(char32_t c) {
  return c == U'」' || c == U'）';
}

// The parts of an annotation between the "、" outside brackets: a description
// such as 「「比」の間に「矢」」 may hold its own.
std::vector<std::string_view> top_level_parts(std::string_view annotation) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t position = 0; position < annotation.size();) {
    const std::size_t at = position;
    const char32_t c = utf8::next(annotation, position);
    if (opens(c)) {
      ++depth;
    } else if (closes(c) && depth > 0) {
      --depth;
    } else if (c == U'、' && depth == 0) {
      parts.push_back(annotation.substr(start, at - start));
      start = position;
    }
  }
  parts.push_back(annotation.substr(start));
  return parts;
}

// `text` with full-width ASCII (U+FF01–U+FF5E) and the dashes typed for a
// hyphen read as ASCII: typists enter "第３水準１－８５－５６" as often as not.
std::string half_width(std::string_view text) {
  std::string out;
  for (std::size_t position = 0; position < text.size();) {
    char32_t c = utf8::next(text, position);
    if (c >= 0xFF01 && c <= 0xFF5E) {
      c -= 0xFEE0;
    } else if (c == U'−' || c == U'‐' || c == U'‑') {
      c = U'-';
    }
    utf8::append(out, c);
  }
  return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// The value of `digits` in `base` when they are between one and `most` digits
// and nothing else.
std::optional<long> number(std::string_view digits, int base, std::size_t most) {
  if (digits.empty() || digits.size() > most) {
    return std::nullopt;
  }
  long value = 0;
  for (const char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

// The code point of "U+6318" or "unicode5466": four to six hex digits.
std::optional<long> code_point_of(std::string_view part) {
  std::string_view hex;
  if (starts_with_ignoring_case(part, "u+")) {
    hex = part.substr(2);
  } else if (starts_with_ignoring_case(part, "unicode")) {
    hex = part.substr(7);
  } else {
    return std::nullopt;
  }
  if (hex.size() < 4) {
    return std::nullopt;
  }
  return number(hex, 16, 6);
}

// A character the book may hold: a Unicode scalar value that XML allows, and
// not a control character (a tab or a line break would break the line).
bool can_stand_in_text(long c) {
  return c >= 0x20 && c <= 0x10FFFF && foundation::is_xml_char(static_cast<char32_t>(c)) &&
         !(c >= 0x7F && c <= 0x9F);
}

// The plane-row-cell of "第3水準1-85-56", "第4水準2-88-74" or "1-6-84".
std::optional<std::array<int, 3>> plane_row_cell(std::string_view part) {
  for (const std::string_view level : {"第3水準", "第4水準"}) {
    if (part.starts_with(level)) {
      part.remove_prefix(level.size());
      break;
    }
  }
  std::array<int, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t dash = i + 1 < numbers.size() ? part.find('-') : part.size();
    if (dash == std::string_view::npos) {
      return std::nullopt;
    }
    const std::optional<long> value = number(part.substr(0, dash), 10, 2);
    if (!value) {
      return std::nullopt;
    }
    numbers[i] = static_cast<int>(*value);
    part.remove_prefix(std::min(dash + 1, part.size()));
  }
  return numbers;
}

}  // namespace

std::optional<std::string> gaiji_character(std::string_view annotation) {
  const std::vector<std::string_view> parts = top_level_parts(annotation);
  std::vector<std::array<int, 3>> cells;
  // The first part describes the character; what names it follows.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string part = half_width(trim(parts[i]));
    if (const std::optional<long> code_point = code_point_of(part)) {
      if (can_stand_in_text(*code_point)) {
        std::string character;
        utf8::append(character, static_cast<char32_t>(*code_point));
        return character;
      }
    } else if (const std::optional<std::array<int, 3>> cell = plane_row_cell(part)) {
      cells.push_back(*cell);
    }
  }
  for (const auto& [plane, row, cell] : cells) {
    if (std::optional<std::string> character = foundation::jis_x0213_character(plane, row, cell)) {
      return character;
    }
  }
  return std::nullopt;
}

std::string gaiji_description(std::string_view annotation) {
  const std::string_view description = trim(top_level_parts(annotation).front());
  // 「…」 is the whole description when the bracket that opens it closes last.
  if (description.starts_with("「") && description.ends_with("」")) {
    int depth = 0;
    std::size_t position = 0;
    while (position < description.size()) {
      const char32_t c = utf8::next(description, position);
      depth += opens(c) ? 1 : closes(c) ? -1 : 0;
      if (depth == 0) {
        break;
      }
    }
    if (position == description.size()) {
      const std::size_t bracket = std::string_view("「").size();
      return std::string(trim(description.substr(bracket, description.size() - 2 * bracket)));
    }
  }
  return std::string(description);
}

}  // namespace book_model
