#include "content_documents.hpp"

#include "markup.hpp"

namespace epub_writer {

using book_model::Block;
using book_model::BlockKind;
using book_model::EmphasisMark;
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

void append_span(std::string& out, const Span& span) {
  if (span.kind == SpanKind::ruby) {
    out += "<ruby>";
    append_escaped(out, span.text);
    out += "<rt>";
    append_escaped(out, span.reading);
    out += "</rt></ruby>";
  } else if (span.emphasis == EmphasisMark::sesame) {
    out += "<span class=\"sesame\">";
    append_lines(out, span.text);
    out += "</span>";
  } else if (span.upright) {
    out += "<span class=\"upright\">";
    append_escaped(out, span.text);
    out += "</span>";
  } else {
    append_lines(out, span.text);
  }
}

// The spans in order, with each stretch of bold spans inside one <b>.
void append_spans(std::string& out, const book_model::Spans& spans) {
  const std::size_t start = out.size();
  bool in_bold = false;
  for (const Span& span : spans) {
    if (span.bold != in_bold) {
      out += span.bold ? "<b>" : "</b>";
      in_bold = span.bold;
    }
    append_span(out, span);
  }
  if (in_bold) {
    out += "</b>";
  }
  // An element without text would take no room; an empty line does.
  if (out.size() == start) {
    out += "<br/>";
  }
}

void append_head(std::string& out, std::string_view title, std::string_view body_class) {
  append_xhtml_opening(out, title);
  out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"../";
  out += STYLESHEET_HREF;
  out += "\"/>\n</head>\n<body class=\"";
  out += body_class;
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

void append_blocks(std::string& out, const ContentDocument& doc, const Layout& layout) {
  std::size_t section = doc.first_section;
  bool break_pending = false;
  bool written_any = false;
  for (const Block& block : doc.blocks) {
    if (block.kind == BlockKind::page_break) {
      // Each document starts a page of its own; a break before its first
      // block or after its last has nothing to do.
      break_pending = written_any;
      continue;
    }
    const Element element = element_of(block.kind);
    out += '<';
    out += element.tag;
    if (block.kind == BlockKind::section) {
      out += " id=\"" + section_id(section++) + '"';
    }
    if (!element.class_name.empty() || break_pending) {
      out += " class=\"";
      out += element.class_name;
      if (break_pending) {
        out += element.class_name.empty() ? "page-break" : " page-break";
      }
      out += '"';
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
  std::string out;
  append_head(out, doc.title, body_class(doc.role));
  append_blocks(out, doc, layout);
  if (doc.role == DocumentRole::contents) {
    if (!layout.chapters.empty()) {
      append_contents_list(out, layout.chapters, doc.file_name);
    }
  }
  out += TAIL;
  return out;
}

}  // namespace epub_writer
