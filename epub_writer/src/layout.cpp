#include "layout.hpp"

#include <cstdio>

#include "book_model/manuscript.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/failure.hpp"
#include "typesetting.hpp"

namespace epub_writer {

using book_model::Block;
using book_model::BlockKind;
using foundation::Failure;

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

// The author as the title page shows it; never blank.
std::optional<std::string> book_author(const book_model::Book& book) {
  if (!book.author_spans) {
    return std::nullopt;
  }
  std::string text = book_model::plain_text(*book.author_spans);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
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

// Blocks [begin, end) of a document's source, and whether they are a centred page.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool centred = false;
};

// The blocks [begin, end) of `blocks` cut before every centred page, which
// runs from a centred block up to the next page break, and after it.
std::vector<Stretch> stretches_of(std::span<const Block> blocks, std::size_t begin,
                                  std::size_t end) {
  std::vector<Stretch> stretches;
  std::size_t stretch_begin = begin;
  std::size_t i = begin;
  while (i < end) {
    if (blocks[i].kind == BlockKind::page_break || !blocks[i].layout.centred_page) {
      ++i;
      continue;
    }
    if (i > stretch_begin) {
      stretches.push_back(Stretch{stretch_begin, i, false});
    }
    std::size_t page_end = i + 1;
    while (page_end < end && blocks[page_end].kind != BlockKind::page_break) {
      ++page_end;
    }
    stretches.push_back(Stretch{i, page_end, true});
    stretch_begin = i = page_end;
  }
  if (stretch_begin < end) {
    stretches.push_back(Stretch{stretch_begin, end, false});
  }
  return stretches;
}

// The break before the first block of `blocks` [begin, end) that is not one,
// when it asks for more than a new page: the break just before that block,
// which may close the document before.
std::optional<book_model::PageBreak> opening_break(std::span<const Block> blocks, std::size_t begin,
                                                   std::size_t end) {
  std::size_t first = begin;
  while (first < end && blocks[first].kind == BlockKind::page_break) {
    ++first;
  }
  if (first == 0 || first == end || blocks[first - 1].kind != BlockKind::page_break) {
    return std::nullopt;
  }
  const book_model::PageBreak kind = blocks[first - 1].page_break;
  if (kind == book_model::PageBreak::recto || kind == book_model::PageBreak::spread) {
    return kind;
  }
  return std::nullopt;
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
  std::string text = book_model::plain_text(spans);
  return text.empty() ? std::string(UNTITLED) : text;
}

Layout lay_out(const book_model::Book& book, std::span<const Block> front) {
  Layout layout;
  layout.title = label_of(book.title_spans);
  layout.subtitle = book.subtitle_spans
                        ? std::optional(book_model::plain_text(*book.subtitle_spans))
                        : std::nullopt;
  layout.author = book_author(book);
  layout.pictures = book.pictures;

  std::size_t body_start = 0;
  while (body_start < front.size() && belongs_to_title_page(front[body_start].kind)) {
    ++body_start;
  }
  ContentDocument title_page = document(DocumentRole::title_page, "title", layout.title);
  title_page.blocks = front.first(body_start);
  layout.documents.push_back(std::move(title_page));

  // The rest, cut before every chapter heading and around the contents block.
  // A break at either end of a document does nothing, so the front matter's
  // last page and the body's first are cut apart.
  std::size_t sections = 0;
  std::size_t openings = 0;
  std::size_t contents_pages = 0;
  std::size_t centred_pages = 0;
  for (const std::span<const Block> blocks : {front.subspan(body_start), std::span(book.blocks)}) {
    std::size_t start = 0;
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
      const std::size_t piece_start = start;
      start = end;
      ContentDocument doc;
      if (first == BlockKind::contents) {
        ++contents_pages;
        doc = document(
            DocumentRole::contents,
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
        doc = document(DocumentRole::opening,
                       openings == 1 ? "opening" : "opening-" + std::to_string(openings),
                       layout.title);
      } else {
        continue;
      }
      // The piece as one document, or as several around its centred pages;
      // the first keeps the piece's id, the contents and chapter entries point to.
      std::size_t documents_written = 0;
      for (const Stretch& stretch : stretches_of(blocks, piece_start, end)) {
        const std::span<const Block> stretch_blocks =
            blocks.subspan(stretch.begin, stretch.end - stretch.begin);
        if (!has_content(stretch_blocks)) {
          continue;
        }
        if (stretch.centred && ++centred_pages > MAX_CHAPTERS) {
          throw Failure(foundation::kind::runtime, "ページの左右中央が多すぎます（上限 " +
                                                       std::to_string(MAX_CHAPTERS) + " か所）");
        }
        ContentDocument stretch_doc = doc;
        if (++documents_written > 1) {
          stretch_doc =
              document(doc.role, doc.id + "_" + std::to_string(documents_written), doc.title);
        }
        stretch_doc.blocks = stretch_blocks;
        stretch_doc.first_section = sections + 1;
        stretch_doc.centred = stretch.centred;
        stretch_doc.opening_break = opening_break(blocks, stretch.begin, stretch.end);
        for (const Block& block : stretch_blocks) {
          if (block.kind == BlockKind::section) {
            TocEntry entry{
                label_of(block.spans), stretch_doc.file_name, section_id(++sections), {}};
            if (first == BlockKind::chapter) {
              layout.chapters.back().children.push_back(std::move(entry));
            } else {
              layout.chapters.push_back(std::move(entry));
            }
          }
        }
        layout.documents.push_back(std::move(stretch_doc));
      }
    }
  }

  for (const std::span<const Block> blocks : {front, std::span(book.blocks)}) {
    layout.typesetting = layout.typesetting || needs_typesetting(blocks);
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
  }
  return layout;
}

}  // namespace epub_writer
