#pragma once

// The book between a reader and every writer: its titles and author, and its
// body as a sequence of blocks (chapters, sections, sub-headings, text,
// pictures, page breaks), each holding inline spans. Nothing in it belongs to
// one format: how a title page or a reading guide looks is each writer's.

#include <cstddef>
#include <cstdint>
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
  ruby,  // `text` is the base, `reading` its reading
};

// Marks beside every character of a span, on the right of a vertical line
// unless the span says left.
enum class EmphasisMark : std::uint8_t {
  none,
  sesame,          // 傍点 ﹅ (what 《《…》》 gives)
  white_sesame,    // 白ゴマ傍点 ﹆
  black_circle,    // 丸傍点 ●
  white_circle,    // 白丸傍点 ○
  black_triangle,  // 黒三角傍点 ▲
  white_triangle,  // 白三角傍点 △
  double_circle,   // 二重丸傍点 ◎
  bullseye,        // 蛇の目傍点 ◉
  saltire,         // ばつ傍点 ×
};

// A line beside a span (傍線 and its kinds).
enum class SideLine : std::uint8_t { none, solid, double_line, chain, dashed, wavy };

// Small characters raised or lowered: 上付き/下付き小文字, 行右/行左小書き,
// and the kanbun marks (訓点送り仮名 raised, 返り点 lowered).
enum class Script : std::uint8_t { normal, superscript, subscript };

struct Span {
  SpanKind kind = SpanKind::plain;
  bool bold = false;
  std::string text;
  std::string reading;  // ruby only
  // How the text is set. A manuscript in the heading-mark format without
  // annotations uses only `bold`, sesame `emphasis` and `upright`.
  bool italic = false;
  bool upright = false;  // 縦中横: set upright in a vertical line ("12", "!?")
  EmphasisMark emphasis = EmphasisMark::none;
  bool emphasis_left = false;
  SideLine side_line = SideLine::none;
  bool side_line_left = false;
  bool ruby_left = false;  // the reading on the left of a vertical line
  Script script = Script::normal;
  int size_steps = 0;      // 文字サイズ: steps larger (positive) or smaller (negative)
  bool two_lines = false;  // 割り注: set in two half-size lines within the line
  bool operator==(const Span&) const = default;
};

using Spans = std::vector<Span>;

// A span of text set as it is.
inline Span plain_span(std::string text, bool bold = false) {
  Span span;
  span.text = std::move(text);
  span.bold = bold;
  return span;
}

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
  caption,     // the caption shown under the picture block before it
  colophon,    // a line of the closing note on the book's source (底本)
};

// Where the page after a page break begins.
enum class PageBreak : std::uint8_t {
  page,    // 改ページ: the next page
  recto,   // 改丁: the next odd page (a left-hand page in a book read right to left)
  column,  // 改段: the next column; a page where pages have one column
  spread,  // 改見開き: the first page of the next spread (a right-hand page)
};

// How a paragraph sits in its lines, in characters (full-width ems). Unset
// values leave the writer's own paragraph style: a manuscript in the
// heading-mark format without annotations sets none.
struct BlockLayout {
  std::optional<int> first_indent;  // before the first line (字下げ)
  std::optional<int> wrap_indent;   // before every later line (折り返して)
  // Set toward the foot of the line, this many characters above it: 0 is
  // 地付き, N is 地からN字上げ.
  std::optional<int> foot;
  std::optional<int> line_chars;  // lines at most this long (字詰め)
  // The page this block begins is centred between its left and right edges
  // (ページの左右中央); it runs to the next page break.
  bool centred_page = false;
  bool operator==(const BlockLayout&) const = default;
};

struct Block {
  BlockKind kind = BlockKind::body;
  Spans spans;
  std::size_t picture = 0;  // image only: which of Book::pictures
  BlockLayout layout;
  PageBreak page_break = PageBreak::page;  // page_break only
  bool operator==(const Block&) const = default;
};

inline Block make_block(BlockKind kind, Spans spans = {}) {
  Block block;
  block.kind = kind;
  block.spans = std::move(spans);
  return block;
}

// Something in a manuscript the reader could not take as its author meant: the
// book is still made. `line` counts from 1; 0 when the whole text is meant.
struct Warning {
  std::size_t line = 0;
  std::string message;
  bool operator==(const Warning&) const = default;
};

// What a catalogue says of a book beyond its title and author: each given by
// the author, never guessed. book_info.hpp checks and normalises them.
struct BookInfo {
  std::optional<std::string> publisher;
  std::optional<std::string> date;  // of publication: YYYY-MM-DD, a real day
  std::optional<std::string> isbn;  // ISBN-13: 13 digits, no hyphens, a valid check digit
  // The same ISBN as the author wrote it (978-4-06-519981-7), for the colophon
  // page; metadata takes the digits above.
  std::optional<std::string> isbn_as_given;
  std::optional<std::string> description;
  std::optional<std::string> series;
  std::optional<int> volume;           // its place in the series, from 1; only with a series
  std::optional<std::string> edition;  // as the author writes it: 「初版」「第2版」
  bool operator==(const BookInfo&) const = default;
};

