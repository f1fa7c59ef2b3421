#include "book_model/manuscript.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/system_message.hpp"
#include "foundation/utf8.hpp"
#include "foundation/xml_chars.hpp"

namespace book_model {

namespace utf8 = foundation::utf8;
using foundation::Failure;

namespace {

// Manuscripts are read whole; a novel is a few megabytes.
constexpr std::uintmax_t MAX_MANUSCRIPT_BYTES = 256ull << 20;

// Length in bytes of the line break starting at `position`, or 0.
std::size_t line_break_length(std::string_view text, std::size_t position) noexcept {
  const auto byte = static_cast<unsigned char>(text[position]);
  switch (byte) {
    case '\r':
      return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    case '\n':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    case 0xC2:  // U+0085
      return position + 1 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x85
                 ? 2
                 : 0;
    case 0xE2:  // U+2028, U+2029
      return position + 2 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x80 &&
                     (static_cast<unsigned char>(text[position + 2]) == 0xA8 ||
                      static_cast<unsigned char>(text[position + 2]) == 0xA9)
                 ? 3
                 : 0;
    default:
      return 0;
  }
}

bool is_printable(char32_t c) {
  if (c == U' ') {
    return true;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

void append_escape(std::string& out, char32_t c) {
  char escape[16];
  if (c <= 0xFF) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
  } else if (c <= 0xFFFF) {
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(c));
  }
  out += escape;
}

}  // namespace

std::string_view trim(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!utf8::is_whitespace(utf8::next(text, next))) {
      break;
    }
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t previous = end;
    if (!utf8::is_whitespace(utf8::previous(text, previous))) {
      break;
    }
    end = previous;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t length = line_break_length(text, position);
    if (length == 0) {
      ++position;
      continue;
    }
    lines.push_back(text.substr(start, position - start));
    position += length;
    start = position;
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

namespace {

struct Unwritable {
  char32_t c;
  std::size_t at;  // its first byte
};

// The first character of valid UTF-8 `text` that XML, and so no book, can hold.
std::optional<Unwritable> first_unwritable(std::string_view text) noexcept {
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t at = position;
    const char32_t c = utf8::next(text, position);
    if (!foundation::is_xml_char(c)) {
      return Unwritable{c, at};
    }
  }
  return std::nullopt;
}

// Up to CONTEXT characters either side of the byte `at` of `line`, quoted,
// with "…" where the line goes on: enough to find the place, however long the
// line.
std::string around(std::string_view line, std::size_t at) {
  constexpr int CONTEXT = 20;
  std::size_t start = at;
  for (int i = 0; i < CONTEXT && start > 0; ++i) {
    utf8::previous(line, start);
  }
  std::size_t end = at;
  for (int i = 0; i <= CONTEXT && end < line.size(); ++i) {
    utf8::next(line, end);
  }
  return quoted_literal((start > 0 ? "…" : "") + std::string(line.substr(start, end - start)) +
                        (end < line.size() ? "…" : ""));
}

// "制御文字 U+0001" for the characters an editor shows as nothing or a box.
std::string unwritable_name(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return (c < 0x20 ? "制御文字 " : "文字 ") + std::string(code);
}

}  // namespace

void check_writable_lines(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const std::optional<Unwritable> found = first_unwritable(lines[i])) {
      throw Failure(foundation::kind::document,
                    "原稿の " + std::to_string(i + 1) + " 行目に、本に書けない文字（" +
                        unwritable_name(found->c) + "）があります: " + around(lines[i], found->at));
    }
  }
}

void check_writable_field(std::string_view text, std::string_view field) {
  if (utf8::first_invalid_byte(text)) {
    return;
  }
  if (const std::optional<Unwritable> found = first_unwritable(text)) {
    throw Failure(foundation::kind::value, std::string(field) + "に、本に書けない文字（" +
                                               unwritable_name(found->c) +
                                               "）があります。その文字を消してください。");
  }
}

void add_line_warnings(Book& book, const std::vector<foundation::LineNote>& notes) {
  for (const foundation::LineNote& note : notes) {
    const auto later =
        std::find_if(book.warnings.begin(), book.warnings.end(),
                     [&](const Warning& warning) { return warning.line > note.line; });
    book.warnings.insert(later, Warning{note.line, note.message});
  }
}

std::string read_manuscript(const std::filesystem::path& md_path) {
  return read_manuscript(md_path, "utf-8").text;
}

foundation::DecodedText read_manuscript(const std::filesystem::path& md_path,
                                        std::string_view encoding) {
  return decode_manuscript(read_manuscript_bytes(md_path), encoding, md_path);
}

std::string read_manuscript_bytes(const std::filesystem::path& md_path) {
  return foundation::read_file(md_path, MAX_MANUSCRIPT_BYTES, "原稿");
}

foundation::DecodedText decode_manuscript(std::string_view bytes, std::string_view encoding,
                                          const std::filesystem::path& md_path) {
  try {
    return foundation::decode_text(bytes, encoding);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), failure.message() + ": " + foundation::display_path(md_path));
  }
}

std::chrono::sys_seconds manuscript_time(const std::filesystem::path& md_path) {
  std::error_code error;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(md_path, error);
  if (error) {
    throw Failure(foundation::kind::file_system,
                  "原稿の更新日時を読めません: " + foundation::display_path(md_path) + "（" +
                      foundation::system_message(error) + "）");
  }
  return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

std::string quoted_literal(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t position = 0; position < text.size();) {
    // Paths in messages may hold bytes that are not UTF-8; they show as \xNN.
    if (utf8::sequence_length(text, position) == 0) {
      append_escape(out, static_cast<unsigned char>(text[position++]));
      continue;
    }
    const char32_t c = utf8::next(text, position);
    if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'\'' && quote == '\'') {
      out += "\\'";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (!is_printable(c)) {
      append_escape(out, c);
    } else {
      utf8::append(out, c);
    }
  }
  out += quote;
  return out;
}

}  // namespace book_model
