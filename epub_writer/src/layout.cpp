#include "layout.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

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

// Whether a document may share a file with its neighbours: text of the book,
// not a page centred on its own (its html element carries that).
bool groupable(const ContentDocument& doc) {
  return (doc.role == DocumentRole::chapter || doc.role == DocumentRole::opening) && !doc.centred;
}

// Joins chapters in a row, `per_file` to a file at most, until the documents
// and the navigation document are no more than MAX_XHTML_FILES; the fewest to a
// file that will do, so that files stay small. A joined file keeps the name of
// its first document, and every table of contents entry that pointed to the
// start of a joined document points to its first chapter heading instead. A
// book of more centred pages than files allowed keeps what cannot be joined.
void group_documents(Layout& layout) {
  std::vector<ContentDocument>& docs = layout.documents;
  const std::size_t limit = MAX_XHTML_FILES - 1;  // the navigation document is one
  if (docs.size() <= limit) {
    return;
  }
  // Runs of documents that may share files: [begin, end) of `docs`.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t fixed = 0;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (!groupable(docs[i])) {
      ++fixed;
    } else if (!runs.empty() && runs.back().second == i && docs[i - 1].source == docs[i].source) {
      runs.back().second = i + 1;
    } else {
      runs.emplace_back(i, i + 1);
    }
  }
  std::size_t longest = 0;
  for (const auto& [begin, end] : runs) {
    longest = std::max(longest, end - begin);
  }
  const auto files_with = [&](std::size_t per_file) {
    std::size_t files = fixed;
    for (const auto& [begin, end] : runs) {
      files += (end - begin + per_file - 1) / per_file;
    }
    return files;
  };
  std::size_t per_file = 2;
  while (per_file < longest && files_with(per_file) > limit) {
    ++per_file;
  }

  // Where the start of each document that joins another now lies.
  std::map<std::string, TocEntry> moved;
  std::vector<ContentDocument> grouped;
  std::size_t next = 0;
  for (const auto& [begin, end] : runs) {
    for (; next < begin; ++next) {
      grouped.push_back(std::move(docs[next]));
    }
    for (std::size_t head = begin; head < end; head += per_file) {
      const std::size_t last = std::min(head + per_file, end) - 1;
      ContentDocument joined = std::move(docs[head]);
      // Documents of one run lie in one array of blocks, in order; what lies
      // between them is page breaks alone, which the joined file keeps.
      const book_model::Block* first_block = joined.blocks.data();
      const std::span<const Block> tail = docs[last].blocks;
      joined.blocks = std::span(first_block, tail.data() + tail.size());
      for (std::size_t i = head + 1; i <= last; ++i) {
        const ContentDocument& doc = docs[i];
        const bool opens_chapter =
            doc.role == DocumentRole::chapter && doc.blocks.front().kind == BlockKind::chapter;
        moved[doc.file_name] =
            TocEntry{{}, joined.file_name, opens_chapter ? chapter_id(doc.first_chapter) : "", {}};
      }
      grouped.push_back(std::move(joined));
    }
    next = end;
  }
  for (; next < docs.size(); ++next) {
    grouped.push_back(std::move(docs[next]));
  }
  docs = std::move(grouped);

  const auto repoint = [&moved](auto& self, std::vector<TocEntry>& entries) -> void {
    for (TocEntry& entry : entries) {
      if (const auto found = moved.find(entry.file_name); found != moved.end()) {
        entry.file_name = found->second.file_name;
        if (entry.fragment.empty()) {
          entry.fragment = found->second.fragment;
        }
      }
      self(self, entry.children);
    }
  };
  repoint(repoint, layout.chapters);
}

bool has_ruby(std::span<const Block> blocks) {
  for (const Block& block : blocks) {
    for (const book_model::Span& span : block.spans) {
      if (span.kind == book_model::SpanKind::ruby) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string section_id(std::size_t n) {
  return "section-" + std::to_string(n);
}

std::string chapter_id(std::size_t n) {
  return numbered("chapter-", n);
}

std::string cover_image_id(const Layout& layout) {
  return layout.cover_file_name.substr(0, layout.cover_file_name.find('.'));
}

std::string picture_file_name(std::size_t index, const book_model::Picture& picture) {
  return numbered("picture-", index + 1) + "." +
         std::string(book_model::file_extension(picture.header.format));
}

std::string label_of(const book_model::Spans& spans) {
  std::string text = book_model::plain_text(spans);
  return text.empty() ? std::string(UNTITLED) : text;
}

Layout lay_out(const book_model::Book& book, std::span<const Block> front,
               std::span<const Block> back) {
  Layout layout;
  layout.title = label_of(book.title_spans);
  layout.subtitle = book.subtitle_spans
                        ? std::optional(book_model::plain_text(*book.subtitle_spans))
                        : std::nullopt;
  layout.author = book_author(book);
  layout.pictures = book.pictures;

  if (book.cover) {
    layout.cover = &*book.cover;
    // A cover the body shows too is stored once, as the body's picture.
    const auto same = std::find_if(
        book.pictures.begin(), book.pictures.end(),
        [&](const book_model::Picture& picture) { return picture.bytes == book.cover->bytes; });
    if (same != book.pictures.end()) {
      layout.cover_file_name =
          picture_file_name(static_cast<std::size_t>(same - book.pictures.begin()), *same);
    } else {
      layout.cover_file_name =
          "cover-image." + std::string(book_model::file_extension(book.cover->header.format));
      layout.cover_stored_apart = true;
    }
    layout.documents.push_back(document(DocumentRole::cover, "cover", std::string(COVER_LABEL)));
  }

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
  std::size_t source = 0;
  for (const std::span<const Block> blocks : {front.subspan(body_start), std::span(book.blocks)}) {
    ++source;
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
        doc = document(DocumentRole::chapter, chapter_id(layout.chapter_count),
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
        // Only a chapter's first stretch holds its heading.
        stretch_doc.first_chapter =
            layout.chapter_count +
            (first == BlockKind::chapter && stretch.begin == piece_start ? 0 : 1);
        stretch_doc.source = source;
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

  if (!back.empty()) {
    ContentDocument colophon =
        document(DocumentRole::colophon, "colophon", std::string(COLOPHON_LABEL));
    colophon.blocks = back;
    colophon.first_chapter = layout.chapter_count + 1;
    colophon.first_section = sections + 1;
    colophon.source = ++source;
    layout.documents.push_back(std::move(colophon));
  }
  group_documents(layout);

  for (const std::span<const Block> blocks : {front, std::span(book.blocks), back}) {
    layout.typesetting = layout.typesetting || needs_typesetting(blocks);
    layout.ruby = layout.ruby || has_ruby(blocks);
    for (const Block& block : blocks) {
      if (block.kind == BlockKind::image && block.picture >= book.pictures.size()) {
        throw Failure(foundation::kind::runtime,
                      "挿絵の番号が本の挿絵にありません: " + std::to_string(block.picture));
      }
      if (block.kind == BlockKind::image) {
        ++layout.image_blocks;
        if (book_model::plain_text(block.spans).empty()) {
          ++layout.undescribed_images;
        }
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
