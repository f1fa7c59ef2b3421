#include "foundation/text_encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"

namespace foundation {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16BE_BOM = "\xFE\xFF";

// Some iconv.h declare the input as `const char**`, others (glibc, GNU libiconv
// without ICONV_CONST) as `char**`; iconv never writes through it.
template <class Input>
std::size_t call_iconv(std::size_t (*convert)(iconv_t, Input**, std::size_t*, char**, std::size_t*),
                       iconv_t handle, const char** input, std::size_t* input_left, char** output,
                       std::size_t* output_left) {
  return convert(handle, const_cast<Input**>(input), input_left, output, output_left);
}

// Bytes read one way: the text, or where reading stopped.
struct Conversion {
  std::string text;
  std::optional<std::size_t> refused_at;  // offset of the first byte that does not read
};

// An iconv conversion descriptor from a named encoding to UTF-8.
class ToUtf8 {
 public:
  // The first of `names` that this iconv knows (they differ in what they
  // call an encoding), or nothing.
  static std::optional<ToUtf8> open(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const iconv_t handle = iconv_open("UTF-8", name);
      if (handle != INVALID) {
        return ToUtf8(handle);
      }
    }
    return std::nullopt;
  }

  ToUtf8(ToUtf8&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }
  ToUtf8& operator=(ToUtf8&&) = delete;
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;
  ~ToUtf8() {
    if (handle_ != INVALID) {
      iconv_close(handle_);
    }
  }

  // The whole of `bytes` in UTF-8, or the offset of the first invalid or
  // truncated sequence: no character is ever guessed or replaced.
  Conversion convert(std::string_view bytes) {
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    const char* input = bytes.data();
    std::size_t input_left = bytes.size();
    std::size_t used = 0;
    for (;;) {
      char* output = out.data() + used;
      std::size_t output_left = out.size() - used;
      // Once the input is used up, a call without input hands over what a
      // stateful decoder still holds: EUC-JISX0213 keeps a kana back until it
      // knows whether a combining mark follows.
      const bool flushing = input_left == 0;
      const std::size_t done =
          flushing ? call_iconv(&::iconv, handle_, nullptr, nullptr, &output, &output_left)
                   : call_iconv(&::iconv, handle_, &input, &input_left, &output, &output_left);
      used = static_cast<std::size_t>(output - out.data());
      if (done != static_cast<std::size_t>(-1)) {
        if (flushing) {
          break;
        }
        continue;
      }
      if (errno != E2BIG) {
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        return Conversion{{}, static_cast<std::size_t>(input - bytes.data())};
      }
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return Conversion{std::move(out), std::nullopt};
  }

 private:
  static inline const iconv_t INVALID = reinterpret_cast<iconv_t>(-1);

  explicit ToUtf8(iconv_t handle) : handle_(handle) {}

  iconv_t handle_;
};

enum class Encoding { utf8, shift_jis, euc_jp, utf16, utf16le, utf16be };

struct EncodingName {
  std::string_view name;
  Encoding encoding;
};

constexpr EncodingName NAMED[] = {
    {"utf-8", Encoding::utf8},
    {"shift_jis", Encoding::shift_jis},
    {"sjis", Encoding::shift_jis},
    {"cp932", Encoding::shift_jis},
    {"windows-31j", Encoding::shift_jis},
    {"euc-jp", Encoding::euc_jp},
    {"utf-16", Encoding::utf16},
    {"utf-16le", Encoding::utf16le},
    {"utf-16be", Encoding::utf16be},
};

// The name in messages, byte order included.
std::string_view message_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
      return "UTF-8";
    case Encoding::shift_jis:
      return "Shift_JIS";
    case Encoding::euc_jp:
      return "EUC-JP";
    case Encoding::utf16:
      return "UTF-16";
    case Encoding::utf16le:
      return "UTF-16LE";
    case Encoding::utf16be:
      return "UTF-16BE";
  }
  return "";
}

