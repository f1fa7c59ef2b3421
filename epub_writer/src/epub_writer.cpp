#include "epub_writer/epub_writer.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "book_model/manuscript.hpp"
#include "content_documents.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"
#include "foundation/utf8.hpp"
#include "foundation/zip_archive.hpp"
#include "layout.hpp"
#include "markup.hpp"
#include "metadata.hpp"
#include "navigation.hpp"
#include "package_document.hpp"

namespace epub_writer {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::ZipWriter;

namespace {

std::string read_stylesheet(const fs::path& path) {
  if (path.empty() || !foundation::path_exists(path)) {
    throw Failure(kind::file_not_found, "スタイルシートが見つかりません: " + display_path(path));
  }
  std::string css = foundation::read_file(path, MAX_STYLESHEET_BYTES);
  // Readers take a stylesheet without @charset as UTF-8.
  if (const auto offset = foundation::utf8::first_invalid_byte(css)) {
    throw Failure(kind::decode, "スタイルシートが UTF-8 として正しくありません（" +
                                    std::to_string(*offset) + " バイト目）: " + display_path(path));
  }
  return css;
}

// Adds one part under the package folder, deflated, refusing what no reader of
// ours would open again.
void add_part(ZipWriter& zip, std::string_view name, std::string content) {
  const std::string full_name = std::string(PACKAGE_FOLDER) + std::string(name);
  check_part_size(content, full_name);
  std::vector<std::string> pieces;
  pieces.push_back(std::move(content));
  zip.add_new(full_name, std::move(pieces), ZipWriter::Method::deflated);
}

struct Built {
  std::string bytes;
  Layout layout;
};

// The package in a fixed order: the mimetype first and stored, as readers
// identify the format from the archive's first bytes; then the container, the
// package document, navigation, stylesheet and the content documents.
Built build(const book_model::Book& book, const EpubOptions& options) {
  if (!options.modified) {
    throw Failure(kind::runtime, "EPUB の更新日時が指定されていません");
  }
  const std::string modified = utc_timestamp(*options.modified);
  std::string stylesheet = read_stylesheet(options.stylesheet);
  Built built{{}, lay_out(book)};
  const Layout& layout = built.layout;
  const std::optional<std::string>& author = layout.author;
  const PackageMetadata metadata{book_identifier(layout.title, author), author, modified};

  ZipWriter zip;
  zip.add_new("mimetype", {"application/epub+zip"}, ZipWriter::Method::stored);
  zip.add_new("META-INF/container.xml", {container_document()}, ZipWriter::Method::deflated);
  add_part(zip, PACKAGE_DOCUMENT_NAME, package_document(layout, metadata));
  add_part(zip, NAVIGATION_HREF, navigation_document(layout));
  add_part(zip, NCX_HREF, ncx_document(layout, metadata.identifier, author));
  add_part(zip, STYLESHEET_HREF, std::move(stylesheet));
  for (const ContentDocument& doc : layout.documents) {
    add_part(zip, std::string(TEXT_FOLDER) + doc.file_name, content_document(doc, layout));
  }
  // Pictures are compressed already: stored as they are, deflating gains nothing.
  for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
    zip.add_new(std::string(PACKAGE_FOLDER) + std::string(IMAGES_FOLDER) +
                    picture_file_name(i, layout.pictures[i]),
                {layout.pictures[i].bytes}, ZipWriter::Method::stored);
  }
  built.bytes = zip.finish();
  return built;
}

bool is_same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::exists(a, error) && fs::equivalent(a, b, error) && !error;
}

// Refuses an output path that would destroy an input, a folder, or a file we
// may not replace.
void check_output_path(const fs::path& output_path, const fs::path& input,
                       std::string_view input_name, const EpubOptions& options) {
  if (is_same_file(output_path, input)) {
    throw Failure(kind::same_file, "出力先が" + std::string(input_name) +
                                       "と同じファイルです: " + display_path(output_path));
  }
  std::error_code error;
  if (fs::is_directory(output_path, error)) {
    throw Failure(kind::file_system, "出力先がフォルダーです: " + display_path(output_path));
  }
  if (!options.next_free_name && foundation::path_exists(output_path)) {
    foundation::check_writable(output_path);
  }
}

EpubResult place(Built built, const book_model::Book& book, const EpubOptions& options,
                 const fs::path& output_path) {
  foundation::TemporaryFile draft = foundation::TemporaryFile::beside(output_path);
  foundation::write_file(draft.path(), built.bytes);
  EpubResult result;
  result.output_path = draft.publish_as(output_path, options.next_free_name);
  result.title = book.title;
  result.subtitle = book.subtitle;
  result.chapters = built.layout.chapter_count;
  result.blocks = built.layout.block_count;
  result.chars = built.layout.char_count;
  result.pictures = static_cast<std::size_t>(std::count_if(
      book.blocks.begin(), book.blocks.end(),
      [](const book_model::Block& block) { return block.kind == book_model::BlockKind::image; }));
  result.notation_marks_as_text = book.notation_marks_as_text;
  return result;
}

std::chrono::sys_seconds modification_time(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(path, error);
  if (error) {
    throw Failure(kind::file_system, "原稿の更新日時を読めません: " + display_path(path) + "（" +
                                         error.message() + "）");
  }
  return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

}  // namespace

std::string make_epub(const book_model::Book& book, const EpubOptions& options) {
  return build(book, options).bytes;
}

EpubResult write_epub(const book_model::Book& book, const EpubOptions& options,
                      const fs::path& output_path) {
  check_output_path(output_path, options.stylesheet, "スタイルシート", options);
  return place(build(book, options), book, options, output_path);
}

EpubResult convert_book_to_epub(const fs::path& md_path, const fs::path& output_path,
                                const EpubConversionOptions& options) {
  if (!foundation::path_exists(md_path)) {
    throw Failure(kind::file_not_found, "原稿が見つかりません: " + display_path(md_path));
  }
  check_output_path(output_path, md_path, "原稿", options.epub);
  check_output_path(output_path, options.epub.stylesheet, "スタイルシート", options.epub);
  EpubOptions epub = options.epub;
  if (!epub.modified) {
    epub.modified = modification_time(md_path);
  }
  book_model::ReadOptions reading;
  reading.notation = options.notation;
  reading.table_of_contents = options.table_of_contents;
  reading.author = options.author;
  reading.images = options.images;
  reading.manuscript_folder = md_path.parent_path();
  const book_model::Book book =
      book_model::read_book(book_model::read_manuscript(md_path), reading);
  return place(build(book, epub), book, epub, output_path);
}

}  // namespace epub_writer
