// Texts laid out as the Aozora Bunko library lays out its files: the title,
// subtitle and author on the first lines, an explanation of the marks between
// two rulers of hyphens, the text, and a closing note on the source edition
// that begins "底本：".

#include "annotation.hpp"
#include "book_model/book.hpp"
#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"
#include "notation.hpp"

namespace book_model {

namespace {

constexpr std::string_view SOURCE_NOTE = "底本：";
constexpr std::size_t MIN_RULER_HYPHENS = 10;

bool is_ruler(std::string_view line) {
  line = trim(line);
  return line.size() >= MIN_RULER_HYPHENS && line.find_first_not_of('-') == std::string_view::npos;
}

bool is_empty(std::string_view line) {
  return trim(line).empty();
}

struct Layout {
  std::vector<std::string_view> header;  // title, [subtitle], author
  std::size_t header_start = 0;
  std::size_t body_start = 0;
  std::size_t body_end = 0;  // where the closing note begins
};

Layout lay_out(const std::vector<std::string_view>& lines) {
  Layout layout;
  std::size_t at = 0;
  while (at < lines.size() && is_empty(lines[at])) {
    ++at;
  }
  layout.header_start = at;
  while (at < lines.size() && !is_empty(lines[at]) && !is_ruler(lines[at])) {
    layout.header.push_back(trim(lines[at]));
    ++at;
  }
  if (layout.header.empty()) {
    const std::string shown =
        at == lines.size() ? quoted_literal("(EOF)") : quoted_literal(lines[at]);
    throw foundation::Failure(foundation::kind::runtime,
                              "青空文庫形式の原稿の先頭に題名の行が見つかりません: " + shown);
  }
  std::size_t after_header = at;
  while (after_header < lines.size() && is_empty(lines[after_header])) {
    ++after_header;
  }
  // The explanation of the marks is the library's, not the book's.
  if (after_header < lines.size() && is_ruler(lines[after_header])) {
    std::size_t closing = after_header + 1;
    while (closing < lines.size() && !is_ruler(lines[closing])) {
      ++closing;
    }
    if (closing < lines.size()) {
      at = closing + 1;
    }
  }
  layout.body_start = at;
  layout.body_end = lines.size();
  for (std::size_t line = lines.size(); line > at; --line) {
    if (trim(lines[line - 1]).starts_with(SOURCE_NOTE)) {
      layout.body_end = line - 1;
      break;
    }
  }
  return layout;
}

void trim_blank_blocks(std::vector<Block>& blocks, std::size_t from) {
  while (blocks.size() > from && blocks.back().kind == BlockKind::blank) {
    blocks.pop_back();
  }
  std::size_t first = from;
  while (first < blocks.size() && blocks[first].kind == BlockKind::blank) {
    ++first;
  }
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(from),
               blocks.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

Book read_aozora_book(std::string_view text, const ReadOptions& options) {
  // Editors on Windows lead a UTF-8 file with a byte-order mark.
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (text.starts_with(BYTE_ORDER_MARK)) {
    text.remove_prefix(BYTE_ORDER_MARK.size());
  }
  const std::vector<std::string_view> lines = split_lines(text);
  const Layout layout = lay_out(lines);
  Book book;
  book.table_of_contents = options.table_of_contents;
  BlockBuilder builder(book.blocks, options, nullptr, &book.pictures);
  AnnotationReader reader(
      builder, book.blocks, book,
      [&](std::string_view stretch, std::size_t line, Spans& spans) {
        std::vector<std::string> messages;
        read_notation(stretch, false, options.upright_digits, spans, &messages);
        for (std::string& message : messages) {
          book.warnings.push_back(Warning{line, std::move(message)});
        }
      },
      options.images);

  // Title, subtitle and author: one line gives the title; two, the title and
  // author; three or more, the title, subtitle and author (a translator or
  // an original title after them is left to the colophon).
  const std::vector<std::string_view>& header = layout.header;
  const std::size_t header_line = layout.header_start + 1;
  book.title = std::string(header[0]);
  book.title_spans = reader.inline_spans(header[0], header_line);
  if (header.size() >= 3) {
    book.subtitle = std::string(header[1]);
    book.subtitle_spans = reader.inline_spans(header[1], header_line + 1);
  }
  const std::optional<std::string> author =
      options.author       ? options.author
      : header.size() >= 2 ? std::optional<std::string>(header[header.size() >= 3 ? 2 : 1])
                           : std::nullopt;
  if (author) {
    book.author = author;
    book.author_spans = reader.inline_spans(*author, header_line + (header.size() >= 3 ? 2 : 1));
  }

  for (std::size_t line = layout.body_start; line < layout.body_end; ++line) {
    reader.add_line(lines[line], line + 1, true);
  }
  reader.finish();
  trim_blank_blocks(book.blocks, 0);

  if (layout.body_end < lines.size()) {
    builder.add_page_break();
    for (std::size_t line = layout.body_end; line < lines.size(); ++line) {
      if (is_empty(lines[line])) {
        continue;
      }
      book.blocks.push_back(
          make_block(BlockKind::colophon, reader.inline_spans(trim(lines[line]), line + 1)));
    }
  }
  builder.decode_pictures();
  return book;
}

}  // namespace book_model
