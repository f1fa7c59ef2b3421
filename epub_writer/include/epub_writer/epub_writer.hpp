#pragma once

// The book as an EPUB 3 publication for vertical reading, as the stores take
// it: a cover, a title page, one XHTML file per chapter, a colophon page,
// navigation for new and old readers, the book information and accessibility
// metadata, and the look from a stylesheet the author can replace.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"

namespace epub_writer {

// What the book does not say itself. Its author (dc:creator), whether it has a
// contents page, a cover or a colophon page, and its book information come from
// the book.
struct EpubOptions {
  // The stylesheet copied into the book (the kit's template/vertical_book.css,
  // or the author's own). UTF-8, at most MAX_STYLESHEET_BYTES. The fonts and
  // pictures it refers to by relative url() are packed with it.
  std::filesystem::path stylesheet;
  // dcterms:modified, in UTC: the manuscript's modification time, so that the
  // same inputs give the same bytes.
  std::optional<std::chrono::sys_seconds> modified;
  // The Kindle app's reading guidance after the title page, for an EPUB an
  // author uploads to Kindle; other stores' readers have no such menu.
  bool reading_guide = false;
};

inline constexpr std::uintmax_t MAX_STYLESHEET_BYTES = 1 << 20;
// More chapters than this are refused: each is an entry of the tables of
// contents, and readers slow down long before.
inline constexpr std::size_t MAX_CHAPTERS = 10'000;
// Kindle Direct Publishing takes fewer than 300 HTML files in a book: beyond
// this many XHTML files (the navigation document counted), chapters in a row
// share files.
inline constexpr std::size_t MAX_XHTML_FILES = 299;

// A finished EPUB, not yet in a file, and what it holds.
struct EpubBook {
  std::string bytes;
  std::size_t chapters = 0;  // chapter headings, each starting a file unless grouped
  std::size_t blocks = 0;    // paragraphs and headings (page breaks not counted)
  std::size_t chars = 0;     // code points a reader sees in them
  std::size_t pictures = 0;  // pictures shown, each time one is shown
};

// The EPUB of `book`: the same inputs always give the same bytes. Throws
// Failure: FileNotFoundError without the stylesheet or a file it refers to,
// RuntimeError without a modification time or beyond MAX_CHAPTERS,
// DocumentError for a text XML cannot hold, a part larger than
// foundation::MAX_PART_BYTES or a stylesheet that refers to what a book cannot
// hold (a remote file, one outside its folder, @import, …), OSError when the
// stylesheet or a file it refers to cannot be read.
EpubBook make_epub(const book_model::Book& book, const EpubOptions& options);

}  // namespace epub_writer
