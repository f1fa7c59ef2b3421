#include "typesetting.hpp"

namespace epub_writer {

using book_model::Block;
using book_model::BlockKind;
using book_model::EmphasisMark;
using book_model::PageBreak;
using book_model::Script;
using book_model::SideLine;
using book_model::Span;
using book_model::SpanKind;

namespace {

// Each property is given with the -epub- form of EPUB 3.0 readers and the
// -webkit- form of older WebKit first, and the standard form last, so that a
// reader that knows the standard one takes it.
constexpr std::string_view STYLESHEET = R"css(@charset "UTF-8";

/*
 * How annotated text is set: the converter writes this stylesheet into every
 * book whose manuscript asks for any of it, before the book's own stylesheet,
 * which may restyle any class here. Lines run from top to bottom and from right
 * to left: the right of a line is its over side, the top its start, the bottom
 * its end (its foot).
 */

/* Emphasis marks beside every character, on the right of the line. */
.sesame {
  -epub-text-emphasis-style: filled sesame;
  -webkit-text-emphasis-style: filled sesame;
  text-emphasis-style: filled sesame;
}

.white-sesame {
  -epub-text-emphasis-style: open sesame;
  -webkit-text-emphasis-style: open sesame;
  text-emphasis-style: open sesame;
}

.black-circle {
  -epub-text-emphasis-style: filled circle;
  -webkit-text-emphasis-style: filled circle;
  text-emphasis-style: filled circle;
}

.white-circle {
  -epub-text-emphasis-style: open circle;
  -webkit-text-emphasis-style: open circle;
  text-emphasis-style: open circle;
}

.black-triangle {
  -epub-text-emphasis-style: filled triangle;
  -webkit-text-emphasis-style: filled triangle;
  text-emphasis-style: filled triangle;
}

.white-triangle {
  -epub-text-emphasis-style: open triangle;
  -webkit-text-emphasis-style: open triangle;
  text-emphasis-style: open triangle;
}

/* The open double circle is U+25CE, the filled one U+25C9. */
.double-circle {
  -epub-text-emphasis-style: open double-circle;
  -webkit-text-emphasis-style: open double-circle;
  text-emphasis-style: open double-circle;
}

.bullseye {
  -epub-text-emphasis-style: filled double-circle;
  -webkit-text-emphasis-style: filled double-circle;
  text-emphasis-style: filled double-circle;
}

.saltire {
  -epub-text-emphasis-style: "×";
  -webkit-text-emphasis-style: "×";
  text-emphasis-style: "×";
}

/* The marks on the left. Older WebKit knew only over and under, and set the
   under side on the left of a vertical line. */
.emphasis-left {
  -epub-text-emphasis-position: over left;
  -webkit-text-emphasis-position: under;
  -webkit-text-emphasis-position: over left;
  text-emphasis-position: over left;
}

/* Readings never take their base's marks. */
rt {
  -epub-text-emphasis-style: none;
  -webkit-text-emphasis-style: none;
  text-emphasis-style: none;
}

/* Side lines: an underline, set on the right of the line (where Japanese
   vertical text puts it when nothing is said) or on the left. An overline
   would not do: it moves to the left whenever the underline is on the right. */
.side-line-solid,
.side-line-double,
.side-line-chain,
.side-line-dashed,
.side-line-wavy {
  text-decoration: underline;
  -webkit-text-decoration-line: underline;
  text-decoration-line: underline;
  -epub-text-underline-position: right;
  text-underline-position: right;
}

.side-line-double {
  -webkit-text-decoration-style: double;
  text-decoration-style: double;
}

/* A chain line (dashes and dots) has no style of its own: dots come nearest. */
.side-line-chain {
  -webkit-text-decoration-style: dotted;
  text-decoration-style: dotted;
}

.side-line-dashed {
  -webkit-text-decoration-style: dashed;
  text-decoration-style: dashed;
}

.side-line-wavy {
  -webkit-text-decoration-style: wavy;
  text-decoration-style: wavy;
}

.side-line-left {
  -epub-text-underline-position: left;
  text-underline-position: left;
}

/* A reading on the left of its base: the under side of a vertical line.
   Older WebKit called it after. */
ruby.ruby-left {
  -webkit-ruby-position: after;
  ruby-position: under;
}

/* Set upright in the line. */
.upright {
  -epub-text-combine: horizontal;
  -webkit-text-combine: horizontal;
  text-combine-upright: all;
}

/* Small characters raised (to the right of the line) or lowered (to its left). */
sup,
sub {
  font-size: 60%;
}

/* Sizes in steps of a fifth. */
.larger-1 { font-size: 120%; }
.larger-2 { font-size: 144%; }
.larger-3 { font-size: 173%; }
.larger-4 { font-size: 207%; }
.larger-5 { font-size: 249%; }
.smaller-1 { font-size: 83%; }
.smaller-2 { font-size: 69%; }
.smaller-3 { font-size: 58%; }
.smaller-4 { font-size: 48%; }
.smaller-5 { font-size: 40%; }

/* A note within the line (warichu), in parentheses the converter writes. No
   reader sets two lines inside one, so it stays one line of smaller text, which
   breaks across lines and pages as the text around it does. */
.two-lines {
  font-size: 70%;
}

/* The next page is a right-to-left book's odd page: the one on the left. A
   reader that knows no sides starts a new page at least. */
.recto-break {
  page-break-before: always;
  page-break-before: left;
  break-before: left;
  break-before: recto;
}

/* The next spread: its first page is the one on the right. */
.spread-break {
  page-break-before: always;
  page-break-before: right;
  break-before: right;
  break-before: verso;
}

/* The next column: a page has one column, so the next page. */
.column-break {
  page-break-before: always;
  break-before: page;
}

/* A page of its own, centred between its left and right edges. Auto margins
   rather than centring the lines, so that a page too full to centre starts on
   the right as any other. */
html.centred-page {
  width: 100%;
  height: 100%;
}

body.centred-page {
  display: flex;
  flex-direction: column;
  width: 100%;
  height: 100%;
  margin: 0;
}

body.centred-page > :first-child {
  margin-right: auto;
}

body.centred-page > :last-child {
  margin-left: auto;
}

/* The caption under the picture before it: on the same page, centred as the
   picture is. */
.caption {
  text-indent: 0;
  text-align: center;
  font-size: 85%;
  page-break-before: avoid;
  break-before: avoid;
}

/* The closing note on the book's source: smaller, set apart from the text. */
.colophon {
  text-indent: 0;
  font-size: 85%;
}

:not(.colophon) + .colophon {
  margin-right: 2em;
}
)css";

bool span_needs_typesetting(const Span& span) {
  return span.italic || (span.emphasis != EmphasisMark::none && span.emphasis_left) ||
         (span.emphasis != EmphasisMark::none && span.emphasis != EmphasisMark::sesame) ||
         span.side_line != SideLine::none || (span.kind == SpanKind::ruby && span.ruby_left) ||
         span.script != Script::normal || span.size_steps != 0 || span.two_lines;
}

}  // namespace

std::string_view typesetting_stylesheet() {
  return STYLESHEET;
}

bool needs_typesetting(std::span<const Block> blocks) {
  for (const Block& block : blocks) {
    if (block.layout != book_model::BlockLayout{} || block.kind == BlockKind::caption ||
        block.kind == BlockKind::colophon ||
        (block.kind == BlockKind::page_break && block.page_break != PageBreak::page)) {
      return true;
    }
    for (const Span& span : block.spans) {
      if (span_needs_typesetting(span)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace epub_writer
