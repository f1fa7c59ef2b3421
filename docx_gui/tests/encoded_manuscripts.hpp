#pragma once

// One short manuscript saved the ways authors' files come in, made byte by byte.

#include <string>

namespace docx_gui_test {

// "# 日本\n\n本文です。①\n": the text every encoding below holds.
inline const std::string UTF8_TEXT = "# 日本\n\n本文です。①\n";
inline const std::string SHIFT_JIS =
    "# \x93\xfa\x96\x7b\n\n\x96\x7b\x95\xb6\x82\xc5\x82\xb7\x81\x42\x87\x40\n";
inline const std::string EUC_JP =
    "# \xc6\xfc\xcb\xdc\n\n\xcb\xdc\xca\xb8\xa4\xc7\xa4\xb9\xa1\xa3\xad\xa1\n";
inline const std::string UTF16LE = std::string(
    "\xff\xfe#\0 \0\xe5\x65\x2c\x67\n\0\n\0\x2c\x67\x87\x65\x67\x30\x59\x30\x02\x30\x60\x24\n\0",
    28);
inline const std::string UTF16BE = std::string(
    "\xfe\xff\0#\0 \x65\xe5\x67\x2c\0\n\0\n\x67\x2c\x65\x87\x30\x67\x30\x59\x30\x02\x24\x60\0\n",
    28);
inline const std::string UTF8_BOM = "\xef\xbb\xbf" + UTF8_TEXT;
// Reads in none of them.
inline const std::string LATIN1 = "# caf\xe9 cr\xe8me\n";

// A short text in the Aozora Bunko format, as the library's files come: CRLF
// line ends, a heading annotation, a ruby, a note on the source edition and an
// annotation no reader knows (line 6).
inline const std::string AOZORA_UTF8 =
    "山月記\r\n中島敦\r\n\r\n"
    "［＃３字下げ］一［＃「一」は中見出し］\r\n\r\n"
    "隴西《ろうせい》の李徴［＃「李徴」は底本では「李微」］は博学。［＃ほげ］\r\n\r\n"
    "底本：「山月記」\r\n";
// The same in Shift_JIS (iconv -f UTF-8 -t CP932).
inline const std::string AOZORA_SHIFT_JIS =
    "\x8e\x52\x8c\x8e\x8b\x4c\r\n"
    "\x92\x86\x93\x87\x93\xd6\r\n"
    "\r\n"
    "\x81\x6d\x81\x94\x82\x52\x8e\x9a\x89\xba\x82\xb0\x81\x6e\x88\xea\x81\x6d\x81\x94\x81\x75\x88"
    "\xea"
    "\x81\x76\x82\xcd\x92\x86\x8c\xa9\x8f\x6f\x82\xb5\x81\x6e\r\n"
    "\r\n"
    "\xe8\xad\x90\xbc\x81\x73\x82\xeb\x82\xa4\x82\xb9\x82\xa2\x81\x74\x82\xcc\x97\x9b\x92\xa5\x81"
    "\x6d"
    "\x81\x94\x81\x75\x97\x9b\x92\xa5\x81\x76\x82\xcd\x92\xea\x96\x7b\x82\xc5\x82\xcd\x81\x75\x97"
    "\x9b"
    "\x94\xf7\x81\x76\x81\x6e\x82\xcd\x94\x8e\x8a\x77\x81\x42\x81\x6d\x81\x94\x82\xd9\x82\xb0\x81"
    "\x6e"
    "\r\n"
    "\r\n"
    "\x92\xea\x96\x7b\x81\x46\x81\x75\x8e\x52\x8c\x8e\x8b\x4c\x81\x76\r\n";

}  // namespace docx_gui_test
