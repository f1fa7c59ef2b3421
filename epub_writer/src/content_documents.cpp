#include "content_documents.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>

#include "foundation/utf8.hpp"
#include "markup.hpp"
#include "typesetting.hpp"

namespace epub_writer {

namespace utf8 = foundation::utf8;

using book_model::Block;
using book_model::BlockKind;
using book_model::EmphasisMark;
using book_model::PageBreak;
using book_model::Script;
using book_model::SideLine;
using book_model::Span;
using book_model::SpanKind;

namespace {

struct Element {
  std::string_view tag;
  std::string_view class_name;  // empty for body text, which the stylesheet takes as p
};

Element element_of(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
      return {"h1", "book-title"};
    case BlockKind::subtitle:
      return {"p", "book-subtitle"};
    case BlockKind::author:
      return {"p", "book-author"};
    case BlockKind::contents:
      return {"h1", "contents-heading"};
    case BlockKind::guidance_heading:
      // A paragraph, not a heading: readers that gather headings into a table
      // of contents must not list the guidance.
      return {"p", "guidance-heading"};
    case BlockKind::guidance_text:
      return {"p", "guidance"};
    case BlockKind::chapter:
      return {"h1", "chapter"};
    case BlockKind::section:
      return {"h2", "section"};
    case BlockKind::sub_heading:
      return {"h3", "sub-heading"};
    case BlockKind::blank:
      return {"p", "blank"};
    case BlockKind::image:
      return {"p", "image"};
    case BlockKind::caption:
      return {"p", "caption"};
    case BlockKind::colophon:
      return {"p", "colophon"};
    case BlockKind::body:
    case BlockKind::page_break:
      break;
  }
  return {"p", ""};
}

std::string_view body_class(DocumentRole role) {
  switch (role) {
    case DocumentRole::cover:
      return "cover-page";
    case DocumentRole::colophon:
      return "colophon-page";
    case DocumentRole::title_page:
      return "title-page";
    case DocumentRole::contents:
      return "contents-page";
    case DocumentRole::opening:
    case DocumentRole::chapter:
      break;
  }
  return "text-page";
}

// A line feed inside a text (the guidance has some) is a line break.
void append_lines(std::string& out, std::string_view text) {
  for (std::size_t line_feed; (line_feed = text.find('\n')) != std::string_view::npos;) {
    append_escaped(out, text.substr(0, line_feed));
    out += "<br/>";
    text.remove_prefix(line_feed + 1);
  }
  append_escaped(out, text);
}

std::string_view emphasis_class(EmphasisMark mark) {
  switch (mark) {
    case EmphasisMark::none:
      break;
    case EmphasisMark::sesame:
      return "sesame";
    case EmphasisMark::white_sesame:
      return "white-sesame";
    case EmphasisMark::black_circle:
      return "black-circle";
    case EmphasisMark::white_circle:
      return "white-circle";
    case EmphasisMark::black_triangle:
      return "black-triangle";
    case EmphasisMark::white_triangle:
      return "white-triangle";
    case EmphasisMark::double_circle:
      return "double-circle";
    case EmphasisMark::bullseye:
      return "bullseye";
    case EmphasisMark::saltire:
      return "saltire";
  }
  return {};
}

std::string_view side_line_class(SideLine line) {
  switch (line) {
    case SideLine::none:
      break;
    case SideLine::solid:
      return "side-line-solid";
    case SideLine::double_line:
      return "side-line-double";
    case SideLine::chain:
      return "side-line-chain";
    case SideLine::dashed:
      return "side-line-dashed";
    case SideLine::wavy:
      return "side-line-wavy";
  }
  return {};
}

void add_class(std::string& classes, std::string_view name) {
  if (!classes.empty()) {
    classes += ' ';
  }
  classes += name;
}

// The classes of the element around a span's text: its marks, its side line,
// upright setting and size. A span with sesame marks or upright alone keeps the
// one class it always had.
std::string span_classes(const Span& span) {
  std::string classes;
  if (span.emphasis != EmphasisMark::none) {
    add_class(classes, emphasis_class(span.emphasis));
    if (span.emphasis_left) {
      add_class(classes, "emphasis-left");
    }
  }
  if (span.side_line != SideLine::none) {
    add_class(classes, side_line_class(span.side_line));
    if (span.side_line_left) {
      add_class(classes, "side-line-left");
    }
  }
  if (span.upright) {
    add_class(classes, "upright");
  }
  if (span.size_steps != 0) {
    const int steps = std::clamp(span.size_steps, -MAX_SIZE_STEPS, MAX_SIZE_STEPS);
    add_class(classes, (steps > 0 ? "larger-" : "smaller-") + std::to_string(std::abs(steps)));
  }
  return classes;
}

// A reading in parentheses for readers that show no ruby: 漢字（かんじ）.
void append_ruby(std::string& out, const Span& span) {
  out += span.ruby_left ? "<ruby class=\"ruby-left\">" : "<ruby>";
  append_escaped(out, span.text);
  out += "<rp>（</rp><rt>";
  append_escaped(out, span.reading);
  out += "</rt><rp>）</rp></ruby>";
}

// A span inside its elements, outermost first: raised or lowered (sup, sub),
// italic (i), then one span with every class.
void append_span(std::string& out, const Span& span) {
  const std::string_view script = span.script == Script::superscript ? "sup"
                                  : span.script == Script::subscript ? "sub"
                                                                     : "";
  if (!script.empty()) {
    out += '<';
    out += script;
    out += '>';
  }
  if (span.italic) {
    out += "<i>";
  }
  const std::string classes = span_classes(span);
  if (!classes.empty()) {
    out += "<span class=\"" + classes + "\">";
  }
  if (span.kind == SpanKind::ruby) {
    append_ruby(out, span);
  } else {
    append_lines(out, span.text);
  }
  if (!classes.empty()) {
    out += "</span>";
  }
  if (span.italic) {
    out += "</i>";
  }
  if (!script.empty()) {
    out += "</";
    out += script;
    out += '>';
  }
}

// The first and last code points of `text`, or 0 when it is empty or not UTF-8
// (which escaping refuses later).
char32_t first_char(std::string_view text) {
  std::size_t at = 0;
  return text.empty() || utf8::first_invalid_byte(text) ? 0 : utf8::next(text, at);
}

char32_t last_char(std::string_view text) {
  std::size_t at = text.size();
  return text.empty() || utf8::first_invalid_byte(text) ? 0 : utf8::previous(text, at);
}

// Whether a note within the line already stands in brackets of its own, which
// the converter's parentheses would only double.
bool bracketed(std::span<const Span> note) {
  static constexpr std::pair<char32_t, char32_t> PAIRS[] = {
      {U'（', U'）'}, {U'(', U')'}, {U'〔', U'〕'}, {U'［', U'］'}, {U'[', U']'}, {U'【', U'】'}};
  const char32_t open = first_char(note.front().text);
  const char32_t close = last_char(note.back().text);
  for (const auto& [pair_open, pair_close] : PAIRS) {
    if (open == pair_open && close == pair_close) {
      return true;
    }
  }
  return false;
}

// The spans in order, each stretch of notes within the line (two_lines) inside
// one span, and each stretch of bold spans inside one <b> within that.
void append_spans(std::string& out, const book_model::Spans& spans) {
  const std::size_t start = out.size();
  bool in_bold = false;
  bool in_note = false;
  bool note_bracketed = false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& span = spans[i];
    if (span.two_lines != in_note) {
      if (in_bold) {
        out += "</b>";
        in_bold = false;
      }
      if (in_note) {
        out += note_bracketed ? "</span>" : "）</span>";
      } else {
        std::size_t end = i;
        while (end < spans.size() && spans[end].two_lines) {
          ++end;
        }
        note_bracketed = bracketed(std::span(spans).subspan(i, end - i));
        out += note_bracketed ? "<span class=\"two-lines\">" : "<span class=\"two-lines\">（";
      }
      in_note = span.two_lines;
    }
    if (span.bold != in_bold) {
      out += span.bold ? "<b>" : "</b>";
      in_bold = span.bold;
    }
    append_span(out, span);
  }
  if (in_bold) {
    out += "</b>";
  }
  if (in_note) {
    out += note_bracketed ? "</span>" : "）</span>";
  }
  // An element without text would take no room; an empty line does.
  if (out.size() == start) {
    out += "<br/>";
  }
}