// The name authors know: the byte order of UTF-16 is the editor's business.
std::string author_name(Encoding encoding) {
  const bool utf16 = encoding == Encoding::utf16le || encoding == Encoding::utf16be;
  return std::string(message_name(utf16 ? Encoding::utf16 : encoding));
}

bool same_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == y; });
}

Conversion convert_with(std::string_view bytes, Encoding encoding,
                        std::initializer_list<const char*> iconv_names) {
  std::optional<ToUtf8> converter = ToUtf8::open(iconv_names);
  if (!converter) {
    throw Failure(kind::runtime,
                  "この環境の iconv は " + std::string(message_name(encoding)) + " を読めません");
  }
  return converter->convert(bytes);
}

// `bytes` read as UTF-16 of one byte order after `skipped` bytes of mark;
// offsets count from the start of the whole.
Conversion convert_utf16(std::string_view bytes, std::size_t skipped, const char* iconv_name) {
  Conversion conversion = convert_with(bytes.substr(skipped), Encoding::utf16, {iconv_name});
  if (conversion.refused_at) {
    *conversion.refused_at += skipped;
  }
  return conversion;
}

Conversion read_as(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
      if (const std::optional<std::size_t> offset = utf8::first_invalid_byte(bytes)) {
        return Conversion{{}, offset};
      }
      return Conversion{std::string(bytes), std::nullopt};
    case Encoding::shift_jis:
      // Code page 932 first: it is what Windows editors write (NEC and IBM
      // characters such as ①, and 0x5C as the backslash, where plain Shift_JIS
      // readers give a yen sign).
      return convert_with(bytes, encoding, {"CP932", "WINDOWS-31J", "SHIFT_JIS"});
    case Encoding::euc_jp:
      // The Microsoft variant first: it adds the NEC characters (①) that
      // EUC-JP files written on Windows hold; iconvs without it read the rest.
      return convert_with(bytes, encoding, {"EUC-JP-MS", "EUCJP-MS", "EUC-JP"});
    case Encoding::utf16:
      if (bytes.starts_with(UTF16LE_BOM)) {
        return convert_utf16(bytes, UTF16LE_BOM.size(), "UTF-16LE");
      }
      if (bytes.starts_with(UTF16BE_BOM)) {
        return convert_utf16(bytes, UTF16BE_BOM.size(), "UTF-16BE");
      }
      return Conversion{{}, 0};
    case Encoding::utf16le:
      return convert_utf16(bytes, bytes.starts_with(UTF16LE_BOM) ? UTF16LE_BOM.size() : 0,
                           "UTF-16LE");
    case Encoding::utf16be:
      return convert_utf16(bytes, bytes.starts_with(UTF16BE_BOM) ? UTF16BE_BOM.size() : 0,
                           "UTF-16BE");
  }
  return Conversion{{}, 0};
}

// ---------------------------------------------------------------------------
// Lines that may not read as they were written.

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// What a decoded line holds that tells of its reading.
struct LineLook {
  bool replacement = false;  // U+FFFD: characters lost before the file reached us
  std::optional<char32_t> private_use;
  bool half_width_katakana = false;
  bool kana = false;
  bool kanji = false;

  // What other encodings' text becomes when read as Shift_JIS or EUC-JP.
  bool garbled() const { return private_use || half_width_katakana; }
};

LineLook look_of(std::string_view line) {
  LineLook look;
  for (std::size_t position = 0; position < line.size();) {
    const char32_t c = utf8::next(line, position);
    look.replacement = look.replacement || c == REPLACEMENT_CHARACTER;
    if (c >= 0xE000 && c <= 0xF8FF && !look.private_use) {
      look.private_use = c;
    }
    look.half_width_katakana = look.half_width_katakana || (c >= 0xFF61 && c <= 0xFF9F);
    look.kana = look.kana || (c >= 0x3041 && c <= 0x30FF);
    look.kanji = look.kanji || (c >= 0x4E00 && c <= 0x9FFF);
  }
  return look;
}

