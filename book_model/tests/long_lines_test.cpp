// Long lines and deep nesting: what the readers make of lines of a megabyte
// or more made of one mark repeated, and of blocks opened without end. Each
// input here once took minutes; the results are asserted, never the time.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "book_model/book.hpp"

using namespace book_model;

namespace {

constexpr std::size_t MEGABYTE = 1 << 20;

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() + unit.size() <= bytes) {
    text += unit;
  }
  return text;
}

std::size_t times(std::string_view unit, std::size_t bytes) {
  return bytes / unit.size();
}

Book aozora(const std::string& body) {
  ReadOptions options;
  options.format = ManuscriptFormat::aozora;
  return read_manuscript_book("題名\n著者\n\n" + body + "\n", options);
}

Book notation(const std::string& body) {
  ReadOptions options;
  options.notation = true;
  return read_book("# 題名\n\n" + body + "\n", options);
}

Book heading_marks(const std::string& body) {
  return read_book("# 題名\n\n" + body + "\n");
}

std::vector<const Span*> body_spans(const Book& book) {
  std::vector<const Span*> spans;
  for (const Block& block : book.blocks) {
    if (block.kind == BlockKind::body) {
      for (const Span& span : block.spans) {
        spans.push_back(&span);
      }
    }
  }
  return spans;
}

std::string body_text(const Book& book) {
  std::string text;
  for (const Span* span : body_spans(book)) {
    text += span->text;
  }
  return text;
}

std::size_t spans_where(const Book& book, const std::function<bool(const Span&)>& test) {
  const std::vector<const Span*> spans = body_spans(book);
  return static_cast<std::size_t>(
      std::count_if(spans.begin(), spans.end(), [&](const Span* span) { return test(*span); }));
}

std::size_t chars_where(const Book& book, const std::function<bool(const Span&)>& test) {
  std::size_t chars = 0;
  for (const Span* span : body_spans(book)) {
    if (test(*span)) {
      chars += visible_chars({*span});
    }
  }
  return chars;
}

bool emphasised(const Span& span) {
  return span.emphasis == EmphasisMark::sesame;
}

bool ruby(const Span& span) {
  return span.kind == SpanKind::ruby;
}

std::size_t warnings_starting(const Book& book, std::string_view start) {
  return static_cast<std::size_t>(
      std::count_if(book.warnings.begin(), book.warnings.end(),
                    [&](const Warning& warning) { return warning.message.starts_with(start); }));
}

// Every opening bracket left as text is reported; the text stays as written.
TEST(LongLines, BracketsThatOpenNothingAreKeptAndReported) {
  struct Case {
    const char* unit;
    const std::function<Book(const std::string&)> read;
  };
  const Case cases[] = {
      {"《あ", notation},
      {"《あ", aozora},
      {"漢《あ", notation},
      {"漢《あ", aozora},
  };
  for (const Case& c : cases) {
    const std::string line = repeated(c.unit, MEGABYTE);
    const Book book = c.read(line);
    EXPECT_EQ(body_text(book), line) << c.unit;
    EXPECT_EQ(spans_where(book, ruby), 0u) << c.unit;
    EXPECT_EQ(warnings_starting(book, "《 が閉じていません"), times(c.unit, MEGABYTE)) << c.unit;
  }
}

// Of a megabyte of bars only the last, next to the reading, takes it.
TEST(LongLines, OnlyTheLastOfManyBarsTakesTheReading) {
  for (const char* unit : {"|あ", "｜あ"}) {
    const std::string line = repeated(unit, MEGABYTE) + "《よみ》";
    for (const Book& book : {notation(line), aozora(line)}) {
      ASSERT_EQ(spans_where(book, ruby), 1u) << unit;
      const Span& last = *body_spans(book).back();
      EXPECT_EQ(last.text, "あ");
      EXPECT_EQ(last.reading, "よみ");
    }
    // Without notation the marks are only counted.
    EXPECT_EQ(heading_marks(line).notation_marks_as_text, 1u) << unit;
  }
}

TEST(LongLines, BoldPiecesOfALongLine) {
  const std::string line = repeated("**あ**", MEGABYTE);
  const std::size_t pieces = times("**あ**", MEGABYTE);
  for (const Book& book : {notation(line), heading_marks(line)}) {
    EXPECT_EQ(spans_where(book, [](const Span& span) { return span.bold && span.text == "あ"; }),
              pieces);
  }
}

// Characters outside JIS X 0208, resolved or left as written when unclosed.
TEST(LongLines, GaijiNotesResolvedAndUnclosedOnesLeft) {
  const std::string note = "※［＃「木＋吾」、第3水準1-85-65］";
  const Book single = aozora(note);
  const std::string character = body_text(single);
  ASSERT_FALSE(character.empty());
  const Book many = aozora(repeated(note, 4 * MEGABYTE));
  EXPECT_EQ(body_text(many), repeated(character, times(note, 4 * MEGABYTE) * character.size()));
  EXPECT_TRUE(many.warnings.empty());

  const std::string unclosed = repeated("※［＃あ", MEGABYTE);
  const Book left = aozora(unclosed);
  EXPECT_EQ(body_text(left), unclosed);
  EXPECT_EQ(left.warnings.size(), 1u);  // the first unclosed note: the rest of the line is text
}

