#include "foundation/utf8.hpp"

namespace foundation::utf8 {

namespace {

bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid sequence starting at `position`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view text, std::size_t position) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
  const std::size_t available = text.size() - position;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;   // bounds of the second byte exclude overlong forms,
  unsigned char high = 0xBF;  // surrogates and values above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return 0;
  }
  if (available < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::size_t sequence_length(std::string_view text, std::size_t position) noexcept {
  return valid_sequence_length(text, position);
}

std::optional<std::size_t> first_invalid_byte(std::string_view text) noexcept {
  std::size_t position = 0;
  while (position < text.size()) {
    // Long ASCII stretches are the common case in markup and cost one test a byte.
    if (static_cast<unsigned char>(text[position]) < 0x80) {
      ++position;
      continue;
    }
    const std::size_t length = valid_sequence_length(text, position);
    if (length == 0) {
      return position;
    }
    position += length;
  }
  return std::nullopt;
}

std::optional<std::size_t> PieceChecker::feed(std::string_view piece) {
  std::string joined;
  std::string_view text = piece;
  if (!unfinished_.empty()) {
    joined = unfinished_ + std::string(piece);
    text = joined;
  }
  // Hold back a last sequence the piece cuts short; anything else is checked now.
  std::size_t cut = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (is_continuation(byte)) {
      continue;
    }
    const std::size_t wanted = byte >= 0xC2 && byte <= 0xDF   ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 1;
    if (wanted > back) {
      cut = text.size() - back;
    }
    break;
  }
  if (const auto invalid = first_invalid_byte(text.substr(0, cut))) {
    return offset_ + *invalid;
  }
  offset_ += cut;
  unfinished_ = std::string(text.substr(cut));
  return std::nullopt;
}

std::optional<std::size_t> PieceChecker::finish() const {
  return unfinished_.empty() ? std::nullopt : std::optional<std::size_t>(offset_);
}

char32_t next(std::string_view text, std::size_t& position) noexcept {
  const auto lead = static_cast<unsigned char>(text[position]);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[position + i]) & 0x3F);
  }
  position += length;
  return value;
}

char32_t previous(std::string_view text, std::size_t& end) noexcept {
  std::size_t start = end - 1;
  while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  std::size_t position = start;
  const char32_t value = next(text, position);
  end = start;
  return value;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t length(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char c : text) {
    count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  }
  return count;
}

bool is_whitespace(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace foundation::utf8
