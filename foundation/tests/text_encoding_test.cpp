// Manuscripts read from the encodings authors save in, never guessed character
// by character, and JIS X 0213 characters by their plane-row-cell.

#include "foundation/text_encoding.hpp"

#include <gtest/gtest.h>

#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"

namespace {

using foundation::decode_text;
using foundation::DecodedText;
using foundation::Failure;
namespace kind = foundation::kind;

// "# 日本\n本文です。\n" as each encoding holds it.
const std::string TEXT = "# 日本\n本文です。\n";
const std::string SHIFT_JIS = "# \x93\xfa\x96\x7b\n\x96\x7b\x95\xb6\x82\xc5\x82\xb7\x81\x42\n";
const std::string EUC_JP = "# \xc6\xfc\xcb\xdc\n\xcb\xdc\xca\xb8\xa4\xc7\xa4\xb9\xa1\xa3\n";
const std::string UTF16LE_TEXT = std::string(
    "\x23\x00\x20\x00\xe5\x65\x2c\x67\x0a\x00\x2c\x67\x87\x65\x67\x30\x59\x30\x02\x30\x0a\x00", 22);
const std::string UTF16BE_TEXT = std::string(
    "\x00\x23\x00\x20\x65\xe5\x67\x2c\x00\x0a\x67\x2c\x65\x87\x30\x67\x30\x59\x30\x02\x00\x0a", 22);
const std::string UTF8_BOM = "\xef\xbb\xbf";
const std::string LE_BOM = "\xff\xfe";
const std::string BE_BOM = "\xfe\xff";
// Reads in no Japanese encoding: 0xe9 leads a pair that a space cannot end.
const std::string LATIN1 = "# caf\xe9 cr\xe8me\n";

// The failure `decode_text(bytes, encoding)` throws, or one of kind "none".
Failure failure_of(std::string_view bytes, std::string_view encoding) {
  try {
    (void)decode_text(bytes, encoding);
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure("none", "");
}

TEST(DecodeText, AutoReadsEachEncodingIntoTheSameText) {
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
  } cases[] = {
      {"UTF-8", TEXT, "UTF-8"},
      {"UTF-8 behind a mark", UTF8_BOM + TEXT, "UTF-8"},
      {"UTF-16LE behind a mark", LE_BOM + UTF16LE_TEXT, "UTF-16"},
      {"UTF-16BE behind a mark", BE_BOM + UTF16BE_TEXT, "UTF-16"},
      {"Shift_JIS", SHIFT_JIS, "Shift_JIS"},
      {"EUC-JP", EUC_JP, "EUC-JP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText decoded = decode_text(c.bytes);
    EXPECT_EQ(decoded.text, TEXT);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_TRUE(decoded.notes.empty());
  }
}

// "ここは別の文字コードで書いた段落です。" in EUC-JP, in Shift_JIS, and the
// same in UTF-8 bytes.
const std::string EUC_JP_PARAGRAPH =
    "\xa4\xb3\xa4\xb3\xa4\xcf\xca\xcc\xa4\xce\xca\xb8\xbb\xfa\xa5\xb3\xa1\xbc\xa5\xc9"
    "\xa4\xc7\xbd\xf1\xa4\xa4\xa4\xbf\xc3\xca\xcd\xee\xa4\xc7\xa4\xb9\xa1\xa3";
const std::string SHIFT_JIS_PARAGRAPH =
    "\x82\xb1\x82\xb1\x82\xcd\x95\xca\x82\xcc\x95\xb6\x8e\x9a\x83\x52\x81\x5b\x83\x68"
    "\x82\xc5\x8f\x91\x82\xa2\x82\xbd\x92\x69\x97\x8e\x82\xc5\x82\xb7\x81\x42";
const std::string SAVED_AS_EUC_JP =
    "この行は EUC-JP で保存されているようです（ほかの行は Shift_JIS "
    "として読みました）。このままでは"
    "文字化けするので、原稿全体を一つの文字コード（UTF-8 がお勧めです）で保存し直してください。";
const std::string REPLACED =
    "この行に置き換え文字「\uFFFD」（U+FFFD）があります。原稿がこのファイルになる前に、元の文字が"
    "失われています。正しい文字に書き直してください。";

// A line that may not read as written is named, whatever else the text holds;
// the text itself is read as before.
TEST(DecodeText, NamesTheLinesThatMayBeGarbled) {
  using Notes = std::vector<foundation::LineNote>;
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;  // named, or "auto"
    Notes notes;
  } cases[] = {
      {"an EUC-JP paragraph in Shift_JIS",
       SHIFT_JIS + "\r\n" + EUC_JP_PARAGRAPH + "\r\n",
       "auto",
       {{4, SAVED_AS_EUC_JP}}},
      {"the same, Shift_JIS named", SHIFT_JIS + EUC_JP_PARAGRAPH, "sjis", {{3, SAVED_AS_EUC_JP}}},
      {"a UTF-8 line in Shift_JIS",
       SHIFT_JIS + "\xe3\x82\xa2\xe3\x82\xa4\xe3\x82\xb9\n",  // アイス
       "auto",
       {{3,
         "この行は UTF-8 で保存されているようです（ほかの行は Shift_JIS として読みました）。この"
         "ままでは文字化けするので、原稿全体を一つの文字コード（UTF-8 がお勧めです）で保存し直"
         "してください。"}}},
      {"an EUC-JP paragraph read as EUC-JP", EUC_JP + EUC_JP_PARAGRAPH + "\n", "auto", {}},
      {"half-width katakana of Shift_JIS's own", SHIFT_JIS + "\xb1\xb2\xb3\xb4\n", "auto", {}},
      {"an editor's own character",
       SHIFT_JIS + "\xf0\x40\n",
       "auto",
       {{3,
         "この行に Shift_JIS の外字（利用者が定義した文字 U+E000）があり、本を読む端末では"
         "表示されません。ふつうの文字に書き直してください。"}}},
      {"a replacement character in UTF-8, after a line separator",
       "# 日本\r\n本文\u2028\uFFFD。\n",
       "auto",
       {{3, REPLACED}}},
      {"a replacement character in UTF-8 named", "\uFFFD\n", "utf-8", {{1, REPLACED}}},
      {"a replacement character in UTF-16",
       LE_BOM + std::string("\x0a\x00\xfd\xff", 4),
       "auto",
       {{2, REPLACED}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText decoded = decode_text(c.bytes, c.encoding);
    EXPECT_EQ(decoded.notes, c.notes);
  }
}

TEST(DecodeText, NamesTwentyGarbledLinesAndCountsTheRest) {
  std::string bytes = SHIFT_JIS;
  for (int i = 0; i < 25; ++i) {
    bytes += EUC_JP_PARAGRAPH + "\n";
  }
  const DecodedText decoded = decode_text(bytes);
  ASSERT_EQ(decoded.notes.size(), 21u);
  EXPECT_EQ(decoded.notes[0], (foundation::LineNote{3, SAVED_AS_EUC_JP}));
  EXPECT_EQ(decoded.notes[19].line, 22u);
  EXPECT_EQ(decoded.notes[20],
            (foundation::LineNote{27,
                                  "ほかにも 5 行、文字化けしているおそれのある行があります（この"
                                  "行が最後です）。"}));
}

TEST(DecodeText, NamedEncodingsReadAsNamedInAnyCase) {
  const struct {
    const char* encoding;
    std::string bytes;
    std::string text;
    const char* name;
  } cases[] = {
      {"utf-8", TEXT, TEXT, "UTF-8"},
      {"UTF-8", UTF8_BOM + TEXT, UTF8_BOM + TEXT, "UTF-8"},  // the mark is text as named
      {"shift_jis", SHIFT_JIS, TEXT, "Shift_JIS"},
      {"SJIS", SHIFT_JIS, TEXT, "Shift_JIS"},
      {"cp932", SHIFT_JIS, TEXT, "Shift_JIS"},
      {"Windows-31J", SHIFT_JIS, TEXT, "Shift_JIS"},
      // Code page 932: 0x5C is the backslash and 0x7E the tilde, not ¥ and ‾,
      // and NEC's ① is there.
      {"shift_jis", "\x5c\x7e\xb1\x87\x40\n", "\\~ｱ①\n", "Shift_JIS"},
      {"EUC-JP", EUC_JP, TEXT, "EUC-JP"},
      {"utf-16", LE_BOM + UTF16LE_TEXT, TEXT, "UTF-16"},
      {"utf-16", BE_BOM + UTF16BE_TEXT, TEXT, "UTF-16"},
      {"utf-16le", UTF16LE_TEXT, TEXT, "UTF-16"},
      {"utf-16le", LE_BOM + UTF16LE_TEXT, TEXT, "UTF-16"},
      {"UTF-16BE", UTF16BE_TEXT, TEXT, "UTF-16"},
      {"utf-16be", BE_BOM + UTF16BE_TEXT, TEXT, "UTF-16"},
      {"auto", "", "", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.text);
    const DecodedText decoded = decode_text(c.bytes, c.encoding);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.encoding, c.name);
  }
}

TEST(DecodeText, RefusesBytesThatDoNotReadAsNamedAndSaysWhere) {
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::string message;
  } cases[] = {
      // The manuscript reader's words for UTF-8 since before other encodings.
      {"Latin-1 as UTF-8", LATIN1, "utf-8", "原稿を UTF-8 として読めません（6 バイト目の 0xe9）"},
      {"Latin-1 as Shift_JIS", LATIN1, "shift_jis",
       "原稿を Shift_JIS として読めません（6 バイト目の 0xe9）"},
      {"Latin-1 as EUC-JP", LATIN1, "euc-jp",
       "原稿を EUC-JP として読めません（6 バイト目の 0xe9）"},
      {"a lead byte cut off at the end", "# \x93", "sjis",
       "原稿を Shift_JIS として読めません（3 バイト目の 0x93）"},
      {"an odd byte after UTF-16", LE_BOM + UTF16LE_TEXT + "x", "utf-16",
       "原稿を UTF-16 として読めません（25 バイト目の 0x78）"},
      {"a lone surrogate", std::string("#\0\x00\xd8", 4), "utf-16le",
       "原稿を UTF-16LE として読めません（3 バイト目の 0x00）"},
      {"UTF-16 without a mark", UTF16LE_TEXT, "utf-16",
       "原稿を UTF-16 として読めません（先頭にバイト順マークがありません。utf-16le か utf-16be "
       "を指定してください）"},
      {"invalid UTF-8 behind its mark", UTF8_BOM + "# \x93\n", "auto",
       "原稿を UTF-8 として読めません（6 バイト目の 0x93）"},
      {"invalid UTF-16 behind its mark", BE_BOM + std::string("\xd8\x00\x00#", 4), "auto",
       "原稿を UTF-16 として読めません（3 バイト目の 0xd8）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure failure = failure_of(c.bytes, c.encoding);
    EXPECT_EQ(failure.kind(), kind::decode);
    EXPECT_EQ(failure.message(), c.message);
  }
}

TEST(DecodeText, AutoRefusesWhatNoEncodingReadsCleanlyAndSaysWhatToDo) {
  const struct {
    const char* name;
    std::string bytes;
    const char* place;
  } cases[] = {
      {"Latin-1", LATIN1, "6 バイト目の 0xe9"},
      // Both Japanese encodings read these bytes, but only with a control
      // character that no editor writes.
      {"an escape character", "\x1b\xa4\xa2", "2 バイト目の 0xa4"},
      {"a C1 control", "\xa4\xa2\x80", "1 バイト目の 0xa4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure failure = failure_of(c.bytes, "auto");
    EXPECT_EQ(failure.kind(), kind::decode);
    EXPECT_EQ(failure.message(),
              "原稿の文字コードが分かりません。UTF-8 で保存し直すか、--encoding で文字コードを"
              "指定してください（UTF-8 としては " +
                  std::string(c.place) + " で読めず、EUC-JP と Shift_JIS としても読めません）");
  }
}

TEST(DecodeText, EveryAcceptedNameReadsAndAnyOtherIsRefusedByName) {
  for (const std::string& name : foundation::encoding_names()) {
    SCOPED_TRACE(name);
    const std::string bytes = name == "utf-16"     ? LE_BOM + std::string("a\0", 2)
                              : name == "utf-16le" ? std::string("a\0", 2)
                              : name == "utf-16be" ? std::string("\0a", 2)
                                                   : "a";
    EXPECT_EQ(decode_text(bytes, name).text, "a");
  }
  for (const char* other : {"latin1", "utf8", "", "auto "}) {
    SCOPED_TRACE(other);
    const Failure failure = failure_of("a", other);
    EXPECT_EQ(failure.kind(), kind::value);
    EXPECT_EQ(failure.message(),
              "文字コード「" + std::string(other) +
                  "」は読めません。auto、utf-8、shift_jis（sjis、cp932、windows-31j）、euc-jp、"
                  "utf-16、utf-16le、utf-16be のどれかを指定してください");
  }
}

TEST(DecodeText, StrayControlsAreThoseNoEditorWrites) {
  for (const char* text : {"\x01", "a\x08", "\x0e", "\x1b[0m", "\x7f", "\xc2\x80", "\xc2\x9f"}) {
    EXPECT_TRUE(foundation::has_stray_control(text)) << text;
  }
  for (const char* text : {"", "\t\n\x0b\x0c\r", "\x1c\x1d\x1e\x1f", "\xc2\xa0", "本文①"}) {
    EXPECT_FALSE(foundation::has_stray_control(text)) << text;
  }
}

TEST(JisX0213Character, ReadsPlaneRowCellThroughIconv) {
  const struct {
    int plane, row, cell;
    std::optional<std::string> expected;
  } cases[] = {
      {1, 1, 1, "\u3000"},        {1, 2, 22, "〻"},  // 二の字点
      {1, 6, 84, "ㇶ"},                              // 小書き片仮名ヒ
      {1, 84, 77, "\u6318"},                         // 挘, てへん＋劣
      {1, 4, 87, "か\u309a"},                        // a kana and its combining semi-voiced mark
      {2, 81, 91, "眗"},                             // 目＋句, plane 2
      {2, 13, 4, "\U00022AB8"},                      // beyond the BMP
      {2, 2, 1, std::nullopt},                       // a row plane 2 does not have
      {0, 1, 1, std::nullopt},    {3, 1, 1, std::nullopt}, {1, 0, 1, std::nullopt},
      {1, 95, 1, std::nullopt},   {1, 1, 0, std::nullopt}, {1, 1, 95, std::nullopt},
      {-1, -1, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plane) + "-" + std::to_string(c.row) + "-" +
                 std::to_string(c.cell));
    EXPECT_EQ(foundation::jis_x0213_character(c.plane, c.row, c.cell), c.expected);
  }
}

TEST(JisX0213Character, EveryCellGivesOneOrTwoCodePointsOfValidUtf8) {
  std::size_t characters = 0;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int row = 1; row <= 94; ++row) {
      for (int cell = 1; cell <= 94; ++cell) {
        const std::optional<std::string> character =
            foundation::jis_x0213_character(plane, row, cell);
        if (!character) {
          continue;
        }
        ++characters;
        ASSERT_FALSE(foundation::utf8::first_invalid_byte(*character)) << plane << row << cell;
        const std::size_t length = foundation::utf8::length(*character);
        ASSERT_TRUE(length == 1 || length == 2) << plane << "-" << row << "-" << cell;
      }
    }
  }
  // JIS X 0213 holds 11,233 characters; an iconv that knew only JIS X 0208
  // would give fewer than 7,000.
  EXPECT_GT(characters, 11000u);
}

}  // namespace