// Notes on the text before them, found just before, a little earlier or not at all.
TEST(LongLines, NotesOnTheTextBeforeThem) {
  const std::size_t bytes = 4 * MEGABYTE;
  const std::string note = "［＃「あ」に傍点］";
  const std::size_t just_before = times("あ" + note, bytes);
  const Book right = aozora(repeated("あ" + note, bytes));
  EXPECT_EQ(spans_where(right, emphasised), just_before);

  const std::size_t earlier = times("あい" + note, bytes);
  const Book back = aozora(repeated("あい" + note, bytes));
  EXPECT_EQ(chars_where(back, emphasised), earlier);
  EXPECT_EQ(chars_where(back, [](const Span& span) { return span.text == "い"; }), earlier);

  const std::size_t missing = times("い" + note, bytes);
  const Book missed = aozora(repeated("い" + note, bytes));
  EXPECT_EQ(spans_where(missed, emphasised), 0u);
  EXPECT_EQ(warnings_starting(missed, "注記［＃「あ」に傍点］の「あ」が前の文にない"), missing);

  const std::string heading = "［＃「あ」は中見出し］";
  const Book headings = aozora(repeated("あ" + heading, bytes));
  EXPECT_EQ(static_cast<std::size_t>(
                std::count_if(headings.blocks.begin(), headings.blocks.end(),
                              [](const Block& block) { return block.kind == BlockKind::section; })),
            times("あ" + heading, bytes));
}

// Ranges opened and never closed: the first ones kept cover the rest of the
// line, the others are refused; every one is reported.
TEST(LongLines, RangesOpenedWithoutEnd) {
  const std::string unit = "［＃傍点］あ";
  const std::size_t opened = times(unit, 4 * MEGABYTE);
  for (const Book& book :
       {aozora(repeated(unit, 4 * MEGABYTE)), notation(repeated(unit, 4 * MEGABYTE))}) {
    EXPECT_EQ(chars_where(book, emphasised), opened);
    EXPECT_EQ(chars_where(book, [](const Span&) { return true; }), opened);
    EXPECT_EQ(warnings_starting(book, "［＃傍点］の終わりの注記がない"), 32u);
    EXPECT_EQ(warnings_starting(book, "［＃傍点］: 一つの行で閉じずに重ねられる範囲は 32 まで"),
              opened - 32);
  }
}

// Two hundred thousand blocks opened and never closed: the lines inside are
// set by the first ones kept.
TEST(LongLines, BlocksOpenedWithoutEnd) {
  constexpr std::size_t BLOCKS = 200000;
  std::string text;
  for (std::size_t block = 0; block < BLOCKS; ++block) {
    text += "［＃ここから２字下げ］\nあ\n";
  }
  const Book book = aozora(text);
  ASSERT_EQ(book.blocks.size(), BLOCKS);
  EXPECT_TRUE(std::all_of(book.blocks.begin(), book.blocks.end(), [](const Block& block) {
    return block.layout.first_indent == 2 && block.layout.wrap_indent == 2;
  }));
  EXPECT_EQ(
      warnings_starting(book, "［＃ここから２字下げ］が［＃ここで…終わり］で閉じられていません"),
      32u);
  EXPECT_EQ(warnings_starting(book, "［＃ここから２字下げ］: 閉じずに重ねられる［＃ここから…］は"),
            BLOCKS - 32);
}

}  // namespace

namespace {

// Ranges and blocks nested one deeper than kept: the innermost is refused
// with a warning, its end goes with it, and the others are read as ever.
TEST(LongLines, NestingOneDeeperThanKeptIsRefusedWithItsEnd) {
  const std::string ranges =
      repeated("［＃太字］", 33 * std::string_view("［＃太字］").size()) + "あ" +
      repeated("［＃太字終わり］", 33 * std::string_view("［＃太字終わり］").size()) + "い";
  const Book inline_book = aozora(ranges);
  ASSERT_EQ(inline_book.warnings.size(), 1u) << inline_book.warnings.front().message;
  EXPECT_TRUE(inline_book.warnings[0].message.starts_with("［＃太字］: 一つの行で閉じずに"));
  EXPECT_EQ(chars_where(inline_book, [](const Span& span) { return span.bold; }), 1u);
  EXPECT_EQ(body_text(inline_book), "あい");

  std::string blocks;
  for (int depth = 0; depth < 33; ++depth) {
    blocks += "［＃ここから１字下げ］\n";
  }
  blocks += "中\n";
  for (int depth = 0; depth < 33; ++depth) {
    blocks += "［＃ここで字下げ終わり］\n";
  }
  blocks += "外";
  const Book block_book = aozora(blocks);
  ASSERT_EQ(block_book.warnings.size(), 1u) << block_book.warnings.back().message;
  EXPECT_EQ(block_book.warnings[0].line, 36u);  // the 33rd opening, after the three header lines
  ASSERT_EQ(block_book.blocks.size(), 2u);
  EXPECT_EQ(block_book.blocks[0].layout.first_indent, 1);
  EXPECT_EQ(block_book.blocks[1].layout.first_indent, 0);
}

// A note finds the text it names up to about a thousand characters before it.
TEST(LongLines, NotesLookBackAboutAThousandCharacters) {
  const auto note_after = [](std::size_t between) {
    return aozora("甲" + repeated("い", between * std::string_view("い").size()) +
                  "［＃「甲」に傍点］");
  };
  const Book near = note_after(999);
  EXPECT_EQ(chars_where(near, emphasised), 1u);
  EXPECT_TRUE(near.warnings.empty());
  const Book far = note_after(1001);
  EXPECT_EQ(chars_where(far, emphasised), 0u);
  EXPECT_EQ(warnings_starting(far, "注記［＃「甲」に傍点］の「甲」が前の文にない"), 1u);
}

}  // namespace