// Calls `each(number, line)` for the lines of `text`, split where
// book_model::split_lines splits: LF, CR LF, CR, VT, FF, FS, GS, RS, and in
// UTF-8 (`utf8_text`) also NEL, LS and PS. In Shift_JIS and EUC-JP those
// bytes are never part of a character, so the lines of the bytes are the
// lines of their text.
template <class Each>
void for_each_line(std::string_view text, bool utf8_text, const Each& each) {
  std::size_t number = 1;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (byte == '\r') {
      length = at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    } else if (byte == '\n' || byte == 0x0B || byte == 0x0C || (byte >= 0x1C && byte <= 0x1E)) {
      length = 1;
    } else if (utf8_text && byte == 0xC2 && at + 1 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) == 0x85) {
      length = 2;
    } else if (utf8_text && byte == 0xE2 && at + 2 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
      length = 3;
    }
    if (length == 0) {
      ++at;
      continue;
    }
    each(number++, text.substr(start, at - start));
    at += length;
    start = at;
  }
  if (start < text.size()) {
    each(number, text.substr(start));
  }
}

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// The notes of a text, the first MAX_LINE_NOTES of them one by one: a text
// saved in two encodings may have thousands of such lines.
class LineNotes {
 public:
  static constexpr std::size_t MAX_LINE_NOTES = 20;

  void add(std::size_t line, std::string message) {
    if (notes_.size() < MAX_LINE_NOTES) {
      notes_.push_back({line, std::move(message)});
    } else {
      ++more_;
      last_line_ = line;
    }
  }

  std::vector<LineNote> take() && {
    if (more_ > 0) {
      notes_.push_back({last_line_, "ほかにも " + std::to_string(more_) +
                                        " 行、文字化けしているおそれのある行があります（この行が"
                                        "最後です）。"});
    }
    return std::move(notes_);
  }

 private:
  std::vector<LineNote> notes_;
  std::size_t more_ = 0;
  std::size_t last_line_ = 0;
};

std::string replacement_note() {
  return "この行に置き換え文字「\uFFFD」（U+FFFD）があります。原稿がこのファイルになる前に、"
         "元の文字が失われています。正しい文字に書き直してください。";
}

// The lines of `text`, decoded whole from UTF-8 or UTF-16, that hold U+FFFD.
std::vector<LineNote> replacement_notes(std::string_view text) {
  LineNotes notes;
  if (text.find("\xEF\xBF\xBD") == std::string_view::npos) {
    return std::move(notes).take();
  }
  for_each_line(text, true, [&](std::size_t number, std::string_view line) {
    if (look_of(line).replacement) {
      notes.add(number, replacement_note());
    }
  });
  return std::move(notes).take();
}

bool has_non_ascii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The encoding a line of `bytes`, garbled in `read_in`, reads in as
// Japanese: UTF-8 (valid UTF-8 of kana or kanji is seldom anything else), or
// the other of Shift_JIS and EUC-JP, where its reading must hold kana: pairs
// of half-width katakana read as EUC-JP kanji, never as kana.
std::optional<Encoding> encoding_of_garbled_line(std::string_view bytes, Encoding read_in,
                                                 ToUtf8& other) {
  if (!utf8::first_invalid_byte(bytes)) {
    const LineLook look = look_of(bytes);
    if ((look.kana || look.kanji) && !look.garbled()) {
      return Encoding::utf8;
    }
  }
  const Conversion conversion = other.convert(bytes);
  if (conversion.refused_at || has_stray_control(conversion.text)) {
    return std::nullopt;
  }
  const LineLook look = look_of(conversion.text);
  if (!look.kana || look.garbled()) {
    return std::nullopt;
  }
  return read_in == Encoding::shift_jis ? Encoding::euc_jp : Encoding::shift_jis;
}

