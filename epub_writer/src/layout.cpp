#include "layout.hpp"

#include <cstdio>

#include "book_model/manuscript.hpp"
#include "document_layer/failure.hpp"
#include "epub_writer/epub_writer.hpp"

namespace epub_writer {

using book_model::Block;
using book_model::BlockKind;

namespace {

bool belongs_to_title_page(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
    case BlockKind::subtitle:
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

std::string label_of(const book_model::Spans& spans) {
  const std::string text = visible_text(spans);
  const std::string_view trimmed = book_model::trim(text);
  return trimmed.empty() ? std::string(UNTITLED) : std::string(trimmed);
}

Layout lay_out(const book_model::Book& book, bool table_of_contents) {
  Layout layout;
  layout.title = book_title(book);
  const std::span<const Block> blocks(book.blocks);

  std::size_t body_start = 0;
  while (body_start < blocks.size() && belongs_to_title_page(blocks[body_start].kind)) {
    ++body_start;
  }
  ContentDocument title_page = document(DocumentRole::title_page, "title", layout.title);
  title_page.blocks = blocks.first(body_start);
  layout.documents.push_back(std::move(title_page));
  if (table_of_contents) {
    layout.documents.push_back(
        document(DocumentRole::contents, "contents", std::string(CONTENTS_HEADING)));
  }

  // The body, cut before every chapter heading.
  std::size_t sections = 0;
  std::size_t start = body_start;
  while (start < blocks.size()) {
    std::size_t end = start + 1;
    while (end < blocks.size() && blocks[end].kind != BlockKind::chapter) {
      ++end;
    }
    const std::span<const Block> piece = blocks.subspan(start, end - start);
    start = end;
    const bool is_chapter = piece.front().kind == BlockKind::chapter;
    if (!is_chapter && !has_content(piece)) {
      continue;
    }
    ContentDocument doc;
    if (is_chapter) {
      if (++layout.chapter_count > MAX_CHAPTERS) {
        throw Failure(document_layer::kind::runtime,
                      "章が多すぎます（上限 " + std::to_string(MAX_CHAPTERS) + " 章）");
      }
      doc = document(DocumentRole::chapter, numbered("chapter-", layout.chapter_count),
                     label_of(piece.front().spans));
      layout.chapters.push_back(TocEntry{doc.title, doc.file_name, {}, {}});
    } else {
      doc = document(DocumentRole::opening, "opening", layout.title);
    }
    doc.blocks = piece;
    doc.first_section = sections + 1;
    for (const Block& block : piece) {
      if (block.kind == BlockKind::section) {
        TocEntry entry{label_of(block.spans), doc.file_name, section_id(++sections), {}};
        if (is_chapter) {
          layout.chapters.back().children.push_back(std::move(entry));
        } else {
          layout.chapters.push_back(std::move(entry));
        }
      }
    }
    layout.documents.push_back(std::move(doc));
  }

  for (const Block& block : blocks) {
    if (block.kind != BlockKind::page_break) {
      ++layout.block_count;
      layout.char_count += book_model::visible_chars(block.spans);
    }
  }
  return layout;
}

}  // namespace epub_writer
