#include "fuzz_entries.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "book_model/book.hpp"
#include "book_model/book_info.hpp"
#include "book_model/picture.hpp"
#include "convert_to_vertical_docx/cleanup.hpp"
#include "convert_to_vertical_docx/conversion.hpp"
#include "docx_reader/docx_reader.hpp"
#include "docx_writer/docx_writer.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/files.hpp"
#include "foundation/text_encoding.hpp"
#include "foundation/utf8.hpp"

namespace convert_to_vertical_docx::fuzz {

namespace fs = std::filesystem;

namespace {

const std::string_view EVERY_MARK =
    "# 題名\n### 副題\n\n# 第一章\n## 一\n### 小見出し\n　本文の**太字**です。\n---\n- 項目\n";

// The folder the inputs are written to, made once per process and removed at exit.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("vdocx-fuzz-" + std::to_string(random()));
      if (fs::create_directory(path_)) {
        return;
      }
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

const Scratch& scratch() {
  static const Scratch folder;
  return folder;
}

template <class Action>
void expecting_failures(Action&& action) {
  try {
    action();
  } catch (const foundation::Failure&) {
    // A clear refusal is a correct end for a bad input.
  }
}

// Both writers take every book a reader makes: the EPUB with the kit's
// stylesheet beside the template, and the Word document.
void write_both_books(const book_model::Book& book, const fs::path& template_path) {
  epub_writer::EpubOptions epub;
  epub.stylesheet = template_path.parent_path() / "vertical_book.css";
  epub.modified = std::chrono::sys_seconds{};
  epub_writer::make_epub(book, epub);
  docx_writer::DocxTemplate docx = docx_writer::DocxTemplate::open(template_path);
  docx.fill(book, docx_writer::DocxOptions{});
  docx.finish();
}

}  // namespace

void convert_manuscript(std::string_view bytes, const fs::path& template_path) {
  const fs::path manuscript = scratch() / "book.md";
  foundation::write_file(manuscript, bytes);
  expecting_failures(
      [&] { convert_book_to_docx(template_path, manuscript, scratch() / "book.docx"); });
}

void convert_with_template(std::string_view bytes) {
  const fs::path template_path = scratch() / "template.docx";
  const fs::path manuscript = scratch() / "marks.md";
  foundation::write_file(template_path, bytes);
  foundation::write_file(manuscript, EVERY_MARK);
  expecting_failures(
      [&] { convert_book_to_docx(template_path, manuscript, scratch() / "marks.docx"); });
}

void read_picture(std::string_view bytes) {
  expecting_failures([&] {
    const book_model::PictureHeader header = book_model::read_picture_header(bytes);
    book_model::check_picture_decodes(bytes, header.format);
  });
}

void clean_up_package(std::string_view bytes) {
  const fs::path package = scratch() / "package.docx";
  foundation::write_file(package, bytes);
  expecting_failures([&] { cleanup_docx(package); });
}

void decode_any_text(std::string_view bytes) {
  expecting_failures([&] {
    const foundation::DecodedText decoded = foundation::decode_text(bytes);
    if (foundation::utf8::first_invalid_byte(decoded.text)) {
      throw std::logic_error("not UTF-8 after decoding as " + decoded.encoding);
    }
    // What was found reads the same when named (UTF-8 keeps its mark when named).
    const char* named = decoded.encoding == "Shift_JIS" ? "shift_jis"
                        : decoded.encoding == "EUC-JP"  ? "euc-jp"
                        : decoded.encoding == "UTF-16"  ? "utf-16"
                                                        : nullptr;
    if (named && foundation::decode_text(bytes, named).text != decoded.text) {
      throw std::logic_error("read otherwise when named " + std::string(named));
    }
    if (!named && decoded.encoding != "UTF-8") {
      throw std::logic_error("an encoding of no known name: " + decoded.encoding);
    }
  });
}

void write_annotated_text(std::string_view bytes, const fs::path& template_path) {
  expecting_failures([&] {
    const foundation::DecodedText decoded = foundation::decode_text(bytes);
    book_model::ReadOptions options;
    options.format = book_model::ManuscriptFormat::aozora;
    options.table_of_contents = true;
    const book_model::Book book = book_model::read_manuscript_book(decoded.text, options);
    write_both_books(book, template_path);
  });
}

void read_word_manuscript(std::string_view bytes, const fs::path& template_path) {
  expecting_failures([&] {
    book_model::ReadOptions options;
    options.format = book_model::ManuscriptFormat::docx;
    options.images = true;
    const book_model::Book book = docx_reader::read_docx_book(bytes, options);
    for (const book_model::Block& block : book.blocks) {
      if (block.kind == book_model::BlockKind::image && block.picture >= book.pictures.size()) {
        throw std::logic_error("an image block places no picture of the book");
      }
    }
    write_both_books(book, template_path);
  });
}

namespace {

// A PNG picture of one pixel and the first bytes of a TrueType font: what a
// stylesheet's url() may name beside it.
constexpr unsigned char ONE_PIXEL_PNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
    0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr std::string_view FONT_START{"\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12};

book_model::Book small_book() {
  book_model::ReadOptions options;
  options.table_of_contents = true;
  return book_model::read_book(EVERY_MARK, options);
}

// The lines of `bytes`, the last one without its line feed; `count` of them
// at most, the rest joined to the last.
std::vector<std::string_view> fields_of(std::string_view bytes, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < count) {
    const std::size_t line_feed = bytes.find('\n');
    if (line_feed == std::string_view::npos) {
      break;
    }
    fields.push_back(bytes.substr(0, line_feed));
    bytes.remove_prefix(line_feed + 1);
  }
  fields.push_back(bytes);
  return fields;
}

std::optional<std::string> field(const std::vector<std::string_view>& fields, std::size_t index) {
  if (index >= fields.size()) {
    return std::nullopt;
  }
  return std::string(fields[index]);
}

}  // namespace

void write_with_stylesheet(std::string_view bytes) {
  const fs::path stylesheet = scratch() / "style.css";
  foundation::write_file(stylesheet, bytes);
  foundation::write_file(
      scratch() / "picture.png",
      std::string_view(reinterpret_cast<const char*>(ONE_PIXEL_PNG), sizeof ONE_PIXEL_PNG));
  foundation::write_file(scratch() / "font.ttf", FONT_START);
  static const book_model::Book book = small_book();
  expecting_failures([&] {
    epub_writer::EpubOptions options;
    options.stylesheet = stylesheet;
    options.modified = std::chrono::sys_seconds{};
    epub_writer::make_epub(book, options);
  });
}

void check_book_information(std::string_view bytes, const fs::path& template_path) {
  const std::vector<std::string_view> fields = fields_of(bytes, 7);
  book_model::BookInfo given;
  given.publisher = field(fields, 0);
  given.date = field(fields, 1);
  given.isbn = field(fields, 2);
  given.description = field(fields, 3);
  given.series = field(fields, 4);
  if (const std::optional<std::string> volume = field(fields, 5)) {
    // As the command line reads --volume: a whole number, else no volume.
    char* end = nullptr;
    const long value = std::strtol(volume->c_str(), &end, 10);
    if (!volume->empty() && *end == '\0' && value >= INT_MIN && value <= INT_MAX) {
      given.volume = static_cast<int>(value);
    }
  }
  given.edition = field(fields, 6);
  expecting_failures([&] {
    book_model::Book book = small_book();
    book.info = book_model::checked_book_info(given);
    try {
      book_model::checked_book_info(book.info);
    } catch (const foundation::Failure& failure) {
      throw std::logic_error("accepted book information refused when checked again: " +
                             std::string(failure.what()));
    }
    book.colophon_page = true;
    write_both_books(book, template_path);
  });
}

}  // namespace convert_to_vertical_docx::fuzz