// The lines of `bytes`, read whole as Shift_JIS or EUC-JP (`read_in`), that
// hold U+FFFD, read as mojibake but as Japanese in another encoding, or hold
// an editor's own characters.
std::vector<LineNote> legacy_notes(std::string_view bytes, Encoding read_in) {
  LineNotes notes;
  if (!has_non_ascii(bytes)) {
    return std::move(notes).take();
  }
  std::optional<ToUtf8> same = read_in == Encoding::shift_jis
                                   ? ToUtf8::open({"CP932", "WINDOWS-31J", "SHIFT_JIS"})
                                   : ToUtf8::open({"EUC-JP-MS", "EUCJP-MS", "EUC-JP"});
  std::optional<ToUtf8> other = read_in == Encoding::shift_jis
                                    ? ToUtf8::open({"EUC-JP-MS", "EUCJP-MS", "EUC-JP"})
                                    : ToUtf8::open({"CP932", "WINDOWS-31J", "SHIFT_JIS"});
  if (!same || !other) {
    return std::move(notes).take();  // the whole was read with one, so this does not happen
  }
  const std::string read_name = author_name(read_in);
  for_each_line(bytes, false, [&](std::size_t number, std::string_view line) {
    if (!has_non_ascii(line)) {
      return;
    }
    const Conversion conversion = same->convert(line);
    if (conversion.refused_at) {
      return;  // cannot be: the whole reads
    }
    const LineLook look = look_of(conversion.text);
    if (look.replacement) {
      notes.add(number, replacement_note());
      return;
    }
    if (!look.garbled()) {
      return;
    }
    if (const std::optional<Encoding> saved = encoding_of_garbled_line(line, read_in, *other)) {
      notes.add(number, "この行は " + author_name(*saved) +
                            " で保存されているようです（ほかの行は " + read_name +
                            " として読みました）。このままでは文字化けするので、原稿全体を"
                            "一つの文字コード（UTF-8 がお勧めです）で保存し直してください。");
    } else if (look.private_use) {
      notes.add(number, "この行に " + read_name + " の外字（利用者が定義した文字 " +
                            code_point_name(*look.private_use) +
                            "）があり、本を読む端末では表示されません。ふつうの文字に"
                            "書き直してください。");
    }
  });
  return std::move(notes).take();
}

// The notes on the lines of `text`, decoded from `bytes` in `encoding`.
std::vector<LineNote> notes_on_lines(std::string_view bytes, std::string_view text,
                                     Encoding encoding) {
  if (encoding == Encoding::shift_jis || encoding == Encoding::euc_jp) {
    return legacy_notes(bytes, encoding);
  }
  return replacement_notes(text);
}

// "13 バイト目の 0xff": where reading stopped, counted from 1 as an author
// counts (the first byte is 「1 バイト目」).
std::string place_of(std::string_view bytes, std::size_t offset) {
  char byte[8] = "";
  if (offset < bytes.size()) {
    std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(bytes[offset]));
  }
  return std::to_string(offset + 1) + " バイト目の " + byte;
}

DecodedText decode_named(std::string_view bytes, Encoding encoding) {
  Conversion conversion = read_as(bytes, encoding);
  if (!conversion.refused_at) {
    std::vector<LineNote> notes = notes_on_lines(bytes, conversion.text, encoding);
    return DecodedText{std::move(conversion.text), author_name(encoding), std::move(notes)};
  }
  if (encoding == Encoding::utf16 && !bytes.starts_with(UTF16LE_BOM) &&
      !bytes.starts_with(UTF16BE_BOM)) {
    throw Failure(kind::decode,
                  "原稿を UTF-16 として読めません（先頭にバイト順マークがありません。"
                  "utf-16le か utf-16be を指定してください）");
  }
  throw Failure(kind::decode, "原稿を " + std::string(message_name(encoding)) +
                                  " として読めません（" + place_of(bytes, *conversion.refused_at) +
                                  "）");
}