// Marks of a manuscript that went into the book as the characters typed,
// because the option that reads them was off: each counted only where the
// option on would have read it.
struct MarksAsText {
  std::size_t ruby = 0;         // ｜漢字《かんじ》 and 漢字《かんじ》: notation off
  std::size_t emphasis = 0;     // 《《強調》》: notation off
  std::size_t annotations = 0;  // ［＃…］ notes: notation off
  std::size_t pictures = 0;     // lines that are only ![説明](絵.png): images off
  bool any() const { return ruby + emphasis + annotations + pictures > 0; }
  MarksAsText& operator+=(const MarksAsText& other) {
    ruby += other.ruby;
    emphasis += other.emphasis;
    annotations += other.annotations;
    pictures += other.pictures;
    return *this;
  }
  bool operator==(const MarksAsText&) const = default;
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
  // Publisher, dates, ISBN and series, for metadata and the colophon page.
  BookInfo info;
  // A last page (奥付) with the title, author and the information given.
  bool colophon_page = false;
  // The front cover, JPEG or PNG (book_info.hpp's load_cover): an EPUB shows it
  // first; a Word document for Kindle leaves it to the store's own upload.
  std::optional<Picture> cover;
  // The body in reading order: headings, text, pictures and page breaks. The
  // front matter (title page, guidance, contents page) is each writer's own.
  std::vector<Block> blocks;
  // The distinct pictures the image blocks place, each stored once however
  // often it is placed.
  std::vector<Picture> pictures;
  // Ruby and emphasis marks left as plain text because notation was off:
  // marks_as_text.ruby + marks_as_text.emphasis.
  std::size_t notation_marks_as_text = 0;
  // Every kind of mark left as text, by kind.
  MarksAsText marks_as_text;
  // Editorial notes on the source edition (底本では…) left out of the text.
  std::size_t editorial_notes_left_out = 0;
  // In the order of the lines they name. With notation, every opening bracket
  // (《, 《《) that opened no ruby or emphasis and stayed as text.
  std::vector<Warning> warnings;
};

// How a manuscript is written.
enum class ManuscriptFormat {
  heading_marks,  // "# title", "## section" lines: read_book
  aozora,         // the bracket annotations of the Aozora Bunko library: read_aozora_book
  docx,           // a Word document (WordprocessingML package): docx_reader, from its bytes
};

// Beyond four digits a number no longer fits the width of one character.
inline constexpr int MAX_UPRIGHT_DIGITS = 4;

struct ReadOptions {
  ManuscriptFormat format = ManuscriptFormat::heading_marks;
  // Ruby, emphasis dots, upright digits and bracket annotations; the Aozora
  // format always reads them. With notation, a heading mark may also be followed
  // by a full-width space ("#　書名"), as Japanese input methods type it.
  bool notation = false;
  // A number of at most this many half-width digits (1 to MAX_UPRIGHT_DIGITS),
  // standing alone, is set upright: no half-width letter or digit, no letter
  // of Latin, Greek or Cyrillic and none of ".,:/" touches it.
  int upright_digits = 2;
  bool table_of_contents = false;  // a page of contents after the guidance
  std::optional<std::string> author;
  // A line that is only ![description](path) places the picture at `path`.
  bool images = false;
  // Where relative picture paths start: the manuscript's folder.
  std::filesystem::path manuscript_folder;
};

// The book of a manuscript's text (valid UTF-8): its titles and body; the front
// matter is left to the writers. Throws Failure (RuntimeError)
// when no title line ("# ") comes first, showing the line found, or as
// parse_inline for `options.upright_digits`. With
// `options.images`, every picture is read and checked here, before any output
// exists: throws as load_picture, or OSError when the book's pictures together
// exceed MAX_PICTURES_TOTAL_BYTES.
Book read_book(std::string_view manuscript, const ReadOptions& options = {});

// The book of a text in the Aozora Bunko format (valid UTF-8): title,
// subtitle and author from its first lines, its explanation block left out,
// headings from annotations only, its closing 底本 note as colophon blocks.
// Throws as read_book, and Failure (RuntimeError) for a text without a title.
Book read_aozora_book(std::string_view text, const ReadOptions& options = {});

// read_book or read_aozora_book, as `options.format` says. A Word document is
// no text: for ManuscriptFormat::docx it throws Failure (RuntimeError); its
// package's bytes go to docx_reader::read_docx_book instead.
Book read_manuscript_book(std::string_view text, const ReadOptions& options = {});

// Blocks of a book: appends to `blocks` as the reader does for body lines, so
// that a page break never follows another. Picture lines are read only when
// `options.images` is on and `pictures` is given; their pictures go there.
// Warnings on the text, and on picture lines without a description, go to
// `warnings` when given.
class AnnotationReader;

