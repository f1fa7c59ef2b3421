#include "layout.hpp"

#include <cstdio>

#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"
#include "epub_writer/epub_writer.hpp"

namespace epub_writer {

using book_model::Block;
using book_model::BlockKind;

namespace {

bool belongs_to_title_page(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
    case BlockKind::subtitle:
    case BlockKind::author:
    case BlockKind::guidance_heading:
    case BlockKind::guidance_text:
    case BlockKind::page_break:
      return true;
    default:
      return false;
  }
}

std::string visible_text(const book_model::Spans& spans) {
  std::string text;
  for (const book_model::Span& span : spans) {
    text += span.text;
  }
  return text;
}

// The title as shown on the title page, without the corner brackets that the
// reader added around it (brackets the author wrote stay).
std::string book_title(const book_model::Book& book) {
  const Block* title_block = nullptr;
  for (const Block& block : book.blocks) {
    if (block.kind == BlockKind::title) {
      title_block = &block;
      break;
    }
  }
  std::string text = title_block != nullptr ? visible_text(title_block->spans) : book.title;
  constexpr std::string_view OPEN = "『";
  constexpr std::string_view CLOSE = "』";
  if (!std::string_view(book.title).starts_with(OPEN) && text.starts_with(OPEN) &&
      text.ends_with(CLOSE) && text.size() >= OPEN.size() + CLOSE.size()) {
    text = text.substr(OPEN.size(), text.size() - OPEN.size() - CLOSE.size());
  }
  const std::string_view trimmed = book_model::trim(text);
  return trimmed.empty() ? std::string(UNTITLED) : std::string(trimmed);
}

// The author as the title page shows it, or as the book names it.
std::optional<std::string> book_author(const book_model::Book& book) {
  std::string text;
  bool found = false;
  for (const Block& block : book.blocks) {
    if (block.kind == BlockKind::author) {
      text = visible_text(block.spans);
      found = true;
      break;
    }
  }
  if (!found && book.author) {
    text = *book.author;
  }
  const std::string_view trimmed = book_model::trim(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string numbered(std::string_view stem, std::size_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%03zu", n);
  return std::string(stem) + digits;
}

ContentDocument document(DocumentRole role, std::string id, std::string title) {
  ContentDocument doc;
  doc.role = role;
  doc.file_name = id + ".xhtml";
  doc.id = std::move(id);
  doc.title = std::move(title);
  return doc;
}

bool has_content(std::span<const Block> blocks) {
  for (const Block& block : blocks) {
    if (block.kind != BlockKind::page_break) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string section_id(std::size_t n) {
  return "section-" + std::to_string(n);
}

std::string picture_file_name(std::size_t index, const book_model::Picture& picture) {
  return numbered("picture-", index + 1) + "." +
         std::string(book_model::file_extension(picture.header.format));
}

std::string label_of(const book_model::Spans& spans) {
  const std::string text = visible_text(spans);
  const std::string_view trimmed = book_model::trim(text);
  return trimmed.empty() ? std::string(UNTITLED) : std::string(trimmed);
}

Layout lay_out(const book_model::Book& book) {
  Layout layout;
  layout.title = book_title(book);
  layout.author = book_author(book);
  layout.pictures = book.pictures;
  const std::span<const Block> blocks(book.blocks);

  std::size_t body_start = 0;
  while (body_start < blocks.size() && belongs_to_title_page(blocks[body_start].kind)) {
    ++body_start;
  }
  ContentDocument title_page = document(DocumentRole::title_page, "title", layout.title);
  title_page.blocks = blocks.first(body_start);
  layout.documents.push_back(std::move(title_page));

  // The rest, cut before every chapter heading and around the contents block.
  std::size_t sections = 0;
  std::size_t openings = 0;
  std::size_t contents_pages = 0;
  std::size_t start = body_start;
  while (start < blocks.size()) {
    const BlockKind first = blocks[start].kind;
    std::size_t end = start + 1;
    if (first != BlockKind::contents) {
      while (end < blocks.size() && blocks[end].kind != BlockKind::chapter &&
             blocks[end].kind != BlockKind::contents) {
        ++end;
      }
    }
    const std::span<const Block> piece = blocks.subspan(start, end - start);
    start = end;
    ContentDocument doc;
    if (first == BlockKind::contents) {
      ++contents_pages;
      doc =
          document(DocumentRole::contents,
                   contents_pages == 1 ? "contents" : "contents-" + std::to_string(contents_pages),
                   label_of(piece.front().spans));
    } else if (first == BlockKind::chapter) {
      if (++layout.chapter_count > MAX_CHAPTERS) {
        throw Failure(foundation::kind::runtime,
                      "章が多すぎます（上限 " + std::to_string(MAX_CHAPTERS) + " 章）");
      }
      doc = document(DocumentRole::chapter, numbered("chapter-", layout.chapter_count),
                     label_of(piece.front().spans));
      layout.chapters.push_back(TocEntry{doc.title, doc.file_name, {}, {}});
    } else if (has_content(piece)) {
      // Only a hand-made book has text both before and after its contents, or
      // two contents blocks.
      ++openings;
      doc =
          document(DocumentRole::opening,
                   openings == 1 ? "opening" : "opening-" + std::to_string(openings), layout.title);
    } else {
      continue;
    }
    doc.blocks = piece;
    doc.first_section = sections + 1;
    for (const Block& block : piece) {
      if (block.kind == BlockKind::section) {
        TocEntry entry{label_of(block.spans), doc.file_name, section_id(++sections), {}};
        if (first == BlockKind::chapter) {
          layout.chapters.back().children.push_back(std::move(entry));
        } else {
          layout.chapters.push_back(std::move(entry));
        }
      }
    }
    layout.documents.push_back(std::move(doc));
  }

  for (const Block& block : blocks) {
    if (block.kind == BlockKind::image && block.picture >= book.pictures.size()) {
      throw Failure(foundation::kind::runtime,
                    "挿絵の番号が本の挿絵にありません: " + std::to_string(block.picture));
    }
    if (block.kind != BlockKind::page_break) {
      ++layout.block_count;
    }
    // A picture's description is for those who cannot see it, not text on the page.
    if (block.kind != BlockKind::page_break && block.kind != BlockKind::image) {
      layout.char_count += book_model::visible_chars(block.spans);
    }
  }
  return layout;
}

}  // namespace epub_writer
