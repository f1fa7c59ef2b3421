#include "foundation/utf8.hpp"

#include <gtest/gtest.h>

namespace utf8 = foundation::utf8;

TEST(Utf8, FirstInvalidByteFollowsStrictDecoding) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"ascii", "abc", std::nullopt},
      {"kana and kanji", "かな漢字", std::nullopt},
      {"four-byte", "\xF0\x9F\x98\x80", std::nullopt},
      {"lone continuation", "ab\x80", 2},
      {"overlong slash", "\xC0\xAF", 0},
      {"overlong three-byte", "a\xE0\x80\xAF", 1},
      {"surrogate U+D800", "x\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"truncated at end", "あ\xE3\x81", 3},
      {"Latin-1 byte", "caf\xE9", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8::first_invalid_byte(c.text), c.expected);
  }
}

TEST(Utf8, DecodesForwardAndBackward) {
  const std::string text = "a\xC2\x85あ\xF0\x9F\x98\x80";
  std::size_t position = 0;
  EXPECT_EQ(utf8::next(text, position), U'a');
  EXPECT_EQ(utf8::next(text, position), U'\u0085');
  EXPECT_EQ(utf8::next(text, position), U'あ');
  EXPECT_EQ(utf8::next(text, position), U'\U0001F600');
  EXPECT_EQ(position, text.size());
  std::size_t end = text.size();
  EXPECT_EQ(utf8::previous(text, end), U'\U0001F600');
  EXPECT_EQ(utf8::previous(text, end), U'あ');
  EXPECT_EQ(utf8::length(text), 4u);
  std::string encoded;
  for (char32_t c : {U'a', U'\u0085', U'あ', U'\U0001F600'}) {
    utf8::append(encoded, c);
  }
  EXPECT_EQ(encoded, text);
}

TEST(Utf8, WhitespaceSetIncludesIdeographicSpaceButNotByteOrderMark) {
  for (char32_t c : {U'\t', U'\r', U'\x1c', U'\x1f', U' ', U'\u0085', U'\u00a0', U'\u1680',
                     U'\u2000', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(utf8::is_whitespace(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\x1b', U'\u200b', U'\ufeff', U'\u180e', U'あ'}) {
    EXPECT_FALSE(utf8::is_whitespace(c)) << static_cast<unsigned>(c);
  }
}

TEST(Utf8, PieceCheckerAgreesWithTheWholeTextAtEverySplit) {
  const std::string texts[] = {
      "縦書き😀あ",
      "ab\x80"
      "cd",
      "\xC0\xAF",
      "a\xE0\x80\xAF",
      "x\xED\xA0\x80",
      "あ\xE3\x81",
      "caf\xE9 au lait",
      "\xF0\x9F\x98",
      "漢\xE3\x41字",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::optional<std::size_t> whole = utf8::first_invalid_byte(text);
    // Two pieces split at every position, and one byte at a time.
    for (std::size_t split = 0; split <= text.size(); ++split) {
      utf8::PieceChecker checker;
      std::optional<std::size_t> found = checker.feed(std::string_view(text).substr(0, split));
      if (!found) {
        found = checker.feed(std::string_view(text).substr(split));
      }
      EXPECT_EQ(found ? found : checker.finish(), whole) << "split at " << split;
    }
    utf8::PieceChecker bytewise;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < text.size() && !found; ++i) {
      found = bytewise.feed(std::string_view(text).substr(i, 1));
    }
    EXPECT_EQ(found ? found : bytewise.finish(), whole);
  }
}
