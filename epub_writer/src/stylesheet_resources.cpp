#include "stylesheet_resources.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "book_model/picture.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/system_message.hpp"
#include "foundation/utf8.hpp"

namespace epub_writer {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::Failure;

namespace {

// ---------------------------------------------------------------------------
// Finding the references: the tokens of CSS Syntax Level 3 that can hold one,
// with comments, strings, names and numbers consumed whole so that nothing
// inside them is taken for url(.

enum class Role {
  resource,   // a file the stylesheet uses
  import,     // the stylesheet @import names
  namespace_  // an @namespace name: a URI that is never fetched
};

struct Reference {
  std::size_t begin = 0;  // the bytes a rewritten reference replaces
  std::size_t end = 0;
  std::string url;      // escapes decoded
  bool quoted = false;  // a string, rewritten as a string; else a whole url(…) token
  Role role = Role::resource;
};

bool is_newline(char c) {
  return c == '\n' || c == '\r' || c == '\f';
}
bool is_space(char c) {
  return is_newline(c) || c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Every byte of a non-ASCII character counts, as the character does.
bool is_name_start(char c) {
  return is_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) {
  return is_name_start(c) || is_digit(c) || c == '-';
}

int hex_value(char c) {
  if (is_digit(c)) {
    return c - '0';
  }
  return (c | 0x20) - 'a' + 10;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

class Scanner {
 public:
  Scanner(std::string_view css, const std::string& stylesheet_name)
      : css_(css), stylesheet_name_(stylesheet_name) {}

  std::vector<Reference> references() {
    std::vector<Reference> found;
    // For each open parenthesis: whether a string directly inside it is a URL,
    // as in image-set("a.png" 1x).
    std::vector<bool> url_strings;
    // @import or @namespace until its URL or its end; else resource.
    Role at_rule = Role::resource;
    const auto take = [&](Reference reference) {
      reference.role = at_rule;
      at_rule = Role::resource;
      found.push_back(std::move(reference));
    };
    while (pos_ < css_.size()) {
      const char c = css_[pos_];
      if (c == '/' && peek(1) == '*') {
        const std::size_t close = css_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? css_.size() : close + 2;
      } else if (c == '"' || c == '\'') {
        const std::size_t begin = pos_;
        std::optional<std::string> value = string_token();
        if (at_rule != Role::resource || (!url_strings.empty() && url_strings.back())) {
          if (!value) {
            malformed(begin);
          }
          take({begin, pos_, std::move(*value), true, Role::resource});
        }
      } else if (c == '@' && starts_name(pos_ + 1)) {
        ++pos_;
        const std::string name = ascii_lower(name_token());
        at_rule = Role::resource;
        if (name == "import") {
          at_rule = Role::import;
        } else if (name == "namespace") {
          at_rule = Role::namespace_;
        }
      } else if (c == '#' && (is_name_char(peek(1)) || valid_escape(pos_ + 1))) {
        ++pos_;
        name_token();
      } else if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
        // A number and its unit: "1url(" is a dimension, not a function.
        while (pos_ < css_.size() && (is_digit(css_[pos_]) || css_[pos_] == '.')) {
          ++pos_;
        }
        if (starts_name(pos_)) {
          name_token();
        }
      } else if (starts_name(pos_)) {
        const std::size_t begin = pos_;
        const std::string name = ascii_lower(name_token());
        if (peek(0) == '(') {
          ++pos_;
          if (name == "url") {
            skip_spaces();
            if (peek(0) == '"' || peek(0) == '\'') {
              // url("…") is a function whose string is the URL.
              const std::size_t string_begin = pos_;
              std::optional<std::string> value = string_token();
              if (!value) {
                malformed(string_begin);
              }
              take({string_begin, pos_, std::move(*value), true, Role::resource});
              url_strings.push_back(false);
            } else {
              std::string value = url_token(begin);
              take({begin, pos_, std::move(value), false, Role::resource});
            }
          } else {
            url_strings.push_back(name == "image-set" || name == "-webkit-image-set" ||
                                  name == "src");
          }
        }
      } else if (c == '(') {
        url_strings.push_back(false);
        ++pos_;
      } else if (c == ')') {
        if (!url_strings.empty()) {
          url_strings.pop_back();
        }
        ++pos_;
      } else {
        if (c == ';' || c == '{' || c == '}') {
          at_rule = Role::resource;
        }
        ++pos_;
      }
    }
    return found;
  }

 private:
  char peek(std::size_t ahead) const {
    return pos_ + ahead < css_.size() ? css_[pos_ + ahead] : '\0';
  }
  bool at_end(std::size_t at) const { return at >= css_.size(); }

  bool valid_escape(std::size_t at) const {
    return !at_end(at) && css_[at] == '\\' && (at_end(at + 1) || !is_newline(css_[at + 1]));
  }
  bool starts_name(std::size_t at) const {
    if (at_end(at)) {
      return false;
    }
    const char c = css_[at];
    if (c == '-') {
      return !at_end(at + 1) &&
             (is_name_start(css_[at + 1]) || css_[at + 1] == '-' || valid_escape(at + 1));
    }
    return is_name_start(c) || valid_escape(at);
  }

  void skip_spaces() {
    while (!at_end(pos_) && is_space(css_[pos_])) {
      ++pos_;
    }
  }

  // After a backslash: a code point in up to six hex digits and one space
  // after them, or the character itself.
  void escape(std::string& out) {
    if (at_end(pos_)) {
      foundation::utf8::append(out, U'\uFFFD');
      return;
    }
    if (is_hex(css_[pos_])) {
      char32_t value = 0;
      for (int digits = 0; digits < 6 && !at_end(pos_) && is_hex(css_[pos_]); ++digits) {
        value = value * 16 + static_cast<char32_t>(hex_value(css_[pos_++]));
      }
      if (!at_end(pos_) && is_space(css_[pos_])) {
        pos_ += css_.compare(pos_, 2, "\r\n") == 0 ? 2 : 1;
      }
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        value = U'\uFFFD';
      }
      foundation::utf8::append(out, value);
      return;
    }
    // The stylesheet is valid UTF-8: the whole character is taken.
    const std::size_t length =
        std::max<std::size_t>(foundation::utf8::sequence_length(css_, pos_), 1);
    out.append(css_.substr(pos_, length));
    pos_ += length;
  }

  std::string name_token() {
    std::string name;
    while (!at_end(pos_)) {
      if (is_name_char(css_[pos_])) {
        name += css_[pos_++];
      } else if (valid_escape(pos_)) {
        ++pos_;
        escape(name);
      } else {
        break;
      }
    }
    return name;
  }

  // The string that starts at the quote at pos_, or nullopt when a line ends
  // it before its closing quote.
  std::optional<std::string> string_token() {
    const char quote = css_[pos_++];
    std::string value;
    while (!at_end(pos_)) {
      const char c = css_[pos_];
      if (c == quote) {
        ++pos_;
        return value;
      }
      if (is_newline(c)) {
        return std::nullopt;
      }
      ++pos_;
      if (c != '\\') {
        value += c;
      } else if (at_end(pos_)) {
        break;
      } else if (is_newline(css_[pos_])) {
        pos_ += css_.compare(pos_, 2, "\r\n") == 0 ? 2 : 1;  // a continued line
      } else {
        escape(value);
      }
    }
    return value;  // the end of the stylesheet closes it
  }

  // The rest of an unquoted url( … ), whose "url" started at `begin`.
  std::string url_token(std::size_t begin) {
    std::string value;
    while (!at_end(pos_)) {
      const char c = css_[pos_];
      const auto byte = static_cast<unsigned char>(c);
      if (c == ')') {
        ++pos_;
        return value;
      }
      if (is_space(c)) {
        skip_spaces();
        if (!at_end(pos_) && css_[pos_] != ')') {
          malformed(begin);
        }
        continue;
      }
      if (c == '"' || c == '\'' || c == '(' || byte < 0x20 || byte == 0x7F) {
        malformed(begin);
      }
      if (c == '\\') {
        if (!valid_escape(pos_)) {
          malformed(begin);
        }
        ++pos_;
        escape(value);
        continue;
      }
      value += c;
      ++pos_;
    }
    return value;
  }

  [[noreturn]] void malformed(std::size_t at) const {
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(css_.begin(), css_.begin() + at, '\n'));
    throw Failure(kind::document, "スタイルシート " + stylesheet_name_ + " の " +
                                      std::to_string(line) +
                                      " 行目の url() の書き方が正しくありません。url(\"fonts/"
                                      "a.woff2\") のように引用符で囲み、行の中で閉じてください。");
  }

