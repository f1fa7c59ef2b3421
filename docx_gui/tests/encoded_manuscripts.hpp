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

}  // namespace docx_gui_test
