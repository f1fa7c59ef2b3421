#include "paragraph_writer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "docx_writer/assembly.hpp"

namespace docx_writer {

namespace {

using book_model::Block;
using book_model::BlockKind;
using book_model::Picture;
using book_model::Span;
using book_model::SpanKind;
using document_layer::Document;
using document_layer::Paragraph;
using document_layer::Run;
using document_layer::RunContainer;

// The table of contents holds chapters and sections, as Word's TOC \o "1-2".
constexpr std::string_view CONTENTS_FIELD = " TOC \\o \"1-2\" \\h \\z \\u ";

bool is_contents_entry(BlockKind kind) {
  return kind == BlockKind::chapter || kind == BlockKind::section;
}

// Word's own form of the names of the headings' bookmarks.
std::string bookmark_name(std::size_t index) {
  std::string digits = std::to_string(index + 1);
  return "_Toc" + std::string(digits.size() < 9 ? 9 - digits.size() : 0, '0') + digits;
}

std::string_view style_of(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
      return "Velnor Title";
    case BlockKind::subtitle:
      return "Velnor Subtitle";
    case BlockKind::author:
      return "Velnor Author";
    case BlockKind::guidance_heading:
    case BlockKind::contents:
      return "非表示見出し４";
    case BlockKind::guidance_text:
    case BlockKind::page_break:
    case BlockKind::image:
      return "Normal";
    case BlockKind::chapter:
      return "Velnor Chapter";
    case BlockKind::section:
      return "Velnor Section";
    case BlockKind::sub_heading:
      return "Velnor Sub";
    case BlockKind::body:
    case BlockKind::blank:
    case BlockKind::caption:
    case BlockKind::colophon:
      break;
  }
  return "Velnor Body";
}

class ParagraphWriter {
 public:
  ParagraphWriter(Document& doc, std::span<const Block> front, std::span<const Block> body,
                  std::span<const Picture> pictures)
      : doc_(doc), body_(body), pictures_(pictures) {
    for (const std::span<const Block> blocks : {front, body}) {
      for (const Block& block : blocks) {
        with_contents_ = with_contents_ || block.kind == BlockKind::contents;
      }
    }
  }

  void write(const Block& block) {
    if (block.kind == BlockKind::page_break) {
      add_break(doc_);
      return;
    }
    const std::string_view style = style_of(block.kind);
    Paragraph paragraph = doc_.append_paragraph();
    doc_.set_style(paragraph, style);
    if (block.kind == BlockKind::image) {
      add_picture(paragraph, block);
      return;
    }
    const bool bookmarked = with_contents_ && is_contents_entry(block.kind);
    if (bookmarked) {
      paragraph.start_bookmark(static_cast<unsigned>(headings_), bookmark_name(headings_));
    }
    for (const Span& span : block.spans) {
      add_span(paragraph, style, span);
    }
    if (bookmarked) {
      paragraph.end_bookmark(static_cast<unsigned>(headings_++));
    }
    if (block.kind == BlockKind::contents) {
      write_contents_entries();
    }
  }

  std::size_t pictures_placed() const { return pictures_placed_; }

 private:
  // "Normal" has no first-line indent to push the picture off centre.
  void add_picture(Paragraph paragraph, const Block& block) {
    const Picture& picture = pictures_[block.picture];
    if (!text_area_) {
      text_area_ = doc_.text_area();
    }
    const document_layer::TextArea extent = fitted_extent(picture.header, *text_area_);
    std::string description;
    for (const Span& span : block.spans) {
      description += span.text;
    }
    paragraph.set_centered();
    doc_.add_inline_picture(paragraph,
                            document_layer::InlinePicture{
                                .bytes = picture.bytes,
                                .extension = book_model::file_extension(picture.header.format),
                                .content_type = book_model::media_type(picture.header.format),
                                .width = extent.width,
                                .height = extent.height,
                                .description = description});
    ++pictures_placed_;
  }

