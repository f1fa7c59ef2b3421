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
  // The first line feed at or after the last opening mark's end: the marks
  // only move forward, so it is searched for again only once passed.
  std::size_t line_feed = text.find('\n');
  while (true) {
    const std::size_t open = text.find(BOLD_MARK, search_from);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t close = text.find(BOLD_MARK, open + 2);
    if (close == std::string_view::npos) {
      break;
    }
    if (line_feed != std::string_view::npos && line_feed < open + 2) {
      line_feed = text.find('\n', open + 2);
    }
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

constexpr std::string_view FULL_WIDTH_SPACE = "\u3000";

// The text of a trimmed line that is the heading `hashes` ("#", "##", "###")
// and a space, trimmed; nothing for any other line. With notation the space
// may also be the full-width one Japanese input methods type after "#".
std::optional<std::string_view> heading_text(std::string_view line, std::string_view hashes,
                                             bool notation) {
  if (!line.starts_with(hashes)) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(hashes.size());
  if (rest.starts_with(' ') || (notation && rest.starts_with(FULL_WIDTH_SPACE))) {
    return trim(rest);
  }
  return std::nullopt;
}

struct TitleLines {
  std::string title;
  std::optional<std::string> subtitle;
  std::size_t title_line = 0;  // from 1
  std::size_t subtitle_line = 0;
  std::size_t body_start = 0;  // an index of the lines
};

TitleLines find_title_and_subtitle(const std::vector<std::string_view>& lines, bool notation) {
  std::size_t position = 0;
  while (position < lines.size() && trim(lines[position]).empty()) {
    ++position;
  }
  const std::optional<std::string_view> title =
      position == lines.size() ? std::nullopt : heading_text(trim(lines[position]), "#", notation);
  if (!title) {
    const std::string shown =
        position == lines.size() ? quoted_literal("(EOF)") : quoted_literal(lines[position]);
    throw Failure(foundation::kind::runtime,
                  "原稿の先頭に表題（# で始まる行）が見つかりません: " + shown);
  }
  TitleLines found;
  found.title = std::string(*title);
  found.title_line = position + 1;
  ++position;
  while (position < lines.size() && trim(lines[position]).empty()) {
    ++position;
  }
  if (position < lines.size()) {
    if (const auto subtitle = heading_text(trim(lines[position]), "###", notation)) {
      found.subtitle = std::string(*subtitle);
      found.subtitle_line = position + 1;
      ++position;
    }
  }
  found.body_start = position;
  return found;
}

// The marks a text holds that notation reads through the annotation reader:
// its notes, and the ruby and emphasis of the text between them, read bold
// piece by bold piece as parse_inline reads them.
MarksAsText annotated_text_marks(std::string_view text) {
  const AnnotatedText annotated = text_between_annotations(text);
  MarksAsText marks;
  marks.annotations = annotated.annotations;
  for (const std::string& stretch : annotated.stretches) {
    InlineReport report;
    report.marks = &marks;
    parse_inline(stretch, InlineOptions{}, report);
  }
  return marks;
}

}  // namespace

InlineOptions inline_options(const ReadOptions& options) {
  InlineOptions inline_options;
  inline_options.notation = options.notation;
  inline_options.upright_digits = options.upright_digits;
  return inline_options;
}

Spans parse_inline(std::string_view text, bool notation, std::size_t* marks_as_text) {
  InlineOptions options;
  options.notation = notation;
  InlineReport report;
  report.marks_as_text = marks_as_text;
  return parse_inline(text, options, report);
}

Spans parse_inline(std::string_view text, const InlineOptions& options,
                   const InlineReport& report) {
  if (options.upright_digits < 1 || options.upright_digits > MAX_UPRIGHT_DIGITS) {
    throw Failure(foundation::kind::runtime,
                  "縦中横にする数字の桁数は 1 から " + std::to_string(MAX_UPRIGHT_DIGITS) +
                      " で指定してください: " + std::to_string(options.upright_digits));
  }
  std::vector<std::string> messages;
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
    if (options.notation) {
      const std::size_t before = spans.size();
      read_notation(inner, bold, options.upright_digits, spans,
                    report.warnings != nullptr ? &messages : nullptr);
      if (spans.size() == before) {
        spans.push_back(plain_span(std::string(inner), bold));
      }
      return;
    }
    if (report.marks_as_text != nullptr || report.marks != nullptr) {
      const MarksAsText marks = count_notation_mark_kinds(inner);
      if (report.marks_as_text != nullptr) {
        *report.marks_as_text += marks.ruby + marks.emphasis;
      }
      if (report.marks != nullptr) {
        *report.marks += marks;
      }
    }
    spans.push_back(plain_span(std::string(inner), bold));
  });
  for (std::string& message : messages) {
    report.warnings->push_back(Warning{report.line, std::move(message)});
  }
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

