// The computed pieces: name-based identifiers, timestamps and escaped text.

#include <gtest/gtest.h>

#include "foundation/failure.hpp"
#include "markup.hpp"
#include "metadata.hpp"
#include "sha1.hpp"

using namespace epub_writer;
using std::chrono::sys_days;
using namespace std::chrono_literals;

namespace {

// The name spaces RFC 4122 defines in its appendix C.
constexpr Uuid DNS{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr Uuid URL{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

TEST(Sha1, MatchesTheStandardsTestVectors) {
  struct Case {
    std::string data;
    std::string hex;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 20));
    std::string hex;
    for (const unsigned char byte : sha1(c.data)) {
      constexpr char DIGITS[] = "0123456789abcdef";
      hex += DIGITS[byte >> 4];
      hex += DIGITS[byte & 0x0F];
    }
    EXPECT_EQ(hex, c.hex);
  }
}

TEST(NameBasedUuid, MatchesOtherImplementations) {
  struct Case {
    Uuid name_space;
    std::string name;
    std::string uuid;
  };
  // The values Python's uuid.uuid5 gives.
  const Case cases[] = {
      {DNS, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {URL, "縦書き", "8fd59465-d66b-550b-aae0-bcea6dbe6559"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_based_uuid(c.name_space, c.name), c.uuid);
  }
}

TEST(BookIdentifier, KeepsTitleSubtitleAndAuthorApart) {
  const std::optional<std::string> none;
  EXPECT_EQ(book_identifier("題", none, "著者"), book_identifier("題", none, "著者"));
  EXPECT_NE(book_identifier("ab", none, "c"), book_identifier("a", none, "bc"));
  EXPECT_NE(book_identifier("題", none, none), book_identifier("題", none, ""));
  // Two volumes of one title by one author differ by their subtitles, and a
  // subtitle never passes for an author.
  EXPECT_NE(book_identifier("題", "上巻", "著者"), book_identifier("題", "下巻", "著者"));
  EXPECT_NE(book_identifier("題", "上巻", "著者"), book_identifier("題", none, "著者"));
  EXPECT_NE(book_identifier("題", "著者", none), book_identifier("題", none, "著者"));
  EXPECT_TRUE(book_identifier("題", none, none).starts_with("urn:uuid:"));
}

TEST(UtcTimestamp, WritesSecondsInUtc) {
  struct Case {
    std::chrono::sys_seconds time;
    const char* text;
  };
  const Case cases[] = {
      {std::chrono::sys_seconds{0s}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / 2 / 29} + 13h + 5min + 9s, "2024-02-29T13:05:09Z"},
      {sys_days{1969y / 12 / 31} + 23h + 59min + 59s, "1969-12-31T23:59:59Z"},
      {sys_days{9999y / 12 / 31} + 23h + 59min + 59s, "9999-12-31T23:59:59Z"},
      {sys_days{1y / 1 / 1}, "0001-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utc_timestamp(c.time), c.text);
  }
}

TEST(UtcTimestamp, RefusesYearsTheFormCannotShow) {
  for (const std::chrono::sys_seconds time : {std::chrono::sys_seconds{sys_days{10000y / 1 / 1}},
                                              std::chrono::sys_seconds{sys_days{0y / 12 / 31}}}) {
    try {
      utc_timestamp(time);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), "RuntimeError");
    }
  }
}

TEST(Escaped, EscapesMarkupAndRefusesWhatXmlCannotHold) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // empty: refused, naming `refused`
    std::string refused;
  };
  const Case cases[] = {
      {"plain Japanese", "縦書き　本文", "縦書き　本文", ""},
      {"markup characters", "<a href=\"x\">&'</a>]]>",
       "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;]]&gt;", ""},
      {"tab and line feed kept, carriage return as a reference", "a\tb\nc\rd", "a\tb\nc&#13;d", ""},
      {"characters beyond the BMP", "𠮷野家", "𠮷野家", ""},
      {"NUL", std::string("a\0b", 3), "", "U+0000"},
      {"control character", "a\x01z", "", "U+0001"},
      {"form feed", "a\fb", "", "U+000C"},
      {"U+FFFE", "a\xEF\xBF\xBE", "", "U+FFFE"},
      {"U+FFFF", "\xEF\xBF\xBF", "", "U+FFFF"},
      {"invalid UTF-8", "a\xC3", "", "UTF-8"},
      {"a surrogate written in UTF-8", "\xED\xA0\x80", "", "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused.empty()) {
      EXPECT_EQ(escaped(c.text), c.expected);
      continue;
    }
    try {
      escaped(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), "DocumentError");
      EXPECT_NE(failure.message().find(c.refused), std::string::npos) << failure.message();
    }
  }
}

}  // namespace
