#include "book_model/manuscript.hpp"

#include <gtest/gtest.h>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "test_support.hpp"

using namespace book_model;

TEST(Manuscript, SplitsLinesAtEveryBreakCharacter) {
  using Lines = std::vector<std::string_view>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\vb\fc\x1c"
       "d\x1d"
       "e\x1e"
       "f",
       {"a", "b", "c", "d", "e", "f"}},
      {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
      {"\xEF\xBB\xBF# t", {"\xEF\xBB\xBF# t"}},
      {"a\x1f"
       "b",
       {"a\x1f"
        "b"}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_lines(text), lines);
  }
}

TEST(Manuscript, TrimsTheWhitespaceSet) {
  EXPECT_EQ(trim("\u3000\u3000本文\u3000 "), "本文");
  EXPECT_EQ(trim("\t\u00a0x y\u2003"), "x y");
  EXPECT_EQ(trim("\u3000\u3000"), "");
  EXPECT_EQ(trim("\ufeffx"), "\ufeffx");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");
}

TEST(Manuscript, QuotedLiteralEscapesLikeAReprOfTheText) {
  const std::pair<std::string, std::string> cases[] = {
      {"## 章", "'## 章'"},
      {"(EOF)", "'(EOF)'"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "'it\\'s \"x\"'"},
      {"a\\b", "'a\\\\b'"},
      {"\t\n\r", "'\\t\\n\\r'"},
      {"\ufeff# t", "'\\ufeff# t'"},
      {"#\u3000題", "'#\\u3000題'"},
      {"\u00a0\x7f\x01", "'\\xa0\\x7f\\x01'"},
      {"\u2028\u200b", "'\\u2028\\u200b'"},
      {"\U000F0000", "'\\U000f0000'"},
      {"かな カナ 漢字 ①", "'かな カナ 漢字 ①'"},
  };
  for (const auto& [text, literal] : cases) {
    EXPECT_EQ(quoted_literal(text), literal);
  }
}

TEST(Manuscript, InvalidUtf8FailsWithTheByteOffset) {
  test_support::TempDir dir;
  test_support::write_bytes(dir / "book.md", "# 題\n本文\xff");
  try {
    read_manuscript(dir / "book.md");
    FAIL() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "UnicodeDecodeError");
    EXPECT_EQ(failure.message(), "原稿を UTF-8 として読めません（13 バイト目の 0xff）: " +
                                     foundation::display_path(dir / "book.md"));
  }
}

TEST(Manuscript, ReadsTheEncodingItIsAskedFor) {
  test_support::TempDir dir;
  const std::filesystem::path book = dir / "本.txt";
  test_support::write_bytes(book, "# \x93\xfa\x96\x7b\r\n");  // "# 日本" in Shift_JIS
  const struct {
    const char* encoding;
    const char* name;
  } readings[] = {{"auto", "Shift_JIS"}, {"cp932", "Shift_JIS"}};
  for (const auto& reading : readings) {
    SCOPED_TRACE(reading.encoding);
    const foundation::DecodedText decoded = read_manuscript(book, reading.encoding);
    EXPECT_EQ(decoded.text, "# 日本\r\n");
    EXPECT_EQ(decoded.encoding, reading.name);
  }
  // A failure names the file after what the decoder says.
  const struct {
    const char* encoding;
    std::string_view kind;
    const char* message;
  } failures[] = {
      {"utf-8", foundation::kind::decode, "原稿を UTF-8 として読めません（3 バイト目の 0x93）"},
      {"latin1", foundation::kind::value, "文字コード「latin1」は読めません。"},
  };
  for (const auto& failing : failures) {
    SCOPED_TRACE(failing.encoding);
    try {
      (void)read_manuscript(book, failing.encoding);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), failing.kind);
      EXPECT_TRUE(failure.message().starts_with(failing.message)) << failure.message();
      EXPECT_TRUE(failure.message().ends_with(": " + foundation::display_path(book)))
          << failure.message();
    }
  }
}