bool BlockBuilder::add_picture_line(std::string_view line, std::size_t number) {
  if (!options_.images) {
    // A line the option would have read as a picture, its path given.
    if (marks_ != nullptr) {
      const std::optional<PictureMark> mark = picture_mark(line);
      marks_->pictures += mark && !mark->path.empty() ? 1 : 0;
    }
    return false;
  }
  if (pictures_ == nullptr) {
    return false;
  }
  const std::optional<PictureMark> mark = picture_mark(line);
  if (!mark) {
    return false;
  }
  if (mark->path.empty()) {
    throw Failure(foundation::kind::runtime, "挿絵のパスが空です: " + quoted_literal(line));
  }
  // A screen reader can say of a picture without a description only that it
  // is there.
  if (mark->description.empty() && warnings_ != nullptr) {
    const std::string path(mark->path);
    warnings_->push_back(Warning{number, "挿絵「" + path +
                                             "」に説明がありません。画面読み上げのため ![説明](" +
                                             path + ") のように説明を書いてください"});
  }
  add_picture(mark->description, mark->path);
  return true;
}

void BlockBuilder::add_picture(std::string_view description, std::string_view written_path) {
  if (written_path.empty() || pictures_ == nullptr) {
    throw Failure(foundation::kind::runtime, "挿絵のパスが空です: " + quoted_literal(description));
  }
  const std::u8string written(written_path.begin(), written_path.end());
  // A manuscript handed on must not take into a book files from elsewhere on
  // the machine that converts it: only its own folder is read, as for the
  // files a stylesheet packs.
  if (!foundation::path_inside_folder(options_.manuscript_folder, std::filesystem::path(written))) {
    throw Failure(foundation::kind::document,
                  "挿絵「" + std::string(written_path) +
                      "」が原稿のフォルダーの外を指しています。挿絵の画像は原稿と同じフォルダー"
                      "（またはその中のフォルダー）に置き、原稿からの相対パスで書いてください");
  }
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
  Picture picture = measure_picture(path);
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
    picture_budget_.take(path, picture.pixels);
    pictures_->push_back(std::move(picture));
  }
  picture_by_path_.emplace(path, index);
  return index;
}

void BlockBuilder::decode_pictures() {
  if (pictures_ == nullptr) {
    return;
  }
  for (; pictures_decoded_ < pictures_->size(); ++pictures_decoded_) {
    decode_picture((*pictures_)[pictures_decoded_]);
  }
}

void BlockBuilder::add(BlockKind kind, std::string_view text, std::size_t line) {
  if (annotations_ != nullptr && has_annotation_marks(text)) {
    blocks_.push_back(make_block(kind, annotations_->inline_spans(text, line)));
    return;
  }
  InlineReport report;
  report.marks_as_text = marks_as_text_;
  report.marks = marks_;
  report.warnings = warnings_;
  report.line = line;
  if (!options_.notation && (marks_as_text_ != nullptr || marks_ != nullptr) &&
      has_annotation_marks(text)) {
    // Notation would read this text through the annotation reader: its notes,
    // and the marks of the text between them only.
    report.marks_as_text = nullptr;
    report.marks = nullptr;
    count_marks_as_text(annotated_text_marks(text));
  }
  blocks_.push_back(make_block(kind, parse_inline(text, inline_options(options_), report)));
}

void BlockBuilder::count_marks_as_text(const MarksAsText& marks) {
  if (marks_as_text_ != nullptr) {
    *marks_as_text_ += marks.ruby + marks.emphasis;
  }
  if (marks_ != nullptr) {
    *marks_ += marks;
  }
}

