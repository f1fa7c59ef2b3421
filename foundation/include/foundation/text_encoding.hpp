#pragma once

// Manuscripts saved in the encodings Japanese authors meet, read into UTF-8
// through iconv, and the characters of JIS X 0213 by their plane-row-cell.
// Nothing is ever guessed or replaced: a text decodes whole or not at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A line of a decoded text that may not read as its author wrote it, counted
// from 1 as book_model::split_lines counts lines, and why, for the author.
struct LineNote {
  std::size_t line = 0;
  std::string message;
  bool operator==(const LineNote&) const = default;
};

// A text in UTF-8 and the name authors know its encoding by: "UTF-8",
// "Shift_JIS", "EUC-JP" or "UTF-16"; and the lines that may be garbled: a line
// holding the replacement character U+FFFD (an earlier conversion lost its
// characters), and in a text read as Shift_JIS or EUC-JP, a line that reads
// as mojibake (half-width katakana, characters of the private use area) but
// as Japanese in UTF-8 or the other of the two (saved in another encoding), or
// that holds private use characters an editor defined (外字) in any case.
struct DecodedText {
  std::string text;
  std::string encoding;
  std::vector<LineNote> notes;
};

// The names decode_text takes (in any case): "auto", "utf-8", "shift_jis" with
// its other names "sjis", "cp932" and "windows-31j", "euc-jp", "utf-16" (led by
// a byte-order mark), "utf-16le" and "utf-16be".
const std::vector<std::string>& encoding_names();

// `bytes` (bounded by the caller) read in `encoding` into UTF-8. "auto" takes
// a byte-order mark's word (UTF-8 or UTF-16, the mark left out), then valid
// UTF-8, then the first of EUC-JP and Shift_JIS as Windows writes it (code
// page 932) that reads every byte without a stray control character. "utf-8"
// keeps a byte-order mark as text; "utf-16le" and "utf-16be" leave one out.
// Throws Failure: UnicodeDecodeError naming the byte offset where the bytes do
// not read in the named encoding, or saying what to do when no encoding reads
// them; ValueError naming the accepted names for any other name.
DecodedText decode_text(std::string_view bytes, std::string_view encoding = "auto");

// True when the UTF-8 `text` holds a control character that no text editor
// writes: C0 controls other than tab and the line and page breaks, DEL, and
// the C1 controls. A decoding that yields one read the wrong encoding.
bool has_stray_control(std::string_view text);

// The character at plane-row-cell of JIS X 0213 in UTF-8, as iconv's
// EUC-JISX0213 reads it; some cells are a base and a combining mark, and give
// both. Nothing outside planes 1–2, rows and cells 1–94, for a cell that has
// no character, or when this iconv does not know JIS X 0213.
std::optional<std::string> jis_x0213_character(int plane, int row, int cell);

}  // namespace foundation