// The fixed stylesheet comes first, so that the book's own may restyle its classes.
void append_head(std::string& out, const ContentDocument& doc, const Layout& layout) {
  append_xhtml_opening(out, doc.title, doc.centred ? "centred-page" : "");
  if (layout.typesetting) {
    out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"../";
    out += TYPESETTING_HREF;
    out += "\"/>\n";
  }
  out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"../";
  out += STYLESHEET_HREF;
  out += "\"/>\n</head>\n<body class=\"";
  out += body_class(doc.role);
  if (doc.centred) {
    out += " centred-page";
  }
  out += "\">\n";
}

constexpr std::string_view TAIL = "</body>\n</html>\n";

// The description is the picture's alternative text, in an attribute.
void append_picture(std::string& out, const Block& block, const Layout& layout) {
  out += "<img src=\"../";
  out += IMAGES_FOLDER;
  out += picture_file_name(block.picture, layout.pictures[block.picture]);
  out += "\" alt=\"";
  std::string description;
  for (const Span& span : block.spans) {
    description += span.text;
  }
  append_escaped(out, description);
  out += "\"/>";
}

std::string_view break_class(PageBreak kind) {
  switch (kind) {
    case PageBreak::page:
      break;
    case PageBreak::recto:
      return "recto-break";
    case PageBreak::column:
      return "column-break";
    case PageBreak::spread:
      return "spread-break";
  }
  return "page-break";
}

