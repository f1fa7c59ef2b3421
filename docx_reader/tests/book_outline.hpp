#pragma once

// A book's blocks as short lines, for tables of expected results:
// "chapter: 第一章", "body: 本文{first=2}", "page_break(recto)", "image#0: 説明".
// Plain spans show their text, apart from the plain span before them by "|";
// marked spans show as {text|marks}.

#include <string>
#include <vector>

#include "book_model/book.hpp"

inline std::string outline_marks(const book_model::Span& span) {
  using namespace book_model;
  std::vector<std::string> marks;
  if (span.kind == SpanKind::ruby) {
    marks.push_back("ruby=" + span.reading + (span.ruby_left ? "(left)" : ""));
  }
  if (span.bold)
    marks.push_back("b");
  if (span.italic)
    marks.push_back("i");
  static const char* const EMPHASIS[] = {
      "none",           "sesame",         "white_sesame",  "black_circle", "white_circle",
      "black_triangle", "white_triangle", "double_circle", "bullseye",     "saltire"};
  if (span.emphasis != EmphasisMark::none) {
    marks.push_back(std::string("em=") + EMPHASIS[static_cast<int>(span.emphasis)]);
    if (span.emphasis_left)
      marks.push_back("left");
  }
  if (span.upright)
    marks.push_back("up");
  if (span.two_lines)
    marks.push_back("two");
  if (span.script == Script::superscript)
    marks.push_back("sup");
  if (span.script == Script::subscript)
    marks.push_back("sub");
  static const char* const LINES[] = {"none", "solid", "double", "chain", "dashed", "wavy"};
  if (span.side_line != SideLine::none) {
    marks.push_back(std::string("line=") + LINES[static_cast<int>(span.side_line)] +
                    (span.side_line_left ? "(left)" : ""));
  }
  if (span.size_steps != 0)
    marks.push_back("size=" + std::to_string(span.size_steps));
  std::string joined;
  for (const std::string& mark : marks) {
    joined += (joined.empty() ? "" : ",") + mark;
  }
  return joined;
}

inline std::string outline_spans(const book_model::Spans& spans) {
  std::string text;
  bool after_plain = false;
  for (const book_model::Span& span : spans) {
    const std::string marks = outline_marks(span);
    if (marks.empty()) {
      text += (after_plain ? "|" : "") + span.text;
      after_plain = true;
    } else {
      text += "{" + span.text + "|" + marks + "}";
      after_plain = false;
    }
  }
  return text;
}

inline std::string outline_layout(const book_model::BlockLayout& layout) {
  std::vector<std::string> parts;
  if (layout.first_indent)
    parts.push_back("first=" + std::to_string(*layout.first_indent));
  if (layout.wrap_indent)
    parts.push_back("wrap=" + std::to_string(*layout.wrap_indent));
  if (layout.foot)
    parts.push_back("foot=" + std::to_string(*layout.foot));
  if (layout.line_chars)
    parts.push_back("chars=" + std::to_string(*layout.line_chars));
  if (layout.centred_page)
    parts.push_back("centred");
  if (parts.empty()) {
    return "";
  }
  std::string joined;
  for (const std::string& part : parts) {
    joined += (joined.empty() ? "" : ",") + part;
  }
  return "{" + joined + "}";
}

inline std::string outline_block(const book_model::Block& block) {
  using book_model::BlockKind;
  switch (block.kind) {
    case BlockKind::page_break: {
      static const char* const KINDS[] = {"", "(recto)", "(column)", "(spread)"};
      return std::string("page_break") + KINDS[static_cast<int>(block.page_break)];
    }
    case BlockKind::blank:
      return "blank" + outline_layout(block.layout);
    case BlockKind::image:
      return "image#" + std::to_string(block.picture) + ": " + outline_spans(block.spans) +
             outline_layout(block.layout);
    default:
      break;
  }
  static const char* const NAMES[] = {"title",         "subtitle", "author",     "guidance_heading",
                                      "guidance_text", "chapter",  "section",    "sub_heading",
                                      "body",          "blank",    "page_break", "contents",
                                      "image",         "caption",  "colophon"};
  return std::string(NAMES[static_cast<int>(block.kind)]) + ": " + outline_spans(block.spans) +
         outline_layout(block.layout);
}

inline std::vector<std::string> outline(const book_model::Book& book) {
  std::vector<std::string> lines;
  for (const book_model::Block& block : book.blocks) {
    lines.push_back(outline_block(block));
  }
  return lines;
}
