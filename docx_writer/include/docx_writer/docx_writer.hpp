#pragma once

// The book as a Word document for vertical reading, built on a template: the
// template's page setup, styles, headers and footers, with the book's title
// page, the Kindle app's reading guidance and the body as paragraphs in the
// template's named styles. The package is made in memory in one pass from the
// template's; where it goes is the caller's.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>

#include "book_model/book.hpp"
#include "document_layer/document.hpp"

namespace docx_writer {

struct DocxOptions {
  // The time the package's core properties give (the manuscript's, so that the
  // same inputs give the same bytes).
  std::time_t modified = 0;
  // Leaves out of docProps/app.xml what it says of the template alone (its
  // name, titles of parts, editing time, page and word counts).
  bool without_template_description = false;
  // Every chapter begins a new page, as in a book read page by page: a page
  // break before each chapter heading that no page break precedes already.
  bool chapter_page = false;
  // The Kindle app's reading guidance after the title page; without it the
  // title page is followed by the contents, or the body.
  bool reading_guide = true;
};

// A finished Word document, not yet in a file, and the counts of its body.
struct DocxBook {
  std::string bytes;
  std::size_t paragraphs = 0;  // paragraphs that are direct children of the body
  std::size_t chars = 0;       // code points of their texts
  std::size_t pictures = 0;    // pictures placed, each time one is placed
};

// A template opened for one book: read once, its body emptied but for its
// section properties (the page setup).
class DocxTemplate {
 public:
  // Throws Failure: DocumentError for a file that is not a Word document
  // package (or has no styles when one is needed), OSError when it cannot be
  // read, RuntimeError "テンプレートに sectPr（ページ設定）がありません。" when its body
  // has no section properties of its own.
  static DocxTemplate open(const std::filesystem::path& template_path);

  // Writes the title page, the guidance, the body of `book` and its colophon
  // page when it asks for one, and the core properties, with the book
  // information in them and in the custom properties (docx_writer.cpp says
  // which goes where). Throws Failure (DocumentError) when the template lacks
  // a style a block needs, or, with pictures, readable page size and margins,
  // or a text holds a character XML cannot; for a colophon page without the
  // template's "Velnor Colophon" style before any paragraph is written.
  void fill(const book_model::Book& book, const DocxOptions& options);

  // The finished package, without the template's media that nothing refers to
  // any more. A template is filled and finished once.
  DocxBook finish();

 private:
  DocxTemplate(document_layer::Document doc, document_layer::Element section)
      : doc_(std::move(doc)), section_(section) {}

  document_layer::Document doc_;
  document_layer::Element section_;
  DocxOptions options_;
  std::size_t pictures_ = 0;
};

// DocxTemplate::open(template_path), filled with `book` and finished.
DocxBook make_docx(const std::filesystem::path& template_path, const book_model::Book& book,
                   const DocxOptions& options);

}  // namespace docx_writer
