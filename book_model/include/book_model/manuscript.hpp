#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"
#include "foundation/text_encoding.hpp"

namespace book_model {

// `text` without whitespace at either end (see foundation::utf8::is_whitespace).
std::string_view trim(std::string_view text) noexcept;

// Lines of valid UTF-8 text, split at LF, CR LF, CR, U+000B, U+000C, U+001C,
// U+001D, U+001E, U+0085, U+2028 and U+2029. A break at the very end starts no
// further line; an empty text has no lines. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The whole manuscript file. Throws Failure (UnicodeDecodeError) naming the byte
// offset of the first byte that is not strict UTF-8, or OSError.
std::string read_manuscript(const std::filesystem::path& md_path);

// The whole manuscript file read in `encoding` (as foundation::decode_text
// reads it: "auto" finds it) into UTF-8, and the encoding's name. Throws
// Failure as decode_text does, its message naming the file, or OSError.
foundation::DecodedText read_manuscript(const std::filesystem::path& md_path,
                                        std::string_view encoding);

// The whole manuscript file as it is saved, within the size a manuscript may
// have, for a caller that looks at its bytes before decoding them: the file is
// opened once. Throws Failure (OSError).
std::string read_manuscript_bytes(const std::filesystem::path& md_path);

// `bytes`, read from the manuscript at `md_path`, decoded as read_manuscript
// decodes them.
foundation::DecodedText decode_manuscript(std::string_view bytes, std::string_view encoding,
                                          const std::filesystem::path& md_path);

// Throws Failure (DocumentError) naming the line (quoted about the place) and the character
// when a line of the decoded manuscript `text` (lines as split_lines counts
// them) holds a character no book can hold: a control character other than
// the tab, or U+FFFE/U+FFFF.
void check_writable_lines(std::string_view text);

// The same for a text the author gives beside the manuscript: Failure
// (ValueError) naming `field` as the window and the command line call it
// ("著者名（--author）"). A text that is no UTF-8 is left to its writer.
void check_writable_field(std::string_view text, std::string_view field);

// Adds `notes` on lines of the manuscript (foundation::DecodedText's) to the
// book's warnings, each among the others by its line, after those on no line.
void add_line_warnings(Book& book, const std::vector<foundation::LineNote>& notes);

// The manuscript's modification time, to the second: a book made from it
// carries it, so that the same inputs give the same bytes. Throws Failure
// (OSError) when the file system cannot tell.
std::chrono::sys_seconds manuscript_time(const std::filesystem::path& md_path);

// `text` as a quoted literal for messages: single quotes (double quotes when the
// text holds a single quote and no double quote), with backslash escapes for the
// backslash, the quote, \t \n \r and every character that is not printable.
std::string quoted_literal(std::string_view text);

}  // namespace book_model
