#include "docx_writer/docx_writer.hpp"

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

}  // namespace

DocxTemplate DocxTemplate::open(const std::filesystem::path& template_path) {
  Document doc = Document::open(template_path);
  const Element section = body_section_properties(doc);
  keep_only(doc, section);
  return DocxTemplate(std::move(doc), section);
}

void DocxTemplate::fill(const book_model::Book& book, const DocxOptions& options) {
  options_ = options;
  const std::vector<book_model::Block> front = book_model::front_matter(book, {});
  pictures_ = write_blocks(doc_, front, book.blocks, book.pictures);
  doc_.set_core_properties(document_layer::CoreProperties{
      book_model::plain_text(book.title_spans), plain_author(book), "ja-JP", options.modified});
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
