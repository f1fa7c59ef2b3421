#include "markup.hpp"

#include <cstdio>

#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"
#include "foundation/xml_chars.hpp"
#include "foundation/zip_archive.hpp"

namespace epub_writer {

namespace utf8 = foundation::utf8;
namespace kind = foundation::kind;
using foundation::Failure;

namespace {

[[noreturn]] void refuse_character(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  throw Failure(kind::document, std::string("EPUB に書けない文字が含まれています: ") + name);
}

std::string_view reference_for(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    case '\r':
      return "&#13;";
    default:
      return {};
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  if (const auto offset = utf8::first_invalid_byte(text)) {
    throw Failure(kind::document, "テキストが UTF-8 として正しくありません（" +
                                      std::to_string(*offset + 1) + " バイト目）");
  }
  // Copies stretches that need nothing in one append; most of a Japanese text
  // is such a stretch.
  std::size_t stretch = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte >= 0x80) {
      std::size_t next = position;
      const char32_t c = utf8::next(text, next);
      if (!foundation::is_xml_char(c)) {
        refuse_character(c);
      }
      position = next;
      continue;
    }
    if (!foundation::is_xml_char(byte)) {
      refuse_character(byte);
    }
    const std::string_view reference = reference_for(static_cast<char>(byte));
    if (!reference.empty()) {
      out.append(text.substr(stretch, position - stretch));
      out.append(reference);
      stretch = position + 1;
    }
    ++position;
  }
  out.append(text.substr(stretch));
}

void check_part_size(const std::string& out, std::string_view part_name) {
  if (out.size() > foundation::MAX_PART_BYTES) {
    throw Failure(kind::document, "EPUB の部品が大きすぎます（上限 " +
                                      std::to_string(foundation::MAX_PART_BYTES) +
                                      " バイト）: " + std::string(part_name));
  }
}

void append_xhtml_opening(std::string& out, std::string_view title, std::string_view html_class) {
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"ja\" lang=\"ja\"";
  if (!html_class.empty()) {
    out += " class=\"";
    append_escaped(out, html_class);
    out += '"';
  }
  out +=
      ">\n"
      "<head>\n"
      "<meta charset=\"UTF-8\"/>\n"
      "<title>";
  append_escaped(out, title);
  out += "</title>\n";
}

}  // namespace epub_writer
