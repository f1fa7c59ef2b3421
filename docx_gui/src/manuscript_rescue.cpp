#include "docx_gui/manuscript_rescue.hpp"

#include <system_error>

#include "book_model/manuscript.hpp"
#include "foundation/files.hpp"
#include "foundation/text_encoding.hpp"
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

// The encoding foundation::decode_text reads for `rescue`.
std::string_view decoded_as(Rescue rescue) {
  switch (rescue) {
    case Rescue::strip_bom:
      return "utf-8";
    case Rescue::utf16:
      return "utf-16";  // with a byte-order mark, either byte order
    case Rescue::euc_jp:
      return "euc-jp";
    case Rescue::shift_jis:
      return "shift_jis";  // as Windows writes it: code page 932
  }
  return "";
}

std::optional<std::string> read_as(std::string_view bytes, Rescue rescue) {
  if (rescue == Rescue::strip_bom) {
    if (!bytes.starts_with(UTF8_BOM)) {
      return std::nullopt;
    }
    bytes.remove_prefix(UTF8_BOM.size());
  }
  try {
    return foundation::decode_text(bytes, decoded_as(rescue)).text;
  } catch (const Failure& failure) {
    if (failure.kind() != kind::decode) {
      throw;
    }
    return std::nullopt;
  }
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
  if (text && foundation::has_stray_control(*text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<Rescue> find_rescue(const fs::path& md_path, const Failure& failure) {
  if (failure.kind() != kind::decode && failure.kind() != kind::runtime) {
    return std::nullopt;
  }
  const std::string bytes = foundation::read_file(md_path, MAX_MANUSCRIPT_BYTES, "原稿");
  if (failure.kind() == kind::runtime) {
    return fails_only_for_the_bom(bytes, failure) ? std::optional(Rescue::strip_bom) : std::nullopt;
  }
  // A decoding failure with a manuscript in valid UTF-8 came from the template.
  if (!utf8::first_invalid_byte(bytes)) {
    return std::nullopt;
  }
  // The encoding the converter's own detection finds (a byte-order mark's
  // word, then EUC-JP, then Shift_JIS), if it reads the whole file.
  foundation::DecodedText decoded;
  try {
    decoded = foundation::decode_text(bytes);
  } catch (const Failure& failure) {
    if (failure.kind() != kind::decode) {
      throw;
    }
    return std::nullopt;
  }
  // A rescue reads no more than rescued_text() accepts.
  if (foundation::has_stray_control(decoded.text)) {
    return std::nullopt;
  }
  for (const Rescue rescue : {Rescue::utf16, Rescue::euc_jp, Rescue::shift_jis}) {
    if (decoded.encoding == encoding_name(rescue)) {
      return rescue;
    }
  }
  return std::nullopt;
}

std::string rescued_manuscript(const fs::path& md_path, Rescue rescue) {
  const std::string bytes = foundation::read_file(md_path, MAX_MANUSCRIPT_BYTES, "原稿");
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
