// Ruby, emphasis and upright marks read from one paragraph's text.

#include <gtest/gtest.h>

#include "book_model/book.hpp"

using namespace book_model;

namespace {

// Each span as "P:text" (plain), "R:base/reading", "E:text" (emphasis dots) or
// "U:text" (upright), with "B" after the letter when bold.
std::vector<std::string> shown(const Spans& spans) {
  std::vector<std::string> out;
  for (const Span& span : spans) {
    const char* kind = span.kind == SpanKind::ruby             ? "R"
                       : span.emphasis == EmphasisMark::sesame ? "E"
                       : span.upright                          ? "U"
                                                               : "P";
    std::string text = std::string(kind) + (span.bold ? "B:" : ":") + span.text;
    if (span.kind == SpanKind::ruby) {
      text += "/" + span.reading;
    }
    out.push_back(text);
  }
  return out;
}

struct Row {
  const char* line;
  std::vector<std::string> spans;
};

const Row ROWS[] = {
    // Ruby with a bar, half-width or full-width.
    {"|漢字《かんじ》です", {"R:漢字/かんじ", "P:です"}},
    {"これは｜東京《とうきょう》", {"P:これは", "R:東京/とうきょう"}},
    {"|ロンドン《倫敦》の霧", {"R:ロンドン/倫敦", "P:の霧"}},
    // Without a bar the reading takes the run of kanji before it, 々 〆 ヶ 〇 included.
    {"昔の人々《ひとびと》", {"P:昔の", "R:人々/ひとびと"}},
    {"一ヶ月《いっかげつ》と〇〆《まるしめ》", {"R:一ヶ月/いっかげつ", "P:と", "R:〇〆/まるしめ"}},
    {"かな《かな》", {"P:かな《かな》"}},
    // The bar keeps a bracket literal and is dropped.
    {"|《本》の題", {"P:《本》の題"}},
    // Literal: empty reading, unclosed, too long a base or reading.
    {"漢字《》", {"P:漢字《》"}},
    {"漢字《かんじ", {"P:漢字《かんじ"}},
    {"|あいうえおかきくけこさしすせそたちつてとな《x》",
     {"P:|あいうえおかきくけこさしすせそたちつてとな《x》"}},
    {"|あいうえおかきくけこさしすせそたちつてと《x》",
     {"R:あいうえおかきくけこさしすせそたちつてと/x"}},
    {"字《あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいうえ"
     "おかきくけこあ》",
     {"P:"
      "字《あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいうえ"
      "おかきくけこあ》"}},
    {"|棒だけ", {"P:|棒だけ"}},
    // Emphasis dots.
    {"《《強調》》する", {"E:強調", "P:する"}},
    {"《《》》", {"P:《《》》"}},
    {"《《閉じない", {"P:《《閉じない"}},
    // Bold around and inside; a ruby crossing a bold mark stays literal.
    {"**|漢字《かんじ》**と本", {"RB:漢字/かんじ", "P:と本"}},
    {"前**《《強》》後**", {"P:前", "EB:強", "PB:後"}},
    {"漢字《かん**じ》**", {"P:漢字《かん", "PB:じ》"}},
    {"|漢**字《じ》**", {"P:|漢", "RB:字/じ"}},
    // Upright: one or two half-width digits alone, and two of ! and ?.
    {"12月25日", {"U:12", "P:月", "U:25", "P:日"}},
    {"1月", {"U:1", "P:月"}},
    {"2024年", {"P:2024年"}},
    {"A12とB3と12cm", {"P:A12とB3と12cm"}},
    {"本当!?", {"P:本当", "U:!?"}},
    {"え!!と?!と??", {"P:え", "U:!!", "P:と", "U:?!", "P:と", "U:??"}},
    {"え!!!", {"P:え!!!"}},
    {"え!", {"P:え!"}},
    {"**12**", {"UB:12"}},
    // Bold without notation marks and the empty bold run stay as before.
    {"****", {"PB:"}},
    {"a **b** c", {"P:a ", "PB:b", "P: c"}},
};

TEST(Notation, ReadsEveryMarkAsTheTableSays) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(shown(parse_inline(row.line, true)), row.spans);
  }
}

TEST(Notation, OffLeavesEveryMarkAsTextAndCountsRubyAndEmphasis) {
  std::size_t marks = 0;
  EXPECT_EQ(shown(parse_inline("|漢字《かんじ》と《《強調》》と12月", false, &marks)),
            std::vector<std::string>{"P:|漢字《かんじ》と《《強調》》と12月"});
  EXPECT_EQ(marks, 2u);
  EXPECT_EQ(shown(parse_inline("**a**b", false, &marks)),
            (std::vector<std::string>{"PB:a", "P:b"}));
  EXPECT_EQ(marks, 2u);
}

TEST(Notation, VisibleCharactersAreTheBasesNotTheReadings) {
  EXPECT_EQ(visible_chars(parse_inline("|漢字《かんじ》と《《強調》》12", true)), 7u);
}

}  // namespace