  // One paragraph per chapter and section, each a link to its heading's
  // bookmark, inside a TOC field whose result they are: readers that never
  // update fields still see the entries. No page numbers: the book reflows.
  void write_contents_entries() {
    std::size_t index = 0;
    std::optional<Paragraph> last;
    for (const Block& block : body_) {
      if (!is_contents_entry(block.kind)) {
        continue;
      }
      const std::string_view style = block.kind == BlockKind::chapter ? "toc 1" : "toc 2";
      Paragraph entry = doc_.append_paragraph();
      doc_.set_style(entry, style);
      if (!last) {
        entry.begin_field(CONTENTS_FIELD);
      }
      document_layer::Hyperlink link = entry.add_hyperlink(bookmark_name(index++));
      for (const Span& span : block.spans) {
        add_span(link, style, span);
      }
      last = entry;
    }
    if (!last) {
      last = doc_.append_paragraph();
      doc_.set_style(*last, "toc 1");
      last->begin_field(CONTENTS_FIELD);
    }
    last->end_field();
  }

  void add_span(RunContainer container, std::string_view style, const Span& span) {
    if (span.kind == SpanKind::ruby) {
      // Readings are half the size of the text they read, so they scale with headings.
      const unsigned base = base_half_points(style);
      Run run = container.add_ruby(span.text, span.reading, base, base / 2 > 0 ? base / 2 : 1);
      if (span.bold) {
        run.set_bold();
      }
      return;
    }
    Run run = container.add_run(span.text);
    if (span.bold) {
      run.set_bold();
    }
    if (span.emphasis == book_model::EmphasisMark::sesame) {
      run.set_emphasis_dots();
    } else if (span.upright) {
      run.set_upright();
    }
  }

  unsigned base_half_points(std::string_view style) {
    const auto known = sizes_.find(style);
    if (known != sizes_.end()) {
      return known->second;
    }
    return sizes_.emplace(std::string(style), doc_.font_half_points(style)).first->second;
  }

  Document& doc_;
  std::span<const Block> body_;  // the chapters and sections the contents list
  std::span<const Picture> pictures_;
  std::optional<document_layer::TextArea> text_area_;
  std::size_t pictures_placed_ = 0;
  bool with_contents_ = false;
  std::size_t headings_ = 0;  // chapters and sections written so far
  std::map<std::string, unsigned, std::less<>> sizes_;
};

}  // namespace

document_layer::TextArea fitted_extent(const book_model::PictureHeader& header,
                                       const document_layer::TextArea& area) {
  // A pixel is 1/96 inch whatever density the file records: the CSS pixel,
  // at which EPUB readers show the same picture. Sides are at most 10,000
  // pixels and areas a few million EMU, so the products stay far inside 64 bits.
  constexpr std::int64_t EMU_PER_PIXEL = 914400 / 96;
  const std::int64_t width = std::int64_t{header.width} * EMU_PER_PIXEL;
  const std::int64_t height = std::int64_t{header.height} * EMU_PER_PIXEL;
  if (width <= area.width && height <= area.height) {
    return {width, height};
  }
  // The side that overflows more sets the scale; the other follows, rounded down.
  if (width * area.height >= height * area.width) {
    return {area.width, std::max<std::int64_t>(1, height * area.width / width)};
  }
  return {std::max<std::int64_t>(1, width * area.height / height), area.height};
}

std::size_t write_blocks(Document& doc, std::span<const Block> front, std::span<const Block> body,
                         std::span<const Picture> pictures) {
  // A novel's paragraphs are flushed to text as they are written: its whole
  // tree would take several times the memory of the text.
  constexpr std::size_t FLUSH_EVERY = 512;
  ParagraphWriter writer(doc, front, body, pictures);
  std::size_t written = 0;
  for (const std::span<const Block> blocks : {front, body}) {
    for (const Block& block : blocks) {
      writer.write(block);
      if (++written % FLUSH_EVERY == 0) {
        doc.flush_paragraphs();
      }
    }
  }
  return writer.pictures_placed();
}

}  // namespace docx_writer
