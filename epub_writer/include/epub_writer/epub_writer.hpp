#pragma once

// The book as an EPUB 3 publication for vertical reading: one XHTML file per
// chapter, a title page with the reading guidance, navigation for new and old
// readers, and the look from a stylesheet the author can replace.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"

namespace epub_writer {

using foundation::Failure;

// What the book does not say itself. Its author (dc:creator) and whether it
// has a contents page come from the book.
struct EpubOptions {
  // The stylesheet copied into the book (the kit's template/vertical_book.css,
  // or the author's own). UTF-8, at most MAX_STYLESHEET_BYTES.
  std::filesystem::path stylesheet;
  // dcterms:modified, in UTC. convert_book_to_epub takes the manuscript's
  // modification time when it is unset; write_epub requires it.
  std::optional<std::chrono::sys_seconds> modified;
  // Unset, the book replaces a file at the output path. Set, it never replaces
  // one: the book goes to the name this gives instead (asked again while taken).
  std::function<std::filesystem::path()> next_free_name;
};

inline constexpr std::uintmax_t MAX_STYLESHEET_BYTES = 1 << 20;
// More chapters than this are refused: each is a file of its own, and readers
// slow down long before.
inline constexpr std::size_t MAX_CHAPTERS = 10'000;

// What a written book holds. Texts are UTF-8.
struct EpubResult {
  std::string title;                    // as written in the manuscript, trimmed
  std::optional<std::string> subtitle;  // never an empty text
  std::size_t chapters = 0;             // chapter headings, each starting a file
  std::size_t blocks = 0;               // paragraphs and headings (page breaks not counted)
  std::size_t chars = 0;                // code points a reader sees in them
  std::size_t pictures = 0;             // pictures shown, each time one is shown
  std::filesystem::path output_path;    // where the book was placed
  // Ruby and emphasis marks left as plain text because notation was off.
  std::size_t notation_marks_as_text = 0;
};

// The bytes of the EPUB of `book`: the same inputs always give the same bytes.
// Throws Failure: FileNotFoundError without the stylesheet, RuntimeError
// without a modification time or beyond MAX_CHAPTERS, DocumentError for a
// text XML cannot hold or a part larger than foundation::MAX_PART_BYTES,
// OSError when the stylesheet cannot be read.
std::string make_epub(const book_model::Book& book, const EpubOptions& options);

// Writes the EPUB of `book` to `output_path` all or nothing: it is built under
// a hidden name beside `output_path` and moved there in one step, so on failure
// `output_path` is as it was and no temporary file remains. A folder, the
// stylesheet itself or a file we may not write is refused. Throws Failure.
EpubResult write_epub(const book_model::Book& book, const EpubOptions& options,
                      const std::filesystem::path& output_path);

struct EpubConversionOptions {
  // Read ruby (|漢字《かんじ》), emphasis dots (《《強調》》) and upright digits.
  bool notation = false;
  // A contents page after the reading guidance, linking to every chapter and
  // section.
  bool table_of_contents = false;
  // The author, on the title page and as dc:creator (none when blank).
  std::optional<std::string> author = std::nullopt;
  // A line that is only ![description](path) places the picture at `path`
  // (relative to the manuscript's folder), stored in the book.
  bool images = false;
  EpubOptions epub;
};

// Reads the manuscript at `md_path` and writes its EPUB as write_epub does.
// Also refuses an output path that reaches the manuscript. Throws Failure
// (FileNotFoundError without the manuscript, and the failures of reading it and
// of write_epub).
EpubResult convert_book_to_epub(const std::filesystem::path& md_path,
                                const std::filesystem::path& output_path,
                                const EpubConversionOptions& options);

}  // namespace epub_writer
