#include "docx_writer.hpp"

#include <map>
#include <string>

#include "convert_to_vertical_docx/assembly.hpp"

namespace convert_to_vertical_docx {

namespace {

using book_model::Block;
using book_model::BlockKind;
using book_model::Span;
using book_model::SpanKind;
using document_layer::Document;
using document_layer::Paragraph;
using document_layer::Run;

std::string_view style_of(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
      return "Velnor Title";
    case BlockKind::subtitle:
      return "Velnor Subtitle";
    case BlockKind::guidance_heading:
      return "非表示見出し４";
    case BlockKind::guidance_text:
    case BlockKind::page_break:
      return "Normal";
    case BlockKind::chapter:
      return "Velnor Chapter";
    case BlockKind::section:
      return "Velnor Section";
    case BlockKind::sub_heading:
      return "Velnor Sub";
    case BlockKind::body:
    case BlockKind::blank:
      break;
  }
  return "Velnor Body";
}

class ParagraphWriter {
 public:
  explicit ParagraphWriter(Document& doc) : doc_(doc) {}

  void write(const Block& block) {
    if (block.kind == BlockKind::page_break) {
      add_break(doc_);
      return;
    }
    const std::string_view style = style_of(block.kind);
    Paragraph paragraph = doc_.append_paragraph();
    doc_.set_style(paragraph, style);
    for (const Span& span : block.spans) {
      add_span(paragraph, style, span);
    }
  }

 private:
  void add_span(Paragraph paragraph, std::string_view style, const Span& span) {
    if (span.kind == SpanKind::ruby) {
      // Readings are half the size of the text they read, so they scale with headings.
      const unsigned base = base_half_points(style);
      Run run = paragraph.add_ruby(span.text, span.reading, base, base / 2 > 0 ? base / 2 : 1);
      if (span.bold) {
        run.set_bold();
      }
      return;
    }
    Run run = paragraph.add_run(span.text);
    if (span.bold) {
      run.set_bold();
    }
    if (span.kind == SpanKind::emphasis) {
      run.set_emphasis_dots();
    } else if (span.kind == SpanKind::upright) {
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
  std::map<std::string, unsigned, std::less<>> sizes_;
};

}  // namespace

void write_blocks(Document& doc, std::span<const Block> blocks) {
  // A novel's paragraphs are flushed to text as they are written: its whole
  // tree would take several times the memory of the text.
  constexpr std::size_t FLUSH_EVERY = 512;
  ParagraphWriter writer(doc);
  std::size_t written = 0;
  for (const Block& block : blocks) {
    writer.write(block);
    if (++written % FLUSH_EVERY == 0) {
      doc.flush_paragraphs();
    }
  }
}

}  // namespace convert_to_vertical_docx