void BlockBuilder::add_page_break(PageBreak kind) {
  if (blocks_.empty() || blocks_.back().kind != BlockKind::page_break) {
    blocks_.push_back(make_block(BlockKind::page_break));
  }
  if (kind != PageBreak::page) {
    blocks_.back().page_break = kind;
  }
}

bool BlockBuilder::add_annotated_line(std::string_view line, std::size_t number) {
  if (annotations_ == nullptr || !(has_annotation_marks(line) || annotations_->in_block())) {
    return false;
  }
  annotations_->add_line(line, number, false);
  return true;
}

void BlockBuilder::add_body_lines(std::span<const std::string_view> lines, std::size_t first_line) {
  const bool notation = options_.notation;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = trim(lines[index]);
    const std::size_t number = first_line == 0 ? 0 : first_line + index;
    if (const auto chapter = heading_text(line, "#", notation)) {
      // A chapter heading stays on the page of what precedes it; its text starts
      // a new page.
      add(BlockKind::chapter, *chapter, number);
      add_page_break();
    } else if (const auto section = heading_text(line, "##", notation)) {
      add_page_break();
      add(BlockKind::section, *section, number);
    } else if (const auto sub_heading = heading_text(line, "###", notation)) {
      add(BlockKind::sub_heading, *sub_heading, number);
    } else if (line == "---") {
      blocks_.push_back(make_block(BlockKind::blank));
    } else if (line.empty()) {
      continue;
    } else if (add_picture_line(line, number)) {
      continue;
    } else if (line.starts_with("- ")) {
      if (!add_annotated_line(after_mark(line, 2), number)) {
        add(BlockKind::body, after_mark(line, 2), number);
      }
    } else if (!add_annotated_line(line, number)) {
      add(BlockKind::body, line, number);
    }
  }
}

Book read_book(std::string_view manuscript, const ReadOptions& options) {
  const std::vector<std::string_view> lines = split_lines(manuscript);
  TitleLines found = find_title_and_subtitle(lines, options.notation);
  Book book;
  const InlineOptions read_inline = inline_options(options);
  InlineReport report;
  report.marks_as_text = &book.notation_marks_as_text;
  report.marks = &book.marks_as_text;
  report.warnings = &book.warnings;
  if (options.author) {
    // The author's name is no line of the manuscript: its warnings name none.
    std::vector<Warning> author_warnings;
    InlineReport author_report = report;
    author_report.warnings = &author_warnings;
    book.author_spans = parse_inline(*options.author, read_inline, author_report);
    for (Warning& warning : author_warnings) {
      warning.message = "著者名: " + warning.message;
      book.warnings.push_back(std::move(warning));
    }
  }
  report.line = found.title_line;
  book.title_spans = parse_inline(found.title, read_inline, report);
  if (found.subtitle) {
    report.line = found.subtitle_line;
    book.subtitle_spans = parse_inline(*found.subtitle, read_inline, report);
  }
  book.table_of_contents = options.table_of_contents;
  BlockBuilder builder(book, options);
  std::optional<AnnotationReader> annotations;
  if (options.notation) {
    annotations.emplace(
        builder, book.blocks, book,
        [&](std::string_view text, std::size_t line, Spans& spans) {
          InlineReport text_report = report;
          text_report.line = line;
          const Spans read = parse_inline(text, read_inline, text_report);
          spans.insert(spans.end(), read.begin(), read.end());
        },
        options.images);
    builder.read_annotations_with(&*annotations);
  }
  builder.add_body_lines(std::span(lines).subspan(found.body_start), found.body_start + 1);
  if (annotations) {
    annotations->finish();
  }
  builder.decode_pictures();
  book.author = options.author;
  book.title = std::move(found.title);
  book.subtitle = std::move(found.subtitle);
  return book;
}

Book read_manuscript_book(std::string_view text, const ReadOptions& options) {
  if (options.format == ManuscriptFormat::docx) {
    throw Failure(foundation::kind::runtime,
                  "Word 文書はテキストとしては読めません。Word 文書の読み込みで読んでください。");
  }
  return options.format == ManuscriptFormat::aozora ? read_aozora_book(text, options)
                                                    : read_book(text, options);
}

}  // namespace book_model
