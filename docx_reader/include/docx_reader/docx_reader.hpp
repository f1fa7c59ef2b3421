#pragma once

// Word manuscripts: a WordprocessingML document (.docx) read into a book, with
// the marks Word sets natively (ruby, emphasis marks, upright and two-line
// text) kept as the book's own.

#include <string_view>

#include "book_model/book.hpp"

namespace docx_reader {

// The book of a Word document's package bytes:
// - title: the first paragraph in the Title style (or a style based on it),
//   else the core properties' title, else the first paragraph with text
//   (which then is no body text); subtitle: the first in the Subtitle
//   style; author: `options.author`, else the first paragraph in the
//   "Velnor Author" style, else the core properties' creator. A title page in
//   corner brackets 『』 loses them when the core properties' title is the text
//   inside them (as a book we write carries it).
// - chapters, sections and sub-headings: paragraphs at outline level 1, 2, 3,
//   from their own properties or their style's (following w:basedOn);
//   empty paragraphs are blank lines; page, column and section breaks and
//   w:pageBreakBefore are page breaks; paragraphs in the Caption style (or
//   our "Velnor Caption") are captions, in "Velnor Colophon" colophon lines.
// - spans: the run properties set on a run or by its character style (not
//   by the paragraph's style): bold, italic, w:em, w:u, w:vertAlign (or a
//   w:position raising or lowering the text),
//   w:eastAsianLayout (vert: upright, combine: two lines), w:sz against the
//   paragraph style's size; w:ruby as ruby.
// - what Word shows as accepted: insertions and moved-to text taken, deletions
//   and moved-from text skipped; field instructions, comments, hidden text
//   and the cached entries of a contents field are not text (a contents
//   field asks for a contents page). Footnote and endnote references are
//   left out with a warning that counts them.
// - the front matter a book written by docx_writer carries (its title page,
//   the Kindle reading guidance and the contents page) is recognised as such.
// - pictures (w:drawing with a:blip r:embed) with `options.images`, read from
//   the package and checked as book_model checks picture files, each described
//   by its wp:docPr descr; without it they are left out with a warning, as
//   are pictures linked from outside the document.
// Notation marks in the text are not read: Word sets its marks natively.
// Throws foundation::Failure (DocumentError) with a message saying what to do
// for a binary Word file (.doc), a password-protected document, a package that
// is not a Word document or has no main document, XML that is not
// well-formed or too large, and for pictures that are missing or in a format
// books do not show; RuntimeError for a document without any text to title it.
book_model::Book read_docx_book(std::string_view package_bytes,
                                const book_model::ReadOptions& options = {});

// Whether the package's styles define the paragraph styles a template gives
// the Word writer ("Velnor Title", "Velnor Chapter", "Velnor Body"): a file
// dropped on the window then more likely is a template than a manuscript
// (though a book we wrote holds them too). False for anything unreadable.
bool holds_template_styles(std::string_view package_bytes);

}  // namespace docx_reader
