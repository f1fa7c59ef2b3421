#include "docx_writer/docx_writer.hpp"

#include "book_model/book_info.hpp"
#include "book_model/front_matter.hpp"
#include "foundation/failure.hpp"
#include "paragraph_writer.hpp"

namespace docx_writer {

using document_layer::Document;
using document_layer::Element;

namespace {

Element body_section_properties(const Document& doc) {
  const auto found = doc.xpath(doc.body(), "./w:sectPr");
  if (found.empty()) {
    throw foundation::Failure(foundation::kind::runtime,
                              "テンプレートに sectPr（ページ設定）がありません。");
  }
  return found.front();
}

// The template's sample content goes, and with it any section break held in
// a paragraph: the book's sections all take the template's body-level one.
void keep_only(Document& doc, Element keep) {
  for (const Element child : doc.children(doc.body())) {
    if (child != keep) {
      doc.remove(child);
    }
  }
}

std::optional<std::string> plain_author(const book_model::Book& book) {
  if (!book.author_spans) {
    return std::nullopt;
  }
  return book_model::plain_text(*book.author_spans);
}

// Where the book information goes in the package, with what Word offers:
//
//   information    property                              why there
//   -------------  ------------------------------------  ----------------------
//   description    dc:description (core)                 Word shows it as the
//                                                        document's Comments
//   ISBN           dc:identifier "urn:isbn:…" (core),    the core's identifier,
//                  and the custom "ISBN", its 13 digits  as the EPUB names it;
//                                                        Word shows only the
//                                                        custom one
//   publisher      custom "Publisher"                    the core properties
//                                                        have no publisher;
//                                                        Word's Custom tab
//                                                        offers this name
//   date           custom "PublicationDate", text        dcterms:created and
//                  YYYY-MM-DD                            modified are the
//                                                        file's times; a Word
//                                                        date (vt:filetime) is
//                                                        an instant, which a
//                                                        reader west of UTC
//                                                        sees a day early
//   edition        custom "Edition", text                cp:version is the
//                                                        file's version
//   series         custom "Series", text
//   volume         custom "Volume", a number (vt:i4)
//
// The extended properties (docProps/app.xml) stay the template's: their
// Company may be the publisher's own choice.
document_layer::CoreProperties core_properties(const book_model::Book& book,
                                               const DocxOptions& options) {
  document_layer::CoreProperties core;
  core.title = book_model::plain_text(book.title_spans);
  core.creator = plain_author(book);
  core.language = "ja-JP";
  core.modified = options.modified;
  core.description = book.info.description;
  if (book.info.isbn) {
    core.identifier = "urn:isbn:" + *book.info.isbn;
  }
  return core;
}

std::vector<document_layer::CustomProperty> custom_properties(const book_model::BookInfo& info) {
  std::vector<document_layer::CustomProperty> custom;
  const auto text = [&](const char* name, const std::optional<std::string>& value) {
    if (value) {
      custom.push_back(document_layer::CustomProperty{name, *value});
    }
  };
  text("Publisher", info.publisher);
  text("PublicationDate", info.date);
  text("ISBN", info.isbn);
  text("Series", info.series);
  if (info.volume) {
    custom.push_back(document_layer::CustomProperty{"Volume", std::int32_t{*info.volume}});
  }
  text("Edition", info.edition);
  return custom;
}

}  // namespace

DocxTemplate DocxTemplate::open(const std::filesystem::path& template_path) {
  Document doc = Document::open(template_path, "テンプレート");
  const Element section = body_section_properties(doc);
  keep_only(doc, section);
  return DocxTemplate(std::move(doc), section);
}

void DocxTemplate::fill(const book_model::Book& book, const DocxOptions& options) {
  options_ = options;
  // The colophon page is the book's last: its style is asked for before the
  // first paragraph, so that a template without it fails at once.
  if (book.colophon_page) {
    doc_.require_style(COLOPHON_STYLE);
  }
  const std::vector<book_model::Block> front =
      book_model::front_matter(book, {.kindle_guidance = options.reading_guide});
  const std::vector<book_model::Block> back =
      book.colophon_page ? book_model::colophon_page(book) : std::vector<book_model::Block>{};
  pictures_ =
      write_blocks(doc_, BookBlocks{front, book.blocks, back, book.pictures}, options.chapter_page);
  doc_.set_core_properties(core_properties(book, options));
  if (const auto custom = custom_properties(book.info); !custom.empty()) {
    doc_.set_custom_properties(custom);
  }
  const auto children = doc_.children(doc_.body());
  if (children.empty() || children.back() != section_) {
    doc_.move_to_end(section_);
  }
}

DocxBook DocxTemplate::finish() {
  document_layer::Package package = doc_.package(document_layer::PackageOptions{
      .drop_unreferenced_media = true,
      .without_template_description = options_.without_template_description});
  return DocxBook{std::move(package.bytes), package.counts.paragraphs, package.counts.chars,
                  pictures_};
}

DocxBook make_docx(const std::filesystem::path& template_path, const book_model::Book& book,
                   const DocxOptions& options) {
  DocxTemplate docx = DocxTemplate::open(template_path);
  docx.fill(book, options);
  return docx.finish();
}

}  // namespace docx_writer
