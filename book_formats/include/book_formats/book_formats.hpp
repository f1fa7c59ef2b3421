#pragma once

// One manuscript, written as the books an author asks for: a Word document, an
// EPUB, or both. The window and the batch converter write through here; each
// format's writer stays unaware of the other.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"
#include "convert_to_vertical_docx/output_naming.hpp"

namespace book_formats {

enum class Format { docx, epub };

// ".docx" or ".epub".
std::string_view extension(Format format);

// The formats of a choice as the command line and the window's settings name
// it: "docx", "epub" or "both" (the Word document first). Nothing for any other
// text.
std::optional<std::vector<Format>> formats_named(std::string_view name);

// What every format of one run is made from.
struct BookRequest {
  std::filesystem::path md_path;        // the manuscript read
  std::filesystem::path template_path;  // the look of a Word document
  std::filesystem::path stylesheet;     // the look of an EPUB
  // Notation, contents, author and pictures; pictures are found from the
  // manuscript's folder whatever `manuscript_folder` says.
  book_model::ReadOptions reading;
};

// What one written book reports. Texts are UTF-8.
struct WrittenBook {
  Format format = Format::docx;
  std::filesystem::path output_path;
  std::string title;
  std::optional<std::string> subtitle;
  // The Word document's body paragraphs, or the EPUB's paragraphs and headings.
  std::size_t paragraphs = 0;
  std::size_t chars = 0;     // code points of their texts
  std::size_t pictures = 0;  // pictures shown, each time one is shown
  // Ruby and emphasis marks left as plain text because notation was off.
  std::size_t notation_marks_as_text = 0;
};

// Gives the name a book takes when a file has appeared at its chosen one.
using NextFreeName = std::function<std::filesystem::path()>;

// Writes the book of `request` in `format` at `output_path`, all or nothing.
// Without `next_free_name` it replaces a file there; with it, it never does
// and goes where that says. Throws Failure as the format's writer does.
WrittenBook write_book(const BookRequest& request, Format format,
                       const std::filesystem::path& output_path,
                       const NextFreeName& next_free_name = {});

using BookWriter =
    std::function<WrittenBook(const BookRequest&, Format, const std::filesystem::path& output_path,
                              const NextFreeName& next_free_name)>;

// The free name beside `named_after` for each of `formats`, in order: book.md
// gives book.docx and book.epub, each numbered apart when taken.
std::vector<convert_to_vertical_docx::OutputChoice> free_names_beside(
    const std::filesystem::path& named_after, const std::vector<Format>& formats);

// Writes each of `formats` beside `named_after` under a free name, never
// replacing a file, with `writer` (write_book but in tests). All or nothing
// across the formats too: when one fails, the books this call already wrote
// are removed again before the failure is thrown on.
std::vector<WrittenBook> write_books_beside(const BookRequest& request,
                                            const std::vector<Format>& formats,
                                            const std::filesystem::path& named_after,
                                            const BookWriter& writer = write_book);

}  // namespace book_formats