  std::string_view css_;
  const std::string& stylesheet_name_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// What the files are.

struct Format {
  std::string_view media_type;
  std::string_view extension;  // of the packed copy
  bool compressed = false;
  bool picture = false;
};

constexpr Format TRUETYPE{"font/ttf", "ttf", false, false};
constexpr Format OPENTYPE{"font/otf", "otf", false, false};
constexpr Format WOFF{"font/woff", "woff", true, false};
constexpr Format WOFF2{"font/woff2", "woff2", true, false};

std::uint32_t big_endian(std::string_view bytes, std::size_t offset, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// A font is taken by its tables: a directory that lies within its bytes, and
// the tables no reader can do without (the character map, the header, and
// outlines or bitmaps of glyphs). What a font cut short, a font of another
// kind renamed, or a file that only begins like a font fails first. Whether
// each table holds what it should only a font's renderer finds.
constexpr std::uint32_t MAX_FONT_TABLES = 512;  // real fonts have a few dozen
constexpr std::uint32_t SFNT_TRUETYPE = 0x00010000;
constexpr std::uint32_t SFNT_OPENTYPE = 0x4F54544F;  // "OTTO"
constexpr std::uint32_t SFNT_APPLE = 0x74727565;     // "true"
constexpr std::uint32_t HEAD_MAGIC = 0x5F0F3CF5;

bool is_sfnt_flavour(std::uint32_t version) {
  return version == SFNT_TRUETYPE || version == SFNT_OPENTYPE || version == SFNT_APPLE;
}

// The tables a font holds, by the ones that matter.
struct FontTables {
  bool head = false;
  bool cmap = false;
  bool glyf = false;
  bool loca = false;
  bool other_glyphs = false;  // CFF, CFF2, colour bitmaps

  void add(std::string_view tag) {
    head = head || tag == "head";
    cmap = cmap || tag == "cmap";
    glyf = glyf || tag == "glyf";
    loca = loca || tag == "loca";
    other_glyphs = other_glyphs || tag == "CFF " || tag == "CFF2" || tag == "CBDT" || tag == "sbix";
  }
  bool usable() const { return head && cmap && ((glyf && loca) || other_glyphs); }
};

// Four printable ASCII characters, as every table tag is.
bool is_table_tag(std::string_view tag) {
  return tag.size() == 4 &&
         std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Whether [offset, offset + length) lies within `size` bytes.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

bool sfnt_sound(std::string_view bytes) {
  if (bytes.size() < 12 || !is_sfnt_flavour(big_endian(bytes, 0, 4))) {
    return false;
  }
  const std::uint32_t count = big_endian(bytes, 4, 2);
  const std::uint64_t directory_end = 12 + std::uint64_t{16} * count;
  if (count == 0 || count > MAX_FONT_TABLES || directory_end > bytes.size()) {
    return false;
  }
  FontTables tables;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
    const std::string_view tag = bytes.substr(record, 4);
    const std::uint64_t offset = big_endian(bytes, record + 8, 4);
    const std::uint64_t length = big_endian(bytes, record + 12, 4);
    if (!is_table_tag(tag) || offset < directory_end || !within(offset, length, bytes.size())) {
      return false;
    }
    if (tag == "head" && (length < 54 || big_endian(bytes, static_cast<std::size_t>(offset) + 12,
                                                    4) != HEAD_MAGIC)) {
      return false;
    }
    tables.add(tag);
  }
  return tables.usable();
}

// WOFF: a 44-byte header stating the file's length, then a directory of
// 20-byte entries, each table's compressed bytes within the file.
bool woff_sound(std::string_view bytes) {
  constexpr std::size_t HEADER = 44;
  if (bytes.size() < HEADER || big_endian(bytes, 8, 4) != bytes.size() ||
      !is_sfnt_flavour(big_endian(bytes, 4, 4)) || big_endian(bytes, 14, 2) != 0) {
    return false;
  }
  const std::uint32_t count = big_endian(bytes, 12, 2);
  const std::uint64_t directory_end = HEADER + std::uint64_t{20} * count;
  if (count == 0 || count > MAX_FONT_TABLES || directory_end > bytes.size()) {
    return false;
  }
  FontTables tables;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = HEADER + 20 * static_cast<std::size_t>(i);
    const std::string_view tag = bytes.substr(entry, 4);
    const std::uint64_t offset = big_endian(bytes, entry + 4, 4);
    const std::uint64_t compressed = big_endian(bytes, entry + 8, 4);
    const std::uint64_t original = big_endian(bytes, entry + 12, 4);
    if (!is_table_tag(tag) || offset < directory_end || compressed > original ||
        !within(offset, compressed, bytes.size())) {
      return false;
    }
    tables.add(tag);
  }
  // The metadata and private blocks, when there are, lie within it too.
  return within(big_endian(bytes, 24, 4), big_endian(bytes, 28, 4), bytes.size()) &&
         within(big_endian(bytes, 36, 4), big_endian(bytes, 40, 4), bytes.size()) &&
         tables.usable();
}

// WOFF2's tags by their index in a directory entry's flags (63: the tag follows).
constexpr std::string_view WOFF2_KNOWN_TAGS[] = {
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf",
    "loca", "prep", "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT",
    "VDMX", "vhea", "vmtx", "BASE", "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT",
    "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt", "avar", "bdat", "bloc", "bsln", "cvar",
    "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar", "mort", "morx", "opbd",
    "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill"};

// WOFF2's variable-length number: at most five bytes, no leading zero byte,
// no more than 32 bits.
std::optional<std::uint32_t> base128_at(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (at >= bytes.size()) {
      return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    if (i == 0 && byte == 0x80) {
      return std::nullopt;
    }
    value = value << 7 | (byte & 0x7F);
    if (value > 0xFFFFFFFF) {
      return std::nullopt;
    }
    if ((byte & 0x80) == 0) {
      return static_cast<std::uint32_t>(value);
    }
  }
  return std::nullopt;
}

// WOFF2: a 48-byte header stating the file's length, a directory of entries
// of varying length, then one compressed stream of the stated size.
bool woff2_sound(std::string_view bytes) {
  constexpr std::size_t HEADER = 48;
  if (bytes.size() < HEADER || big_endian(bytes, 8, 4) != bytes.size() ||
      !is_sfnt_flavour(big_endian(bytes, 4, 4)) || big_endian(bytes, 14, 2) != 0) {
    return false;
  }
  const std::uint32_t count = big_endian(bytes, 12, 2);
  if (count == 0 || count > MAX_FONT_TABLES) {
    return false;
  }
  FontTables tables;
  std::size_t at = HEADER;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at >= bytes.size()) {
      return false;
    }
    const auto flags = static_cast<unsigned char>(bytes[at++]);
    const unsigned index = flags & 0x3F;
    std::string_view tag;
    if (index == 63) {
      if (at + 4 > bytes.size()) {
        return false;
      }
      tag = bytes.substr(at, 4);
      at += 4;
    } else if (index < std::size(WOFF2_KNOWN_TAGS)) {
      tag = WOFF2_KNOWN_TAGS[index];
    } else {
      return false;
    }
    if (!is_table_tag(tag) || !base128_at(bytes, at)) {
      return false;
    }
    // glyf and loca are transformed unless their version says none (3);
    // any other table is transformed when its version is not 0.
    const unsigned version = flags >> 6;
    const bool transformed = tag == "glyf" || tag == "loca" ? version == 0 : version != 0;
    if (transformed && !base128_at(bytes, at)) {
      return false;
    }
    tables.add(tag);
  }
  return within(at, big_endian(bytes, 20, 4), bytes.size()) &&
         within(big_endian(bytes, 28, 4), big_endian(bytes, 32, 4), bytes.size()) &&
         within(big_endian(bytes, 40, 4), big_endian(bytes, 44, 4), bytes.size()) &&
         tables.usable();
}