// A number of characters as a CSS length in ems.
std::string ems(int chars) {
  return chars == 0 ? "0" : std::to_string(chars) + "em";
}

int bounded(int chars) {
  return std::clamp(chars, 0, MAX_LAYOUT_CHARS);
}

// The style attribute's value for how a block sits in its lines; empty when it
// keeps the book's own paragraph style. The line starts at the top and ends at
// the foot: indents pad the top, the foot's distance pads the bottom, and the
// line's length is the block's height. Written in the element, so that no
// stylesheet's rule for the kind of block outweighs it.
std::string layout_style(const book_model::BlockLayout& layout) {
  std::string style;
  const auto add = [&style](std::string_view declaration) {
    if (!style.empty()) {
      style += ';';
    }
    style += declaration;
  };
  if (layout.wrap_indent) {
    // The later lines start below the padding; the first line is moved from
    // there by the difference. Without a first indent of its own, the first
    // line keeps the book's paragraph indent below the padding.
    const int wrap = bounded(*layout.wrap_indent);
    add("padding-top:" + ems(wrap));
    if (layout.first_indent) {
      add("text-indent:" + ems(bounded(*layout.first_indent) - wrap));
    }
  } else if (layout.first_indent) {
    add("text-indent:" + ems(bounded(*layout.first_indent)));
  }
  if (layout.foot) {
    add("text-align:end");
    if (const int foot = bounded(*layout.foot); foot > 0) {
      add("padding-bottom:" + ems(foot));
    }
  }
  if (layout.line_chars && *layout.line_chars > 0) {
    add("max-height:" + ems(bounded(*layout.line_chars)));
  }
  return style;
}

