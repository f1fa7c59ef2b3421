#include "docx_gui/manuscript_rescue.hpp"

#include <iconv.h>

#include <cerrno>
#include <initializer_list>
#include <system_error>

#include "book_model/manuscript.hpp"
#include "foundation/files.hpp"
#include "foundation/utf8.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using foundation::display_path;
using foundation::Failure;
namespace kind = foundation::kind;
namespace utf8 = foundation::utf8;

namespace {

// The engine reads manuscripts up to this size; a larger one fails for its size.
constexpr std::uintmax_t MAX_MANUSCRIPT_BYTES = 256ull << 20;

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

  // The whole of `bytes` in UTF-8; nothing at the first invalid or truncated
  // sequence, so that no character is ever guessed or replaced.
  std::optional<std::string> convert(std::string_view bytes) {
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    const char* input = bytes.data();
    std::size_t input_left = bytes.size();
    std::size_t used = 0;
    while (input_left > 0) {
      char* output = out.data() + used;
      std::size_t output_left = out.size() - used;
      const std::size_t done =
          call_iconv(&::iconv, handle_, &input, &input_left, &output, &output_left);
      used = static_cast<std::size_t>(output - out.data());
      if (done != static_cast<std::size_t>(-1)) {
        continue;
      }
      if (errno != E2BIG) {
        return std::nullopt;  // EILSEQ, or EINVAL for a sequence cut off at the end
      }
      out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
  }

 private:
  static inline const iconv_t INVALID = reinterpret_cast<iconv_t>(-1);

  explicit ToUtf8(iconv_t handle) : handle_(handle) {}

  iconv_t handle_;
};

std::optional<std::string> decode(std::string_view bytes,
                                  std::initializer_list<const char*> names) {
  std::optional<ToUtf8> converter = ToUtf8::open(names);
  if (!converter) {
    return std::nullopt;
  }
  return converter->convert(bytes);
}

// C0 controls other than tab and the line and page breaks, DEL and the C1
// controls: no editor writes them into a manuscript, so a decoding that yields
// one is the wrong encoding (EUC-JP readers map stray bytes of Shift_JIS to C1).
bool has_stray_control(std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    const char32_t c = utf8::next(text, position);
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1B) || (c >= 0x7F && c <= 0x9F)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> read_as(std::string_view bytes, Rescue rescue) {
  switch (rescue) {
    case Rescue::strip_bom:
      if (!bytes.starts_with(UTF8_BOM)) {
        return std::nullopt;
      }
      bytes.remove_prefix(UTF8_BOM.size());
      if (utf8::first_invalid_byte(bytes)) {
        return std::nullopt;
      }
      return std::string(bytes);
    case Rescue::utf16:
      if (bytes.starts_with(UTF16LE_BOM)) {
        return decode(bytes.substr(UTF16LE_BOM.size()), {"UTF-16LE"});
      }
      if (bytes.starts_with(UTF16BE_BOM)) {
        return decode(bytes.substr(UTF16BE_BOM.size()), {"UTF-16BE"});
      }
      return std::nullopt;
    case Rescue::euc_jp:
      // The Microsoft variant first: it adds the NEC characters (①) that
      // EUC-JP files written on Windows hold; iconvs without it read the rest.
      return decode(bytes, {"EUC-JP-MS", "EUCJP-MS", "EUC-JP"});
    case Rescue::shift_jis:
      // Code page 932 first: it is what Windows editors write (NEC and IBM
      // characters such as ①, and 0x5C as the backslash, where plain Shift_JIS
      // readers give a yen sign).
      return decode(bytes, {"CP932", "WINDOWS-31J", "SHIFT_JIS"});
  }
  return std::nullopt;
}

// The first line that is not blank, by the engine's own rules; nothing when
// every line is blank.
std::optional<std::string_view> first_filled_line(std::string_view text) {
  for (const std::string_view line : book_model::split_lines(text)) {
    if (!book_model::trim(line).empty()) {
      return line;
    }
  }
  return std::nullopt;
}

// True when the engine refused `bytes` for the title that the byte-order mark
// hides: its message quotes the first line, mark and all, and the line is a
// title once the mark is gone.
bool fails_only_for_the_bom(std::string_view bytes, const Failure& failure) {
  if (failure.kind() != kind::runtime || !bytes.starts_with(UTF8_BOM) ||
      utf8::first_invalid_byte(bytes)) {
    return false;
  }
  const std::optional<std::string_view> refused = first_filled_line(bytes);
  const std::optional<std::string_view> title = first_filled_line(bytes.substr(UTF8_BOM.size()));
  return refused && title && refused->starts_with(UTF8_BOM) &&
         failure.message().ends_with(book_model::quoted_literal(*refused)) &&
         book_model::trim(*title).starts_with("# ");
}

}  // namespace

