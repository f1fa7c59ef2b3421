#pragma once

// Text made safe for the XML parts of the book.

#include <string>
#include <string_view>

namespace epub_writer {

// Appends `text` with &, <, >, " and ' escaped, so that it may stand in element
// content and attribute values alike, and a carriage return as a reference, which
// a parser would otherwise read as a line feed. Throws Failure (DocumentError)
// when `text` is not valid UTF-8 or holds a character XML 1.0 cannot (named as
// U+XXXX).
void append_escaped(std::string& out, std::string_view text);

// Throws Failure (DocumentError) naming the part once `out` has grown beyond
// foundation::MAX_PART_BYTES, which our own package reader refuses. Called
// as a part grows, so that a hostile manuscript is stopped before the part is
// built whole.
void check_part_size(const std::string& out, std::string_view part_name);

// Appends the opening of an XHTML content document of the book, up to and
// including its escaped <title>; the caller goes on with the rest of the head.
// `html_class`, when not empty, is the class of the html element.
void append_xhtml_opening(std::string& out, std::string_view title,
                          std::string_view html_class = {});

inline std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

}  // namespace epub_writer
