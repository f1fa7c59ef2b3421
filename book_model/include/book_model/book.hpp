#pragma once

// The book between a reader and every writer: its titles and author, and its
// body as a sequence of blocks (chapters, sections, sub-headings, text,
// pictures, page breaks), each holding inline spans. Nothing in it belongs to
// one format: how a title page or a reading guide looks is each writer's.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/picture.hpp"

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

// The kinds of the body, and of the front matter a writer composes.
enum class BlockKind {
  title,  // the book's title as a title page displays it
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
  image,       // a picture on a line of its own; its one plain span is the
               // picture's description for readers who cannot see it
};

struct Block {
  BlockKind kind = BlockKind::body;
  Spans spans;
  std::size_t picture = 0;  // image only: which of Book::pictures
  bool operator==(const Block&) const = default;
};

struct Book {
  // As written in the manuscript, trimmed: marks included, no brackets added.
  std::string title;
  std::optional<std::string> subtitle;  // never an empty text
  std::optional<std::string> author;
  // The same texts read as the book's text is (bold, and with notation ruby,
  // emphasis and upright digits): what a title page shows.
  Spans title_spans;
  std::optional<Spans> subtitle_spans;
  std::optional<Spans> author_spans;
  // A page of contents after the front matter, listing chapters and sections.
  bool table_of_contents = false;
  // The body in reading order: headings, text, pictures and page breaks. The
  // front matter (title page, guidance, contents page) is each writer's own.
  std::vector<Block> blocks;
  // The distinct pictures the image blocks place, each stored once however
  // often it is placed.
  std::vector<Picture> pictures;
  // Ruby and emphasis marks left as plain text because notation was off.
  std::size_t notation_marks_as_text = 0;
};

struct ReadOptions {
  bool notation = false;           // ruby, emphasis dots and upright digits
  bool table_of_contents = false;  // a page of contents after the guidance
  std::optional<std::string> author;
  // A line that is only ![description](path) places the picture at `path`.
  bool images = false;
  // Where relative picture paths start: the manuscript's folder.
  std::filesystem::path manuscript_folder;
};

// The book of a manuscript's text (valid UTF-8): its titles and body; the front
// matter is left to the writers. Throws Failure (RuntimeError)
// when no title line ("# ") comes first, showing the line found. With
// `options.images`, every picture is read and checked here, before any output
// exists: throws as load_picture, or OSError when the book's pictures together
// exceed MAX_PICTURES_TOTAL_BYTES.
Book read_book(std::string_view manuscript, const ReadOptions& options = {});

// Blocks of a book: appends to `blocks` as the reader does for body lines, so
// that a page break never follows another. Picture lines are read only when
// `options.images` is on and `pictures` is given; their pictures go there.
class BlockBuilder {
 public:
  explicit BlockBuilder(std::vector<Block>& blocks, const ReadOptions& options,
                        std::size_t* notation_marks_as_text = nullptr,
                        std::vector<Picture>* pictures = nullptr)
      : blocks_(blocks),
        options_(options),
        marks_as_text_(notation_marks_as_text),
        pictures_(pictures) {}

  void add(BlockKind kind, std::string_view text);
  void add_page_break();
  // The blocks of manuscript body lines: headings, separators, list items, text.
  void add_body_lines(std::span<const std::string_view> lines);

 private:
  bool add_picture_line(std::string_view line);
  std::size_t picture_index(const std::filesystem::path& path);

  std::vector<Block>& blocks_;
  const ReadOptions& options_;
  std::size_t* marks_as_text_;
  std::vector<Picture>* pictures_;
  std::map<std::filesystem::path, std::size_t> picture_by_path_;
  std::uintmax_t picture_bytes_ = 0;
};

// The description and path of a line (trimmed) that is only ![description](path),
// both trimmed; nothing for any other line.
struct PictureMark {
  std::string_view description;
  std::string_view path;
};
std::optional<PictureMark> picture_mark(std::string_view line);

// The spans of one paragraph's text: **bold** spans paired left to right as
// (\*\*.*?\*\*) finds them, and with `notation` the ruby, emphasis and upright
// marks inside and outside them. Ruby and emphasis marks that notation would
// have read are counted into `marks_as_text` when it is off.
Spans parse_inline(std::string_view text, bool notation, std::size_t* marks_as_text = nullptr);

// The characters a reader sees: every span's text, never a reading.
std::size_t visible_chars(const Spans& spans);

// The text a reader sees in `spans`, trimmed: no marks, no readings. For
// metadata, labels and identifiers.
std::string plain_text(const Spans& spans);

}  // namespace book_model
