#pragma once

// The book between the manuscript and every output format: a sequence of blocks
// (title page, reading guidance, chapters, sections, sub-headings, text, page
// breaks), each holding inline spans. Nothing in it belongs to one format.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace book_model {

enum class SpanKind {
  plain,
  ruby,      // `text` is the base, `reading` its reading
  emphasis,  // sesame dots on every character
  upright,   // set upright in a vertical line (two digits, "!?")
};

struct Span {
  SpanKind kind = SpanKind::plain;
  bool bold = false;
  std::string text;
  std::string reading;  // ruby only
  bool operator==(const Span&) const = default;
};

using Spans = std::vector<Span>;

enum class BlockKind {
  title,  // the book's title as displayed, in corner brackets
  subtitle,
  author,            // the author's name on the title page
  guidance_heading,  // a heading of the reading guidance, hidden from the contents
  guidance_text,
  chapter,
  section,
  sub_heading,
  body,        // a text line or list item
  blank,       // a "---" separator: an empty body paragraph
  page_break,  // never two in a row
  contents,    // the table of contents: its heading; the entries are the
               // book's chapters and sections
};

struct Block {
  BlockKind kind = BlockKind::body;
  Spans spans;
  bool operator==(const Block&) const = default;
};

struct Book {
  std::string title;                    // as written in the manuscript, trimmed
  std::optional<std::string> subtitle;  // never an empty text
  std::optional<std::string> author;
  std::vector<Block> blocks;  // in reading order, title page first
  // Ruby and emphasis marks left as plain text because notation was off.
  std::size_t notation_marks_as_text = 0;
};

struct ReadOptions {
  bool notation = false;           // ruby, emphasis dots and upright digits
  bool table_of_contents = false;  // a page of contents after the guidance
  std::optional<std::string> author;
};

// The book of a manuscript's text (valid UTF-8). Throws Failure (RuntimeError)
// when no title line ("# ") comes first, showing the line found.
Book read_book(std::string_view manuscript, const ReadOptions& options = {});

// Blocks of a book: appends to `blocks` as the reader does for body lines, so
// that a page break never follows another.
class BlockBuilder {
 public:
  explicit BlockBuilder(std::vector<Block>& blocks, const ReadOptions& options,
                        std::size_t* notation_marks_as_text = nullptr)
      : blocks_(blocks), options_(options), marks_as_text_(notation_marks_as_text) {}

  void add(BlockKind kind, std::string_view text);
  void add_page_break();
  // The blocks of manuscript body lines: headings, separators, list items, text.
  void add_body_lines(std::span<const std::string_view> lines);

 private:
  std::vector<Block>& blocks_;
  const ReadOptions& options_;
  std::size_t* marks_as_text_;
};

// The spans of one paragraph's text: **bold** spans paired left to right as
// (\*\*.*?\*\*) finds them, and with `notation` the ruby, emphasis and upright
// marks inside and outside them. Ruby and emphasis marks that notation would
// have read are counted into `marks_as_text` when it is off.
Spans parse_inline(std::string_view text, bool notation, std::size_t* marks_as_text = nullptr);

// The characters a reader sees: every span's text, never a reading.
std::size_t visible_chars(const Spans& spans);

}  // namespace book_model
