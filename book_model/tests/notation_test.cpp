// Ruby, emphasis and upright marks read from one paragraph's text.

#include <gtest/gtest.h>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"

using namespace book_model;

namespace {

// Each span as "P:text" (plain), "R:base/reading", "E:text" (emphasis dots) or
// "U:text" (upright), the letters together when a span is more than one ("RE"
// for ruby with emphasis dots), with "B" after them when bold.
std::vector<std::string> shown(const Spans& spans) {
  std::vector<std::string> out;
  for (const Span& span : spans) {
    std::string kind;
    kind += span.kind == SpanKind::ruby ? "R" : "";
    kind += span.emphasis == EmphasisMark::sesame ? "E" : "";
    kind += span.upright ? "U" : "";
    kind = kind.empty() ? "P" : kind;
    std::string text = kind + (span.bold ? "B:" : ":") + span.text;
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

const Row KANJI_RUN_ROWS[] = {
    // The vertical iteration mark 〻 is part of the run, as 々 is.
    {"愈〻《いよいよ》", {"R:愈〻/いよいよ"}},
    {"今日も愈〻《いよいよ》だ", {"P:今日も", "R:愈〻/いよいよ", "P:だ"}},
    // Small ヵ and ヶ join the run between two kanji.
    {"五ヵ年計画《ピャチレートカ》", {"R:五ヵ年計画/ピャチレートカ"}},
    {"霞ヶ関《かすみがせき》へ", {"R:霞ヶ関/かすみがせき", "P:へ"}},
    {"数ヵ月ヶ所《x》", {"R:数ヵ月ヶ所/x"}},
    // Anywhere else they are katakana, and the run stops at them.
    {"ひとヶ月《かげつ》", {"P:ひとヶ", "R:月/かげつ"}},
    {"一ヶ《いっか》", {"P:一ヶ《いっか》"}},
    {"五ヵヵ年《ねん》", {"P:五ヵヵ", "R:年/ねん"}},
    {"ヶ《が》", {"P:ヶ《が》"}},
};

TEST(Notation, AReadingWithoutABarTakesTheKanjiRunWithItsMarks) {
  for (const Row& row : KANJI_RUN_ROWS) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(shown(parse_inline(row.line, true)), row.spans);
  }
}

const Row RUBY_IN_EMPHASIS_ROWS[] = {
    {"《《｜御《お》めえ》》", {"RE:御/お", "E:めえ"}},
    {"《《|御《お》めえ》》だ", {"RE:御/お", "E:めえ", "P:だ"}},
    {"お《《前《まえ》さん》》", {"P:お", "RE:前/まえ", "E:さん"}},
    // The ruby's closing bracket is not the emphasis's.
    {"《《漢字《かんじ》》》", {"RE:漢字/かんじ"}},
    // The base stays inside the emphasis.
    {"漢《《字《じ》》》", {"P:漢", "RE:字/じ"}},
    {"**《《｜御《お》めえ》》**", {"REB:御/お", "EB:めえ"}},
    // A literal bracket inside; digits under the dots stay as written.
    {"《《a｜《b》》", {"E:a", "E:《b"}},
    {"《《12月》》", {"E:12月"}},
    // Emphasis left as text keeps no ruby of its own text, yet the ruby reads
    // on its own.
    {"《《漢字《かんじ》》", {"P:《《", "R:漢字/かんじ", "P:》"}},
    {"《《a《b》》", {"P:《《a《b》》"}},
    {"《《《強調》》》", {"P:《", "E:強調", "P:》"}},
};

TEST(Notation, RubyInsideEmphasisTakesTheDotsToo) {
  for (const Row& row : RUBY_IN_EMPHASIS_ROWS) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(shown(parse_inline(row.line, true)), row.spans);
  }
}

// Nothing beside a number that makes it part of a longer run set sideways.
const Row STANDING_ALONE_ROWS[] = {
    {"3,000円", {"P:3,000円"}},
    {"1.5倍", {"P:1.5倍"}},
    {"12:30に", {"P:12:30に"}},
    {"v2.1で", {"P:v2.1で"}},
    {"T1cosα1", {"P:T1cosα1"}},
    {"2/3", {"P:2/3"}},
    {"α1とβ", {"P:α1とβ"}},
    {"1αと1Я", {"P:1αと1Я"}},
    {"12.", {"P:12."}},
    {"第3章（12）", {"P:第", "U:3", "P:章（", "U:12", "P:）"}},
    {"12、30", {"U:12", "P:、", "U:30"}},
};

TEST(Notation, OnlyANumberStandingAloneIsUpright) {
  for (const Row& row : STANDING_ALONE_ROWS) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(shown(parse_inline(row.line, true)), row.spans);
  }
}

struct DigitsRow {
  int upright_digits;
  const char* line;
  std::vector<std::string> spans;
};