enum class Expected { font, picture, svg, unknown };

// What the file's name promises; its bytes decide the format.
Expected expected_from(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string extension =
      dot == std::string_view::npos ? "" : ascii_lower(file_name.substr(dot + 1));
  for (const char* font : {"ttf", "otf", "woff", "woff2"}) {
    if (extension == font) {
      return Expected::font;
    }
  }
  for (const char* picture : {"png", "jpg", "jpeg", "jpe", "gif"}) {
    if (extension == picture) {
      return Expected::picture;
    }
  }
  if (extension == "svg" || extension == "svgz") {
    return Expected::svg;
  }
  return Expected::unknown;
}

// ---------------------------------------------------------------------------
// Resolving and packing.

// A URL as a message shows it: long ones shortened.
std::string shown(std::string_view url) {
  constexpr std::size_t LIMIT = 200;
  if (url.size() <= LIMIT) {
    return std::string(url);
  }
  std::size_t end = LIMIT;
  while (end > 0 && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) {
    --end;  // not inside a character
  }
  return std::string(url.substr(0, end)) + "…";
}

bool has_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_letter(url[0])) {
    return false;
  }
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

std::string percent_decoded(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && is_hex(segment[i + 1]) &&
        is_hex(segment[i + 2])) {
      out += static_cast<char>(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

class Packer {
 public:
  explicit Packer(const fs::path& stylesheet)
      : name_(display_path(stylesheet)),
        folder_(stylesheet.has_parent_path() ? stylesheet.parent_path() : fs::path(".")) {}

  const std::string& name() const { return name_; }

  // The href of the packed copy of what `url` names, or nullopt for a URL
  // left as it is.
  std::optional<std::string> pack(const Reference& reference) {
    const std::string& url = reference.url;
    if (reference.role == Role::namespace_) {
      return std::nullopt;
    }
    if (reference.role == Role::import) {
      refuse(kind::document,
             "の @import には対応していません: " + shown(url) +
                 "。読み込むスタイルシートの中身をこのファイルに書き写してください。");
    }
    const std::size_t first = url.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos) {
      // Readers load nothing, and EPUBCheck reports the stylesheet.
      refuse(kind::document, "の url() が空です。ファイルを指定するか、url() を消してください。");
    }
    if (url[first] == '#') {
      return std::nullopt;  // a place in the document that uses the style
    }
    const std::string_view trimmed =
        std::string_view(url).substr(first, url.find_last_not_of(" \t\n\r\f") + 1 - first);
    if (has_scheme(trimmed)) {
      if (ascii_lower(trimmed.substr(0, 5)) == "data:") {
        return std::nullopt;  // inside the stylesheet already
      }
      refuse_absolute(url);
    }
    if (trimmed.front() == '/') {
      refuse_absolute(url);
    }
    if (trimmed.find('\\') != std::string_view::npos) {
      refuse(kind::document, "の url() にバックスラッシュ（\\）があります: " + shown(url) +
                                 "。フォルダーの区切りは / で書いてください。");
    }
    return packed_href(url, trimmed.substr(0, trimmed.find_first_of("?#")));
  }

  std::vector<StylesheetResource> take_resources() { return std::move(resources_); }

 private:
  [[noreturn]] void refuse(std::string_view failure_kind, const std::string& what) const {
    throw Failure(failure_kind, "スタイルシート " + name_ + " " + what);
  }
  [[noreturn]] void refuse_absolute(const std::string& url) const {
    refuse(kind::document,
           "が本の外のファイルを参照しています: " + shown(url) +
               "。EPUB は中に収めたファイルしか使えません。ファイルをスタイルシートのフォルダー"
               "に置き、そこからの相対パスで書いてください。");
  }
  [[noreturn]] void refuse_outside(const std::string& url) const {
    refuse(kind::document, "がそのフォルダーの外のファイルを参照しています: " + shown(url) +
                               "。ファイルをスタイルシートのフォルダーの中に置いてください。");
  }

  // The file a relative path names, as segments from the stylesheet's folder.
  std::vector<std::string> segments_of(const std::string& url, std::string_view path) const {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      const std::string segment = percent_decoded(path.substr(start, slash - start));
      start = slash + 1;
      if (segment.empty() || segment == ".") {
        continue;
      }
      if (segment == "..") {
        if (segments.empty()) {
          refuse_outside(url);
        }
        segments.pop_back();
        continue;
      }
      // A separator or a drive written as %2F or "C:" would take a path elsewhere.
      if (segment.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos ||
          foundation::utf8::first_invalid_byte(segment)) {
        refuse(kind::document, "の url() のファイル名に使えない文字があります: " + shown(url) +
                                   "。ファイル名を英数字などに変えてください。");
      }
      segments.push_back(segment);
    }
    return segments;
  }

  std::string packed_href(const std::string& url, std::string_view path) {
    const std::vector<std::string> segments = segments_of(url, path);
    fs::path relative;
    for (const std::string& segment : segments) {
      relative /= fs::path(std::u8string(segment.begin(), segment.end()));
    }
    const fs::path file = folder_ / relative;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) {
      refuse(kind::file_not_found, "が参照するファイルが見つかりません: " + shown(url) +
                                       "。ファイルを置くか、url() を消してください。");
    }
    if (segments.empty() || !fs::is_regular_file(status)) {
      refuse(kind::document, "が参照するのはファイルではありません: " + shown(url) +
                                 "。フォントか画像のファイルを指定してください。");
    }
    // Links are followed, but only to places inside the folder, as the
    // manuscript's pictures are.
    const std::optional<fs::path> inside =
        foundation::path_inside_folder(canonical_folder(), relative);
    if (!inside) {
      refuse_outside(url);
    }
    const fs::path& real = *inside;
    if (const auto known = packed_.find(real); known != packed_.end()) {
      return known->second;
    }

    const Expected expected = expected_from(segments.back());
    if (expected == Expected::svg) {
      refuse(kind::document, "が参照する SVG 画像には対応していません: " + shown(url) +
                                 "。PNG か JPEG の画像にしてください。");
    }
    if (expected == Expected::unknown) {
      refuse(kind::document, "が参照するファイルは本に収められない種類です: " + shown(url) +
                                 "。フォント（.woff2 .woff .otf .ttf）か画像（.png .jpg .gif）"
                                 "にしてください。");
    }
    if (resources_.size() == MAX_STYLESHEET_RESOURCES) {
      refuse(kind::document, "が参照するファイルが多すぎます（" +
                                 std::to_string(MAX_STYLESHEET_RESOURCES) +
                                 " 個まで）: " + shown(url) + "。使うものだけにしてください。");
    }
    const std::uintmax_t size = fs::file_size(real, error);
    if (error) {
      refuse(kind::file_system,
             "が参照するファイルを読めません: " + shown(url) + "（" + error.message() + "）");
    }
    const std::uintmax_t limit =
        expected == Expected::font ? MAX_STYLESHEET_FONT_BYTES : book_model::MAX_PICTURE_BYTES;
    if (size > limit) {
      refuse(kind::document, "が参照するファイルが大きすぎます（" + std::to_string(limit >> 20) +
                                 " MiB まで）: " + shown(url) +
                                 "。使う文字だけのフォントにする、画像を縮めるなどして小さく"
                                 "してください。");
    }
    if (total_bytes_ + size > MAX_STYLESHEET_RESOURCES_BYTES) {
      refuse(kind::document, "が参照するファイルが合わせて大きすぎます（" +
                                 std::to_string(MAX_STYLESHEET_RESOURCES_BYTES >> 20) +
                                 " MiB まで）: " + shown(url) +
                                 "。フォントや画像を減らしてください。");
    }
    StylesheetResource resource;
    resource.bytes = foundation::read_file(real, limit);
    total_bytes_ += resource.bytes.size();
    const Format format = format_of(url, resource.bytes, expected);
    std::size_t& count = format.picture ? pictures_ : fonts_;
    std::string number = std::to_string(++count);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    resource.href = std::string(format.picture ? "picture-" : "font-") + number + "." +
                    std::string(format.extension);
    resource.media_type = format.media_type;
    resource.compressed = format.compressed;
    packed_.emplace(real, resource.href);
    resources_.push_back(std::move(resource));
    return resources_.back().href;
  }

  // The format of a file's bytes, which must be of the kind its name promises.
  Format format_of(const std::string& url, std::string_view bytes, Expected expected) const {
    const auto mismatch = [&](std::string_view found) {
      refuse(kind::document, "が参照するファイルの中身が拡張子と違います（中身は" +
                                 std::string(found) + "）: " + shown(url) +
                                 "。正しいファイルを置くか、拡張子を直してください。");
    };
    const auto broken_font = [&] {
      refuse(kind::document, "が参照するフォントが壊れているか、途中で切れています: " + shown(url) +
                                 "。フォントファイルを置き直してください。");
    };
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2") || bytes.starts_with("OTTO") ||
        bytes.starts_with("true") || bytes.starts_with(std::string_view("\0\1\0\0", 4))) {
      if (expected != Expected::font) {
        mismatch("フォント");
      }
      if (bytes.starts_with("wOFF")) {
        if (!woff_sound(bytes)) {
          broken_font();
        }
        return WOFF;
      }
      if (bytes.starts_with("wOF2")) {
        if (!woff2_sound(bytes)) {
          broken_font();
        }
        return WOFF2;
      }
      if (!sfnt_sound(bytes)) {
        broken_font();
      }
      return bytes.starts_with("OTTO") ? OPENTYPE : TRUETYPE;
    }
    if (bytes.starts_with("ttcf")) {
      refuse(kind::document, "が参照するフォントコレクションには対応していません: " + shown(url) +
                                 "。1 書体ずつの .otf か .ttf にしてください。");
    }
    if (bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
        bytes.starts_with("GIF8")) {
      if (expected != Expected::picture) {
        mismatch("画像");
      }
      book_model::PictureHeader header;
      try {
        header = book_model::read_picture_header(bytes);
        // Decoded whole, as the manuscript's pictures are: a header says
        // nothing of the pixels, which a reader would show broken.
        book_model::check_picture_decodes(bytes, header.format);
      } catch (const Failure& failure) {
        refuse(kind::document, "が参照する画像を使えません（" + failure.message() +
                                   "）: " + shown(url) + "。画像を保存し直してください。");
      }
      return {book_model::media_type(header.format), book_model::file_extension(header.format),
              true, true};
    }
    if (expected == Expected::font) {
      broken_font();
    }
    refuse(kind::document, "が参照する画像を使えません（PNG、JPEG、GIF のどれでもありません）: " +
                               shown(url) + "。画像を保存し直してください。");
  }

  const fs::path& canonical_folder() {
    if (canonical_folder_.empty()) {
      std::error_code error;
      canonical_folder_ = fs::canonical(folder_, error);
      if (error) {
        throw Failure(kind::file_system,
                      "スタイルシートのフォルダーを開けません: " + display_path(folder_) + "（" +
                          foundation::system_message(error) + "）");
      }
    }
    return canonical_folder_;
  }

  std::string name_;
  fs::path folder_;
  fs::path canonical_folder_;
  std::map<fs::path, std::string> packed_;  // the real path of each file packed, and its href
  std::vector<StylesheetResource> resources_;
  std::uintmax_t total_bytes_ = 0;
  std::size_t fonts_ = 0;  // packed so far, for their names
  std::size_t pictures_ = 0;
};

}  // namespace

PackedStylesheet pack_stylesheet(std::string css, const fs::path& stylesheet) {
  Packer packer(stylesheet);
  const std::vector<Reference> references = Scanner(css, packer.name()).references();
  PackedStylesheet packed;
  std::size_t copied = 0;  // css is copied up to here
  bool rewritten = false;
  for (const Reference& reference : references) {
    const std::optional<std::string> href = packer.pack(reference);
    if (!href) {
      continue;
    }
    packed.css.append(css, copied, reference.begin - copied);
    // Packed names are plain ASCII: nothing in them needs escaping.
    packed.css += reference.quoted ? "\"" + *href + "\"" : "url(" + *href + ")";
    copied = reference.end;
    rewritten = true;
  }
  if (!rewritten) {
    packed.css = std::move(css);
  } else {
    packed.css.append(css, copied);
  }
  packed.resources = packer.take_resources();
  return packed;
}

}  // namespace epub_writer