std::optional<std::string> rescued_text(std::string_view bytes, Rescue rescue) {
  std::optional<std::string> text = read_as(bytes, rescue);
  if (text && has_stray_control(*text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<Rescue> find_rescue(const fs::path& md_path, const Failure& failure) {
  if (failure.kind() != kind::decode && failure.kind() != kind::runtime) {
    return std::nullopt;
  }
  const std::string bytes = foundation::read_file(md_path, MAX_MANUSCRIPT_BYTES);
  if (failure.kind() == kind::runtime) {
    return fails_only_for_the_bom(bytes, failure) ? std::optional(Rescue::strip_bom) : std::nullopt;
  }
  // A decoding failure with a manuscript in valid UTF-8 came from the template.
  if (!utf8::first_invalid_byte(bytes)) {
    return std::nullopt;
  }
  // EUC-JP before Shift_JIS: Shift_JIS readers accept most EUC-JP text as
  // half-width katakana and kanji, while EUC-JP readers stumble over the first
  // hiragana of a Shift_JIS text.
  for (const Rescue rescue : {Rescue::utf16, Rescue::euc_jp, Rescue::shift_jis}) {
    if (rescued_text(bytes, rescue)) {
      return rescue;
    }
  }
  return std::nullopt;
}

std::string rescued_manuscript(const fs::path& md_path, Rescue rescue) {
  const std::string bytes = foundation::read_file(md_path, MAX_MANUSCRIPT_BYTES);
  std::optional<std::string> text = rescued_text(bytes, rescue);
  if (!text) {
    throw Failure(kind::decode, "原稿を " + std::string(encoding_name(rescue)) +
                                    " として読めません: " + display_path(md_path));
  }
  return std::move(*text);
}

std::string_view encoding_name(Rescue rescue) {
  switch (rescue) {
    case Rescue::strip_bom:
      return "UTF-8";
    case Rescue::utf16:
      return "UTF-16";
    case Rescue::euc_jp:
      return "EUC-JP";
    case Rescue::shift_jis:
      return "Shift_JIS";
  }
  return "";
}

std::string rescue_explanation(Rescue rescue) {
  if (rescue == Rescue::strip_bom) {
    return "この原稿は先頭に BOM（バイト順マーク）が付いているため、表題を読み取れません。"
           "元のファイルは変えずに、BOM を除いた写しから変換できます。";
  }
  return "この原稿は " + std::string(encoding_name(rescue)) +
         " で保存されているようです。元のファイルは変えずに、UTF-8 に直した写しから変換できます。";
}

std::string rescue_button_label(Rescue rescue) {
  if (rescue == Rescue::strip_bom) {
    return "先頭の BOM を除いて変換";
  }
  return std::string(encoding_name(rescue)) + " として読み込んで変換";
}

std::string rescue_log_line(Rescue rescue) {
  if (rescue == Rescue::strip_bom) {
    return "先頭の BOM を除いた写しから変換します（原稿ファイルは変更しません）。";
  }
  return std::string(encoding_name(rescue)) +
         " として読み込んだ UTF-8 の写しから変換します（原稿ファイルは変更しません）。";
}

}  // namespace docx_gui