DecodedText decode_auto(std::string_view bytes) {
  // A byte-order mark is the editor's own word for the encoding.
  if (bytes.starts_with(UTF8_BOM)) {
    Conversion conversion = read_as(bytes.substr(UTF8_BOM.size()), Encoding::utf8);
    if (conversion.refused_at) {
      throw Failure(kind::decode, "原稿を UTF-8 として読めません（" +
                                      place_of(bytes, *conversion.refused_at + UTF8_BOM.size()) +
                                      "）");
    }
    std::vector<LineNote> notes = replacement_notes(conversion.text);
    return DecodedText{std::move(conversion.text), "UTF-8", std::move(notes)};
  }
  if (bytes.starts_with(UTF16LE_BOM) || bytes.starts_with(UTF16BE_BOM)) {
    return decode_named(bytes, Encoding::utf16);
  }
  const std::optional<std::size_t> not_utf8 = utf8::first_invalid_byte(bytes);
  if (!not_utf8) {
    return DecodedText{std::string(bytes), "UTF-8", replacement_notes(bytes)};
  }
  // EUC-JP before Shift_JIS: Shift_JIS readers accept much EUC-JP text as
  // half-width katakana and kanji, while EUC-JP readers stumble over the first
  // hiragana of a Shift_JIS text (or make a C1 control of it).
  for (const Encoding encoding : {Encoding::euc_jp, Encoding::shift_jis}) {
    Conversion conversion = read_as(bytes, encoding);
    if (!conversion.refused_at && !has_stray_control(conversion.text)) {
      std::vector<LineNote> notes = legacy_notes(bytes, encoding);
      return DecodedText{std::move(conversion.text), author_name(encoding), std::move(notes)};
    }
  }
  throw Failure(kind::decode,
                "原稿の文字コードが分かりません。UTF-8 で保存し直すか、--encoding で文字コードを"
                "指定してください（UTF-8 としては " +
                    place_of(bytes, *not_utf8) +
                    " で読めず、EUC-JP と Shift_JIS としても読めません）");
}

}  // namespace

const std::vector<std::string>& encoding_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"auto"};
    for (const EncodingName& named : NAMED) {
      all.emplace_back(named.name);
    }
    return all;
  }();
  return names;
}

DecodedText decode_text(std::string_view bytes, std::string_view encoding) {
  if (same_name(encoding, "auto")) {
    return decode_auto(bytes);
  }
  for (const EncodingName& named : NAMED) {
    if (same_name(encoding, named.name)) {
      return decode_named(bytes, named.encoding);
    }
  }
  throw Failure(kind::value,
                "文字コード「" + std::string(encoding) +
                    "」は読めません。auto、utf-8、shift_jis（sjis、cp932、windows-31j）、euc-jp、"
                    "utf-16、utf-16le、utf-16be のどれかを指定してください");
}

bool has_stray_control(std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    const char32_t c = utf8::next(text, position);
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1B) || (c >= 0x7F && c <= 0x9F)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> jis_x0213_character(int plane, int row, int cell) {
  if (plane < 1 || plane > 2 || row < 1 || row > 94 || cell < 1 || cell > 94) {
    return std::nullopt;
  }
  // EUC-JISX0213 sets plane 1 in two bytes from 0xA1 and plane 2 behind the
  // single shift 0x8F.
  std::string bytes = plane == 2 ? "\x8F" : "";
  bytes += static_cast<char>(0xA0 + row);
  bytes += static_cast<char>(0xA0 + cell);
  std::optional<ToUtf8> converter = ToUtf8::open({"EUC-JISX0213"});
  if (!converter) {
    return std::nullopt;
  }
  Conversion conversion = converter->convert(bytes);
  if (conversion.refused_at || conversion.text.empty()) {
    return std::nullopt;
  }
  return std::move(conversion.text);
}

}  // namespace foundation
