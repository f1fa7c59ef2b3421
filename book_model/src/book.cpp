#include "book_model/book.hpp"

#include "annotation.hpp"
#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/utf8.hpp"
#include "notation.hpp"

namespace book_model {

namespace utf8 = foundation::utf8;
using foundation::Failure;

namespace {

constexpr std::string_view BOLD_MARK = "**";

bool is_bold_piece(std::string_view piece) {
  return piece.starts_with(BOLD_MARK) && piece.ends_with(BOLD_MARK);
}

// Splits `text` into the matches of (\*\*.*?\*\*) and the stretches between,
// exactly as a left-to-right, non-overlapping regular expression search would.
template <class Visit>
void for_each_bold_piece(std::string_view text, Visit&& visit) {
  std::size_t stretch_start = 0;
  std::size_t search_from = 0;
  while (true) {
    const std::size_t open = text.find(BOLD_MARK, search_from);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = text.find(BOLD_MARK, open + 2);
    if (close == std::string_view::npos) {
      break;
    }
    const std::size_t line_feed = text.find('\n', open + 2);
    if (line_feed < close) {
      // No span can start before the line feed: its closing mark would have to
      // come before it, and `close` is the first mark after `open`.
      search_from = line_feed + 1;
      continue;
    }
    visit(text.substr(stretch_start, open - stretch_start));
    visit(text.substr(open, close + 2 - open));
    stretch_start = search_from = close + 2;
  }
  visit(text.substr(stretch_start));
}

// The text after a mark of `mark_length` ASCII characters, trimmed.
std::string_view after_mark(std::string_view line, std::size_t mark_length) {
  return trim(line.substr(mark_length));
}

struct TitleLines {
  std::string title;
  std::optional<std::string> subtitle;
  std::size_t body_start = 0;
};

TitleLines find_title_and_subtitle(const std::vector<std::string_view>& lines) {
  std::size_t position = 0;
  while (position < lines.size() && trim(lines[position]).empty()) {
    ++position;
  }
  if (position == lines.size() || !trim(lines[position]).starts_with("# ")) {
    const std::string shown =
        position == lines.size() ? quoted_literal("(EOF)") : quoted_literal(lines[position]);
    throw Failure(foundation::kind::runtime,
                  "原稿の先頭に表題（# で始まる行）が見つかりません: " + shown);
  }
  TitleLines found;
  found.title = std::string(trim(trim(lines[position]).substr(2)));
  ++position;
  while (position < lines.size() && trim(lines[position]).empty()) {
    ++position;
  }
  if (position < lines.size() && trim(lines[position]).starts_with("### ")) {
    found.subtitle = std::string(trim(trim(lines[position]).substr(4)));
    ++position;
  }
  found.body_start = position;
  return found;
}

}  // namespace

Spans parse_inline(std::string_view text, bool notation, std::size_t* marks_as_text) {
  Spans spans;
  for_each_bold_piece(text, [&](std::string_view piece) {
    if (piece.empty()) {
      return;
    }
    const bool bold = is_bold_piece(piece);
    // A bold piece of two or three asterisks is an empty bold span: it still
    // makes a run.
    const std::string_view inner =
        bold ? (piece.size() >= 4 ? piece.substr(2, piece.size() - 4) : "") : piece;
    if (notation) {
      const std::size_t before = spans.size();
      read_notation(inner, bold, spans);
      if (spans.size() == before) {
        spans.push_back(plain_span(std::string(inner), bold));
      }
      return;
    }
    if (marks_as_text != nullptr) {
      *marks_as_text += count_notation_marks(inner);
    }
    spans.push_back(plain_span(std::string(inner), bold));
  });
  return spans;
}

std::size_t visible_chars(const Spans& spans) {
  std::size_t chars = 0;
  for (const Span& span : spans) {
    chars += utf8::length(span.text);
  }
  return chars;
}

std::string plain_text(const Spans& spans) {
  std::string text;
  for (const Span& span : spans) {
    text += span.text;
  }
  return std::string(trim(text));
}

std::optional<PictureMark> picture_mark(std::string_view line) {
  if (!line.starts_with("![") || !line.ends_with(")")) {
    return std::nullopt;
  }
  const std::size_t separator = line.find("](", 2);
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view path = line.substr(separator + 2, line.size() - separator - 3);
  // As in CommonMark, parentheses in the path come in pairs: in
  // "![a](x.png) and (y)" the line is text.
  int depth = 0;
  for (const char c : path) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth < 0) {
      return std::nullopt;
    }
  }
  if (depth != 0) {
    return std::nullopt;
  }
  return PictureMark{trim(line.substr(2, separator - 2)), trim(path)};
}

bool BlockBuilder::add_picture_line(std::string_view line) {
  if (!options_.images || pictures_ == nullptr) {
    return false;
  }
  const std::optional<PictureMark> mark = picture_mark(line);
  if (!mark) {
    return false;
  }
  if (mark->path.empty()) {
    throw Failure(foundation::kind::runtime, "挿絵のパスが空です: " + quoted_literal(line));
  }
  add_picture(mark->description, mark->path);
  return true;
}