class BlockBuilder {
 public:
  explicit BlockBuilder(std::vector<Block>& blocks, const ReadOptions& options,
                        std::size_t* notation_marks_as_text = nullptr,
                        std::vector<Picture>* pictures = nullptr,
                        std::vector<Warning>* warnings = nullptr)
      : blocks_(blocks),
        options_(options),
        marks_as_text_(notation_marks_as_text),
        pictures_(pictures),
        warnings_(warnings) {}
  // Into `book`: its blocks, pictures, marks left as text and warnings.
  BlockBuilder(Book& book, const ReadOptions& options)
      : BlockBuilder(book.blocks, options, &book.notation_marks_as_text, &book.pictures,
                     &book.warnings) {
    marks_ = &book.marks_as_text;
  }

  // A block of `text` read inline; `line` is the manuscript line (from 1) its
  // warnings name, 0 when none is known.
  void add(BlockKind kind, std::string_view text, std::size_t line = 0);
  // A page break of a stronger kind takes the place of a plain one just before.
  void add_page_break(PageBreak kind = PageBreak::page);
  // An image block of the picture at `written_path` (from the manuscript's
  // folder, in which it must lie, links resolved); throws as load_picture, for
  // an empty path, and DocumentError for a picture outside the folder (an
  // absolute path, ".." out of it, a link that leads out).
  void add_picture(std::string_view description, std::string_view written_path);
  // The blocks of manuscript body lines: headings, separators, list items, text.
  // `first_line` is the manuscript line (from 1) of lines[0], for warnings; 0
  // when not known.
  void add_body_lines(std::span<const std::string_view> lines, std::size_t first_line = 0);
  // Decodes the pictures placed since the last call, once the book's
  // pictures together have been measured and found within its bounds
  // (PictureBudget): a book that holds too many pixels fails before any
  // decoding time is spent. Throws as load_picture. The readers call it once
  // every line is read.
  void decode_pictures();
  // Lines and headings holding bracket annotations go through `reader`.
  void read_annotations_with(AnnotationReader* reader) { annotations_ = reader; }

 private:
  bool add_picture_line(std::string_view line, std::size_t number);
  bool add_annotated_line(std::string_view line, std::size_t number);
  std::size_t picture_index(const std::filesystem::path& path);
  void count_marks_as_text(const MarksAsText& marks);

  std::vector<Block>& blocks_;
  const ReadOptions& options_;
  std::size_t* marks_as_text_;
  MarksAsText* marks_ = nullptr;  // by kind, when reading into a Book
  std::vector<Picture>* pictures_;
  std::vector<Warning>* warnings_;
  std::map<std::filesystem::path, std::size_t> picture_by_path_;
  AnnotationReader* annotations_ = nullptr;
  std::uintmax_t picture_bytes_ = 0;
  PictureBudget picture_budget_;
  std::size_t pictures_decoded_ = 0;
};

// The description and path of a line (trimmed) that is only ![description](path),
// both trimmed; nothing for any other line.
struct PictureMark {
  std::string_view description;
  std::string_view path;
};
std::optional<PictureMark> picture_mark(std::string_view line);

// How parse_inline reads a paragraph's text.
struct InlineOptions {
  bool notation = false;   // as ReadOptions::notation
  int upright_digits = 2;  // as ReadOptions::upright_digits
};

// The options of `options` that parse_inline uses.
InlineOptions inline_options(const ReadOptions& options);

// Where parse_inline reports on what it read; each is left alone when null.
struct InlineReport {
  // Ruby and emphasis marks that notation would have read, counted when it is off.
  std::size_t* marks_as_text = nullptr;
  // The same marks by kind (ruby, emphasis).
  MarksAsText* marks = nullptr;
  // With notation, a warning for every opening bracket left as text, in the
  // order of the text.
  std::vector<Warning>* warnings = nullptr;
  // The manuscript line (from 1) the warnings name; 0 when none is known.
  std::size_t line = 0;
};

// The spans of one paragraph's text: **bold** spans paired left to right as
// (\*\*.*?\*\*) finds them, and with `options.notation` the ruby, emphasis and
// upright marks inside and outside them. Throws Failure (RuntimeError) when
// `options.upright_digits` is not 1 to MAX_UPRIGHT_DIGITS.
Spans parse_inline(std::string_view text, const InlineOptions& options,
                   const InlineReport& report = {});

// parse_inline with upright numbers of at most two digits and no warnings.
Spans parse_inline(std::string_view text, bool notation, std::size_t* marks_as_text = nullptr);

// The characters a reader sees: every span's text, never a reading.
std::size_t visible_chars(const Spans& spans);

// The text a reader sees in `spans`, trimmed: no marks, no readings. For
// metadata, labels and identifiers.
std::string plain_text(const Spans& spans);

}  // namespace book_model
