#include "metadata.hpp"

#include <cstdio>

#include "foundation/failure.hpp"
#include "sha1.hpp"

namespace epub_writer {

namespace kind = foundation::kind;
using foundation::Failure;

namespace {

// This converter's name space for book identifiers: a random (version 4) UUID
// chosen once, so that our names never meet another program's.
constexpr Uuid BOOK_NAME_SPACE{0x70, 0xe1, 0xa2, 0x53, 0xbc, 0xf1, 0x4f, 0x26,
                               0x87, 0x50, 0x27, 0x9d, 0x0f, 0xf1, 0x4a, 0xfa};

}  // namespace

std::string name_based_uuid(const Uuid& name_space, std::string_view name) {
  std::string input(name_space.begin(), name_space.end());
  input.append(name);
  Sha1Digest digest = sha1(input);
  // RFC 4122 §4.3: the version in the high nibble of octet 6, the variant in
  // the two high bits of octet 8.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string text;
  text.reserve(36);
  constexpr char HEX[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    text += HEX[digest[i] >> 4];
    text += HEX[digest[i] & 0x0F];
  }
  return text;
}

std::string book_identifier(std::string_view title, const std::optional<std::string>& subtitle,
                            const std::optional<std::string>& author) {
  // The texts are XML text, which never holds U+0000, and an author is never
  // blank: the separators keep ("ab", "c") and ("a", "bc") apart, and a
  // subtitle (after two of them) apart from an author. A book without a
  // subtitle keeps the identifier it had before subtitles counted.
  std::string name(title);
  if (author) {
    name += '\0';
    name += *author;
  }
  if (subtitle) {
    name += std::string_view("\0\0", 2);
    name += *subtitle;
  }
  return "urn:uuid:" + name_based_uuid(BOOK_NAME_SPACE, name);
}

std::string utc_timestamp(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  const int year = static_cast<int>(date.year());
  if (year < 1 || year > 9999) {
    throw Failure(kind::runtime, "更新日時が書ける範囲（西暦 1〜9999 年）にありません: 西暦 " +
                                     std::to_string(year) + " 年");
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace epub_writer