void BlockBuilder::add_picture(std::string_view description, std::string_view written_path) {
  if (written_path.empty() || pictures_ == nullptr) {
    throw Failure(foundation::kind::runtime, "挿絵のパスが空です: " + quoted_literal(description));
  }
  const std::u8string written(written_path.begin(), written_path.end());
  const std::filesystem::path path = options_.manuscript_folder / std::filesystem::path(written);
  Block image = make_block(BlockKind::image, {plain_span(std::string(description))});
  image.picture = picture_index(path);
  blocks_.push_back(std::move(image));
}

// A picture named twice is read once; the same bytes under two names are
// stored once.
std::size_t BlockBuilder::picture_index(const std::filesystem::path& path) {
  if (const auto known = picture_by_path_.find(path); known != picture_by_path_.end()) {
    return known->second;
  }
  Picture picture = load_picture(path);
  std::size_t index = 0;
  while (index < pictures_->size() && (*pictures_)[index].bytes != picture.bytes) {
    ++index;
  }
  if (index == pictures_->size()) {
    picture_bytes_ += picture.bytes.size();
    if (picture_bytes_ > MAX_PICTURES_TOTAL_BYTES) {
      throw Failure(foundation::kind::file_system,
                    "挿絵の合計が大きすぎます（上限 " +
                        std::to_string(MAX_PICTURES_TOTAL_BYTES >> 20) +
                        " MiB）: " + foundation::display_path(path));
    }
    pictures_->push_back(std::move(picture));
  }
  picture_by_path_.emplace(path, index);
  return index;
}

void BlockBuilder::add(BlockKind kind, std::string_view text) {
  if (annotations_ != nullptr && has_annotation_marks(text)) {
    blocks_.push_back(make_block(kind, annotations_->inline_spans(text, line_number_)));
    return;
  }
  blocks_.push_back(make_block(kind, parse_inline(text, options_.notation, marks_as_text_)));
}

void BlockBuilder::add_page_break(PageBreak kind) {
  if (blocks_.empty() || blocks_.back().kind != BlockKind::page_break) {
    blocks_.push_back(make_block(BlockKind::page_break));
  }
  if (kind != PageBreak::page) {
    blocks_.back().page_break = kind;
  }
}

bool BlockBuilder::add_annotated_line(std::string_view line) {
  if (annotations_ == nullptr || !(has_annotation_marks(line) || annotations_->in_block())) {
    return false;
  }
  annotations_->add_line(line, line_number_, false);
  return true;
}

void BlockBuilder::add_body_lines(std::span<const std::string_view> lines,
                                  std::size_t first_line_number) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    line_number_ = first_line_number + index;
    const std::string_view line = trim(lines[index]);
    if (line.starts_with("# ")) {
      // A chapter heading stays on the page of what precedes it; its text starts
      // a new page.
      add(BlockKind::chapter, after_mark(line, 2));
      add_page_break();
    } else if (line.starts_with("## ")) {
      add_page_break();
      add(BlockKind::section, after_mark(line, 3));
    } else if (line.starts_with("### ")) {
      add(BlockKind::sub_heading, after_mark(line, 4));
    } else if (line == "---") {
      blocks_.push_back(make_block(BlockKind::blank));
    } else if (line.empty()) {
      continue;
    } else if (add_picture_line(line)) {
      continue;
    } else if (line.starts_with("- ")) {
      if (!add_annotated_line(after_mark(line, 2))) {
        add(BlockKind::body, after_mark(line, 2));
      }
    } else if (!add_annotated_line(line)) {
      add(BlockKind::body, line);
    }
  }
}

Book read_book(std::string_view manuscript, const ReadOptions& options) {
  const std::vector<std::string_view> lines = split_lines(manuscript);
  TitleLines found = find_title_and_subtitle(lines);
  Book book;
  std::size_t* marks = &book.notation_marks_as_text;
  book.title_spans = parse_inline(found.title, options.notation, marks);
  if (found.subtitle) {
    book.subtitle_spans = parse_inline(*found.subtitle, options.notation, marks);
  }
  if (options.author) {
    book.author_spans = parse_inline(*options.author, options.notation, marks);
  }
  book.table_of_contents = options.table_of_contents;
  BlockBuilder builder(book.blocks, options, marks, &book.pictures);
  std::optional<AnnotationReader> annotations;
  if (options.notation) {
    annotations.emplace(
        builder, book.blocks, book,
        [&options](std::string_view text, std::size_t, Spans& spans) {
          const Spans read = parse_inline(text, options.notation);
          spans.insert(spans.end(), read.begin(), read.end());
        },
        options.images);
    builder.read_annotations_with(&*annotations);
  }
  builder.add_body_lines(std::span(lines).subspan(found.body_start), found.body_start + 1);
  if (annotations) {
    annotations->finish();
  }
  book.author = options.author;
  book.title = std::move(found.title);
  book.subtitle = std::move(found.subtitle);
  return book;
}

Book read_manuscript_book(std::string_view text, const ReadOptions& options) {
  return options.format == ManuscriptFormat::aozora ? read_aozora_book(text, options)
                                                    : read_book(text, options);
}

}  // namespace book_model
