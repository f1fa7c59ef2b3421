#include "epub_writer/epub_writer.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "book_model/book_info.hpp"
#include "book_model/front_matter.hpp"
#include "content_documents.hpp"
#include "foundation/files.hpp"
#include "foundation/utf8.hpp"
#include "foundation/zip_archive.hpp"
#include "layout.hpp"
#include "markup.hpp"
#include "metadata.hpp"
#include "navigation.hpp"
#include "package_document.hpp"
#include "stylesheet_resources.hpp"
#include "typesetting.hpp"

namespace epub_writer {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::Failure;
using foundation::ZipWriter;

// The stylesheet's resources lie beside it.
static_assert(STYLESHEET_HREF.starts_with(STYLESHEET_FOLDER) &&
              STYLESHEET_HREF.find('/', STYLESHEET_FOLDER.size()) == std::string_view::npos);

namespace {

std::string read_stylesheet(const fs::path& path) {
  if (path.empty() || !foundation::path_exists(path)) {
    throw Failure(kind::file_not_found, "スタイルシートが見つかりません: " + display_path(path));
  }
  std::string css = foundation::read_file(path, MAX_STYLESHEET_BYTES, "スタイルシート");
  // Readers take a stylesheet without @charset as UTF-8.
  if (const auto offset = foundation::utf8::first_invalid_byte(css)) {
    throw Failure(kind::decode, "スタイルシートが UTF-8 として正しくありません（" +
                                    std::to_string(*offset + 1) + " バイト目）: " + display_path(path));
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
  std::vector<book_model::Block> front;  // the layout's title page and contents point into it
  std::vector<book_model::Block> back;   // and its colophon page into this
  PackedStylesheet stylesheet;           // the layout's stylesheet resources point into it
  std::string bytes;
  Layout layout;
};

// The ISBN when the book has one, which stores match the book by; otherwise an
// identifier of our own that stays with the title, subtitle and author.
std::string identifier_of(const book_model::Book& book, const Layout& layout) {
  if (book.info.isbn) {
    return "urn:isbn:" + *book.info.isbn;
  }
  return book_identifier(layout.title, layout.subtitle, layout.author);
}

// The package in a fixed order: the mimetype first and stored, as readers
// identify the format from the archive's first bytes; then the container, the
// package document, navigation, stylesheets and the content documents.
Built build(const book_model::Book& book, const EpubOptions& options) {
  if (!options.modified) {
    throw Failure(kind::runtime, "EPUB の更新日時が指定されていません");
  }
  const std::string modified = utc_timestamp(*options.modified);
  Built built;
  built.stylesheet = pack_stylesheet(read_stylesheet(options.stylesheet), options.stylesheet);
  book_model::FrontMatterChoices choices;
  // The Kindle app's guidance means nothing to readers of other stores' books.
  choices.kindle_guidance = options.reading_guide;
  built.front = book_model::front_matter(book, choices);
  if (book.colophon_page) {
    built.back = book_model::colophon_page(book);
  }
  built.layout = lay_out(book, built.front, built.back);
  built.layout.stylesheet_resources = built.stylesheet.resources;
  const Layout& layout = built.layout;
  const std::optional<std::string>& author = layout.author;
  const PackageMetadata metadata{identifier_of(book, layout), author, modified, book.info};

  ZipWriter zip;
  zip.add_new("mimetype", {"application/epub+zip"}, ZipWriter::Method::stored);
  zip.add_new("META-INF/container.xml", {container_document()}, ZipWriter::Method::deflated);
  add_part(zip, PACKAGE_DOCUMENT_NAME, package_document(layout, metadata));
  add_part(zip, NAVIGATION_HREF, navigation_document(layout));
  add_part(zip, NCX_HREF, ncx_document(layout, metadata.identifier, author));
  if (layout.typesetting) {
    add_part(zip, TYPESETTING_HREF, std::string(typesetting_stylesheet()));
  }
  add_part(zip, STYLESHEET_HREF, std::move(built.stylesheet.css));
  // Beside the stylesheet, as its url()s name them. Their bytes go to the
  // archive: the package document is written already.
  for (StylesheetResource& resource : built.stylesheet.resources) {
    zip.add_new(std::string(PACKAGE_FOLDER) + std::string(STYLESHEET_FOLDER) + resource.href,
                {std::move(resource.bytes)},
                resource.compressed ? ZipWriter::Method::stored : ZipWriter::Method::deflated);
  }
  for (const ContentDocument& doc : layout.documents) {
    add_part(zip, std::string(TEXT_FOLDER) + doc.file_name, content_document(doc, layout));
  }
  // Pictures are compressed already: stored as they are, deflating gains nothing.
  for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
    zip.add_new(std::string(PACKAGE_FOLDER) + std::string(IMAGES_FOLDER) +
                    picture_file_name(i, layout.pictures[i]),
                {layout.pictures[i].bytes}, ZipWriter::Method::stored);
  }
  if (layout.cover != nullptr && layout.cover_stored_apart) {
    zip.add_new(std::string(PACKAGE_FOLDER) + std::string(IMAGES_FOLDER) + layout.cover_file_name,
                {layout.cover->bytes}, ZipWriter::Method::stored);
  }
  built.bytes = zip.finish();
  return built;
}

}  // namespace

EpubBook make_epub(const book_model::Book& book, const EpubOptions& options) {
  Built built = build(book, options);
  EpubBook epub;
  epub.bytes = std::move(built.bytes);
  epub.chapters = built.layout.chapter_count;
  epub.blocks = built.layout.block_count;
  epub.chars = built.layout.char_count;
  epub.pictures = static_cast<std::size_t>(std::count_if(
      book.blocks.begin(), book.blocks.end(),
      [](const book_model::Block& block) { return block.kind == book_model::BlockKind::image; }));
  return epub;
}

}  // namespace epub_writer
