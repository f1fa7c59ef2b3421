#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace foundation::utf8 {

// Byte offset of the first sequence that strict UTF-8 rejects (overlong forms,
// surrogates, values above U+10FFFF, truncated sequences), or nullopt.
std::optional<std::size_t> first_invalid_byte(std::string_view text) noexcept;

// first_invalid_byte for a text that arrives in pieces: the same answer, with
// offsets counted from the start of the whole text.
class PieceChecker {
 public:
  // Checks the next piece; the offset of the first invalid byte once one is seen.
  std::optional<std::size_t> feed(std::string_view piece);
  // The end of the text: a sequence left unfinished is invalid.
  std::optional<std::size_t> finish() const;

 private:
  std::string unfinished_;  // at most three bytes of a sequence cut by a piece's end
  std::size_t offset_ = 0;  // where unfinished_ (or the next piece) starts in the whole
};

// Length in bytes of the valid sequence at `position`, or 0 when it is invalid.
std::size_t sequence_length(std::string_view text, std::size_t position) noexcept;

// Decodes the code point at `position` of valid UTF-8 and moves past it.
char32_t next(std::string_view text, std::size_t& position) noexcept;
// Decodes the code point that ends at `end` of valid UTF-8 and moves before it.
char32_t previous(std::string_view text, std::size_t& end) noexcept;

void append(std::string& out, char32_t code_point);

// Number of code points of valid UTF-8.
std::size_t length(std::string_view text) noexcept;

// Whitespace for trimming: U+0009–U+000D, U+001C–U+001F, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_whitespace(char32_t c) noexcept;

}  // namespace foundation::utf8
