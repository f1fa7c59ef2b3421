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

// A character no book can hold is named with its line, counted as the
// readers count lines, and the place it stands, however long the line.
TEST(Manuscript, AnUnwritableCharacterIsNamedByItsLine) {
  const std::string long_line = std::string(100, 'a') + "\x01" + std::string(100, 'b');
  const struct {
    std::string text;
    std::string message;  // empty: the text is written as it is
  } cases[] = {
      {"# 題\n本文\tタブ\n", ""},
      {"# 題\n\n制御\x01文字\n",
       "原稿の 3 行目に、本に書けない文字（制御文字 U+0001）があります: "
       "'制御\\x01文字'"},
      {"# 題\r\n本文\r\n\x1f\r\n",
       "原稿の 3 行目に、本に書けない文字（制御文字 U+001F）があります: "
       "'\\x1f'"},
      // A vertical tab and a form feed break lines: the NUL is on the third.
      {std::string("# 題\v本文\f前\0後", 20),
       "原稿の 3 行目に、本に書けない文字（制御文字 U+0000）があります: "
       "'前\\x00後'"},
      {"# 題\n\xEF\xBF\xBE\n",
       "原稿の 2 行目に、本に書けない文字（文字 U+FFFE）があります: "
       "'\\ufffe'"},
      {"# 題\n" + long_line + "\n",
       "原稿の 2 行目に、本に書けない文字（制御文字 U+0001）があります: '…" + std::string(20, 'a') +
           "\\x01" + std::string(20, 'b') + "…'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.message.empty()) {
      EXPECT_NO_THROW(check_writable_lines(c.text));
      continue;
    }
    try {
      check_writable_lines(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), "DocumentError");
      EXPECT_EQ(failure.message(), c.message);
    }
  }
}

TEST(Manuscript, AnUnwritableCharacterInAFieldIsNamedByTheField) {
  EXPECT_NO_THROW(check_writable_field("港 太郎\t", "著者名（--author）"));
  EXPECT_NO_THROW(check_writable_field("\xff\x01", "著者名（--author）"));  // its writer says
  try {
    check_writable_field("港\x02太郎", "著者名（--author）");
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "ValueError");
    EXPECT_EQ(failure.message(),
              "著者名（--author）に、本に書けない文字（制御文字 U+0002）があります。"
              "その文字を消してください。");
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

// Notes on lines join the book's warnings by their line, after those of the
// whole book and of the same line.
TEST(Manuscript, LineNotesJoinTheWarningsInLineOrder) {
  Book book;
  book.warnings = {{0, "本全体"}, {2, "二行目"}, {5, "五行目"}};
  add_line_warnings(book, {{2, "二行目の文字コード"}, {3, "三行目の文字コード"}, {9, "九行目"}});
  EXPECT_EQ(book.warnings, (std::vector<Warning>{{0, "本全体"},
                                                 {2, "二行目"},
                                                 {2, "二行目の文字コード"},
                                                 {3, "三行目の文字コード"},
                                                 {5, "五行目"},
                                                 {9, "九行目"}}));
}
