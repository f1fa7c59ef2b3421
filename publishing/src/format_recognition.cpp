#include "publishing/format_recognition.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/text_encoding.hpp"
#include "publishing/publishing.hpp"

namespace publishing {

namespace fs = std::filesystem;
using book_model::ManuscriptFormat;

namespace {

constexpr std::string_view ZIP_SIGNATURE = "PK\x03\x04";
// A Word document's main part; its name stands uncompressed in the entry's
// header, among the first entries Word writes.
constexpr std::string_view WORD_DOCUMENT_PART = "word/document.xml";
constexpr std::string_view UTF16_LE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16_BE_MARK = "\xFE\xFF";
constexpr std::string_view EXPLANATION_HEADING = "【テキスト中に現れる記号について】";
constexpr std::string_view SOURCE_NOTE = "底本：";
constexpr std::string_view ANNOTATION_OPEN = "［＃";
constexpr std::string_view BRACKET_CLOSE = "］";
// As the Aozora reader takes a ruler.
constexpr std::size_t MIN_RULER_HYPHENS = 10;

// Only a regular file is opened: a FIFO or a device would block the reading,
// or never end.
bool is_plain_file(const fs::path& path) noexcept {
  std::error_code error;
  return fs::status(path, error).type() == fs::file_type::regular;
}

// Up to RECOGNITION_BYTES from the beginning of the file, and whether the file
// goes on; nothing when it cannot be read.
struct FirstBytes {
  std::string bytes;
  bool cut = false;
};

std::optional<FirstBytes> first_bytes(const fs::path& path) {
  FirstBytes first;
  try {
    // Told a regular file from the opened descriptor: the file at the path
    // may have changed since is_plain_file looked.
    first.bytes = foundation::read_file_start(path, RECOGNITION_BYTES + 1, "原稿");
  } catch (const foundation::Failure&) {
    return std::nullopt;
  }
  first.cut = first.bytes.size() > RECOGNITION_BYTES;
  if (first.cut) {
    first.bytes.resize(RECOGNITION_BYTES);
  }
  return first;
}

// The bytes up to the end of their last whole line, so that a character cut
// at the end does not fail the decoding of all the others: a line feed is one
// byte of its own in UTF-8, Shift_JIS and EUC-JP, and one code unit in UTF-16.
std::string_view whole_lines(std::string_view bytes) {
  const bool utf16_le = bytes.starts_with(UTF16_LE_MARK);
  if (utf16_le || bytes.starts_with(UTF16_BE_MARK)) {
    const std::string_view line_feed =
        utf16_le ? std::string_view("\n\0", 2) : std::string_view("\0\n", 2);
    for (std::size_t at = bytes.size() & ~std::size_t{1}; at >= 2; at -= 2) {
      if (bytes.substr(at - 2, 2) == line_feed) {
        return bytes.substr(0, at);
      }
    }
    return bytes;
  }
  const std::size_t last = bytes.rfind('\n');
  return last == std::string_view::npos ? bytes : bytes.substr(0, last + 1);
}

std::optional<std::string> decoded_text(const FirstBytes& first) {
  const std::string_view bytes = first.cut ? whole_lines(first.bytes) : first.bytes;
  try {
    return foundation::decode_text(bytes, "auto").text;
  } catch (const foundation::Failure&) {
    return std::nullopt;  // no text in any encoding an author saves in
  }
}

bool begins_with_heading_mark(std::string_view line) {
  return line.starts_with("# ") || line.starts_with("#\u3000");
}

bool is_ruler(std::string_view line) {
  return line.size() >= MIN_RULER_HYPHENS && line.find_first_not_of('-') == std::string_view::npos;
}

bool holds_annotation(std::string_view line) {
  const std::size_t open = line.find(ANNOTATION_OPEN);
  return open != std::string_view::npos &&
         line.find(BRACKET_CLOSE, open + ANNOTATION_OPEN.size()) != std::string_view::npos;
}

// The library's explanation of its marks: between two rulers after the lines
// of the title and author, as the Aozora reader lays a text out.
bool has_ruled_block(const std::vector<std::string_view>& lines, std::size_t first) {
  std::size_t at = first;
  while (at < lines.size() && !book_model::trim(lines[at]).empty() &&
         !is_ruler(book_model::trim(lines[at]))) {
    ++at;
  }
  while (at < lines.size() && book_model::trim(lines[at]).empty()) {
    ++at;
  }
  if (at == first || at == lines.size() || !is_ruler(book_model::trim(lines[at]))) {
    return false;
  }
  for (++at; at < lines.size(); ++at) {
    if (is_ruler(book_model::trim(lines[at]))) {
      return true;
    }
  }
  return false;
}

std::optional<ManuscriptFormat> text_format(std::string_view text) {
  const std::vector<std::string_view> lines = book_model::split_lines(text);
  std::size_t first = 0;
  while (first < lines.size() && book_model::trim(lines[first]).empty()) {
    ++first;
  }
  if (first == lines.size()) {
    return std::nullopt;
  }
  // Our format may hold notes too, read with notation on: its first line decides.
  if (begins_with_heading_mark(book_model::trim(lines[first]))) {
    return ManuscriptFormat::heading_marks;
  }
  for (std::size_t at = first; at < lines.size(); ++at) {
    const std::string_view line = book_model::trim(lines[at]);
    if (line.find(EXPLANATION_HEADING) != std::string_view::npos || line.starts_with(SOURCE_NOTE) ||
        holds_annotation(line)) {
      return ManuscriptFormat::aozora;
    }
  }
  if (has_ruled_block(lines, first)) {
    return ManuscriptFormat::aozora;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ManuscriptFormat> recognised_format(const fs::path& manuscript) {
  if (!is_plain_file(manuscript)) {
    return std::nullopt;
  }
  if (is_word_document(manuscript)) {
    return ManuscriptFormat::docx;
  }
  const std::optional<FirstBytes> first = first_bytes(manuscript);
  if (!first) {
    return std::nullopt;
  }
  if (first->bytes.starts_with(ZIP_SIGNATURE)) {
    return first->bytes.find(WORD_DOCUMENT_PART) != std::string::npos
               ? std::optional(ManuscriptFormat::docx)
               : std::nullopt;
  }
  const std::optional<std::string> text = decoded_text(*first);
  return text ? text_format(*text) : std::nullopt;
}

std::string format_name(ManuscriptFormat format) {
  switch (format) {
    case ManuscriptFormat::heading_marks:
      return "見出し記号（#）";
    case ManuscriptFormat::aozora:
      return "青空文庫形式";
    case ManuscriptFormat::docx:
      return "Word 文書";
  }
  throw foundation::Failure(foundation::kind::value, "原稿の形式の値が不正です: " +
                                                         std::to_string(static_cast<int>(format)));
}

}  // namespace publishing