const DigitsRow DIGITS_ROWS[] = {
    {1, "1月12日", {"U:1", "P:月12日"}}, {3, "第100話", {"P:第", "U:100", "P:話"}},
    {3, "2024年", {"P:2024年"}},         {4, "2024年", {"U:2024", "P:年"}},
    {4, "12345", {"P:12345"}},           {4, "1,234", {"P:1,234"}},
    {4, "え!?", {"P:え", "U:!?"}},       {4, "え!?!", {"P:え!?!"}},
};

TEST(Notation, HowManyDigitsStandUprightIsAnOption) {
  for (const DigitsRow& row : DIGITS_ROWS) {
    SCOPED_TRACE(row.line);
    InlineOptions options;
    options.notation = true;
    options.upright_digits = row.upright_digits;
    EXPECT_EQ(shown(parse_inline(row.line, options)), row.spans) << row.upright_digits;
  }
  for (const int digits : {0, 5}) {
    InlineOptions options;
    options.notation = true;
    options.upright_digits = digits;
    EXPECT_THROW(parse_inline("12", options), foundation::Failure) << digits;
  }
}

struct WarningRow {
  const char* line;
  std::vector<std::string> messages;
};

const std::string UNCLOSED =
    "《 が閉じていません。》 で閉じるか、文字として書くなら ｜《 と書いてください";
const std::string NO_BASE =
    "《 の前にルビを振る漢字がありません。ルビなら振る文字の前に ｜ "
    "を、文字として書くなら ｜《 と書いてください";

const WarningRow WARNING_ROWS[] = {
    {"漢字《かんじ", {UNCLOSED + ": '漢字《かんじ'"}},
    {"漢字《かん《じ》", {UNCLOSED + ": '漢字《かん《じ》'", NO_BASE + ": '…字《かん《じ》'"}},
    {"漢字《》",
     {"《》 の中が空です。ルビを書くか、文字として書くなら ｜《 と書いてください: '漢字《》'"}},
    {"かな《かな》", {NO_BASE + ": 'かな《かな》'"}},
    {"字《あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいうえおかきくけこあいう"
     "えおかきくけこあ》",
     {"ルビが 50 字を超えるので文字のまま残しました。ルビを短くするか、文字として書くなら ｜《 "
      "と書いてください: '字《あいうえおかきくけこあ…'"}},
    {"|あいうえおかきくけこさしすせそたちつてとな《x》",
     {"｜ から 《 までが 20 字を超えるので文字のまま残しました。ルビを振る文字を 20 "
      "字以内にしてください: '…つてとな《x》'"}},
    {"一二三四五六七八九十一二三四五六七八九十一《x》",
     {"《 の前の漢字が 20 字を超えるので文字のまま残しました。ルビを振る文字の前に ｜ "
      "を書いてください: '…八九十一《x》'"}},
    {"あいうえおかきくけこ《さしすせそたちつてとなにぬねの",
     {UNCLOSED + ": '…きくけこ《さしすせそたちつてとな…'"}},
    // One warning for both brackets of 《《.
    {"《《閉じない",
     {"《《 が閉じていません。傍点なら 》》 で閉じるか、文字として書くなら ｜《｜《 "
      "と書いてください: '《《閉じない'"}},
    {"《《漢字《かんじ》》",
     {"《《 が閉じていません。傍点なら 》》 で閉じるか、文字として書くなら ｜《｜《 "
      "と書いてください: '《《漢字《かんじ》》'"}},
    {"《《》》",
     {"《《》》 の中が空です。傍点を付ける文字を書くか、《《》》 を消してください: "
      "'《《》》'"}},
    {"《《a《b》》",
     {"《《 と 》》 の間に読めない 《 があるので傍点にしていません。その 《 を直してください: "
      "'《《a《b》》'",
      NO_BASE + ": '《《a《b》》'"}},
    // A mark across a bold mark: the bracket before it is unclosed.
    {"漢字《かん**じ》**", {UNCLOSED + ": '漢字《かん'"}},
    // Marks read, literal brackets and closing brackets alone are no fault.
    {"|漢字《かんじ》と《《強調》》と|《本》と》", {}},
    {"《《｜御《お》めえ》》", {}},
};

TEST(Notation, AnOpeningBracketLeftAsTextIsWarnedOfWithItsLine) {
  for (const WarningRow& row : WARNING_ROWS) {
    SCOPED_TRACE(row.line);
    InlineOptions options;
    options.notation = true;
    std::vector<Warning> warnings;
    InlineReport report;
    report.warnings = &warnings;
    report.line = 7;
    parse_inline(row.line, options, report);
    std::vector<std::string> messages;
    for (const Warning& warning : warnings) {
      EXPECT_EQ(warning.line, 7u);
      messages.push_back(warning.message);
    }
    EXPECT_EQ(messages, row.messages);
  }
}

TEST(Notation, OffWarnsOfNothing) {
  std::vector<Warning> warnings;
  InlineReport report;
  report.warnings = &warnings;
  const Spans spans = parse_inline("漢字《かんじ と《《", InlineOptions{}, report);
  EXPECT_EQ(shown(spans), std::vector<std::string>{"P:漢字《かんじ と《《"});
  EXPECT_TRUE(warnings.empty());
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
