#pragma once

// The batch converter behind `vertical_book`: the command line read into a plan,
// and the plan carried out book by book. The program's main() only wires these
// to the process.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "publishing/publishing.hpp"

namespace vertical_book {

// The program's exit statuses.
inline constexpr int ALL_CONVERTED = 0;
inline constexpr int SOME_FAILED = 1;  // a book failed, or the program itself did
inline constexpr int USAGE_ERROR = 2;  // the command line was refused; nothing was converted

// What one call of the program asks for.
struct Plan {
  std::filesystem::path template_path;                                // the look of a Word document
  std::filesystem::path stylesheet_path;                              // the look of an EPUB
  std::vector<publishing::Format> formats{publishing::Format::docx};  // --format
  std::vector<std::filesystem::path> manuscripts;    // in the order given; at least one
  std::optional<std::filesystem::path> output_path;  // -o: only with one manuscript and format
  // --notation (ruby, emphasis dots, upright digits), --toc (a page of
  // contents), --author NAME (UTF-8), --images (place ![説明](path) pictures).
  book_model::ReadOptions reading;
  // --from: `reading.format` holds for every manuscript. Without it a .docx
  // manuscript is read as a Word document and any other in the heading-mark
  // format.
  bool format_named = false;
  // --encoding: how the manuscripts are read, as foundation::decode_text names
  // it; "auto" finds each one's.
  std::string encoding = "auto";
  // --publisher, --date, --isbn, --description, --series, --volume and
  // --edition, checked by book_model::checked_book_info (the ISBN as its 13
  // digits): for every manuscript of the call.
  book_model::BookInfo info;
  std::optional<std::filesystem::path> cover;  // --cover: an EPUB's front cover
  bool colophon = false;                       // --colophon: a last page (奥付)
  bool reading_guide = false;      // --reading-guide: the Kindle guidance in an EPUB too
  bool chapter_page = false;       // --chapter-page: chapters of a Word document on a new page
  bool word_reading_guide = true;  // false with --no-reading-guide: a Word document without it
};

// Reads the command line `arguments` (after the program's name, UTF-8; each
// path taken as written). Gives the plan, or the status to exit with at once
// after the help or the version went to `out`, or a usage error to `err`:
// book information checked_book_info refuses is one, said in its words.
// The template and the stylesheet when --template and --stylesheet are absent:
// the kit's.
struct Defaults {
  std::filesystem::path template_path;
  std::filesystem::path stylesheet_path;
};
std::variant<Plan, int> parse_command_line(const std::vector<std::string>& arguments,
                                           const Defaults& defaults, std::ostream& out,
                                           std::ostream& err);

// What the plan asks of the manuscript at `md_path`.
publishing::BookRequest book_request(const Plan& plan, const std::filesystem::path& md_path);

struct Console {
  std::ostream& out;           // "converted: …", one line per book written
  std::ostream& err;           // "failed: …" lines, notes and progress
  bool show_progress = false;  // "[2/5] book.md" before each book: for a person at a terminal
};

// Converts each manuscript of `plan` in turn, into each of its formats. Without
// an output path each book goes beside its manuscript under a name that is free
// (book.docx, book_2.docx, …; book.epub, …) and never replaces a file, and a
// manuscript gets all its formats or none; with one, the book replaces the file
// there once it is finished. A manuscript's failure is reported and the next
// one goes on. Returns ALL_CONVERTED or SOME_FAILED.
int run_batch(const Plan& plan, const Console& console);

}  // namespace vertical_book