void append_blocks(std::string& out, const ContentDocument& doc, const Layout& layout) {
  std::size_t section = doc.first_section;
  std::size_t chapter = doc.first_chapter;
  // Each document starts a page of its own: a break before its first block or
  // after its last has nothing to do, unless it asks for a recto or a spread.
  bool break_pending = doc.opening_break.has_value();
  PageBreak pending_kind = doc.opening_break.value_or(PageBreak::page);
  bool written_any = false;
  for (const Block& block : doc.blocks) {
    if (block.kind == BlockKind::page_break) {
      if (written_any) {
        break_pending = true;
        pending_kind = block.page_break;
      }
      continue;
    }
    const Element element = element_of(block.kind);
    out += '<';
    out += element.tag;
    if (block.kind == BlockKind::section) {
      out += " id=\"" + section_id(section++) + '"';
    }
    if (block.kind == BlockKind::chapter) {
      // A chapter grouped into a file after others starts a page as its own
      // file would, and the tables of contents point to it by its id.
      if (written_any) {
        out += " id=\"" + chapter_id(chapter) + '"';
        if (!break_pending) {
          break_pending = true;
          pending_kind = PageBreak::page;
        }
      }
      ++chapter;
    }
    std::string classes(element.class_name);
    if (break_pending) {
      add_class(classes, break_class(pending_kind));
    }
    if (!classes.empty()) {
      out += " class=\"" + classes + '"';
    }
    if (const std::string style = layout_style(block.layout); !style.empty()) {
      out += " style=\"" + style + '"';
    }
    out += '>';
    if (block.kind == BlockKind::image) {
      append_picture(out, block, layout);
    } else {
      append_spans(out, block.spans);
    }
    out += "</";
    out += element.tag;
    out += ">\n";
    break_pending = false;
    written_any = true;
    check_part_size(out, doc.file_name);
  }
}

// The cover page shows the picture whole, as large as the page lets it be and
// no larger than it is, centred, whatever the book's stylesheet says of
// pictures: its rules are its own, not the book's. The picture's text is the
// title, which is what a cover says.
std::string cover_document(const ContentDocument& doc, const Layout& layout) {
  std::string out;
  append_xhtml_opening(out, doc.title);
  out +=
      "<style>\n"
      "html {\n"
      "  writing-mode: vertical-rl;\n"
      "  -webkit-writing-mode: vertical-rl;\n"
      "  -epub-writing-mode: vertical-rl;\n"
      "}\n"
      "html, body {\n"
      "  width: 100%;\n"
      "  height: 100%;\n"
      "  margin: 0;\n"
      "  padding: 0;\n"
      "}\n"
      "body {\n"
      "  display: flex;\n"
      "  align-items: center;\n"
      "  justify-content: center;\n"
      "}\n"
      "img {\n"
      "  display: block;\n"
      "  max-width: 100%;\n"
      "  max-height: 100%;\n"
      "  object-fit: contain;\n"
      "}\n"
      "</style>\n"
      "</head>\n<body class=\"";
  out += body_class(doc.role);
  out += "\">\n<img epub:type=\"cover\" role=\"doc-cover\" src=\"../";
  out += IMAGES_FOLDER;
  append_escaped(out, layout.cover_file_name);
  out += "\" alt=\"";
  append_escaped(out, layout.title);
  out += "\"/>\n";
  out += TAIL;
  return out;
}

void append_contents_list(std::string& out, const std::vector<TocEntry>& entries,
                          std::string_view part_name) {
  out += "<ol>\n";
  for (const TocEntry& entry : entries) {
    out += "<li><a href=\"";
    append_escaped(out, entry.file_name);
    if (!entry.fragment.empty()) {
      out += '#';
      append_escaped(out, entry.fragment);
    }
    out += "\">";
    append_escaped(out, entry.label);
    out += "</a>";
    if (!entry.children.empty()) {
      out += '\n';
      append_contents_list(out, entry.children, part_name);
    }
    out += "</li>\n";
    check_part_size(out, part_name);
  }
  out += "</ol>\n";
}

}  // namespace

std::string content_document(const ContentDocument& doc, const Layout& layout) {
  if (doc.role == DocumentRole::cover) {
    return cover_document(doc, layout);
  }
  std::string out;
  append_head(out, doc, layout);
  switch (doc.role) {
    case DocumentRole::contents:
      out += "<nav role=\"doc-toc\">\n";
      append_blocks(out, doc, layout);
      if (!layout.chapters.empty()) {
        append_contents_list(out, layout.chapters, doc.file_name);
      }
      out += "</nav>\n";
      break;
    case DocumentRole::colophon:
      out += "<section epub:type=\"colophon\" role=\"doc-colophon\">\n";
      append_blocks(out, doc, layout);
      out += "</section>\n";
      break;
    default:
      append_blocks(out, doc, layout);
      break;
  }
  out += TAIL;
  return out;
}

}  // namespace epub_writer
