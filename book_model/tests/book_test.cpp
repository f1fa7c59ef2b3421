// A manuscript read into a book: title page, guidance, and body blocks.

#include <gtest/gtest.h>

#include "book_model/book.hpp"
#include "book_model/front_matter.hpp"
#include "foundation/failure.hpp"

using namespace book_model;

namespace {

std::vector<std::string> kinds_and_text(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    std::string text;
    for (const Span& span : block.spans) {
      text += span.text;
    }
    switch (block.kind) {
      case BlockKind::title:
        out.push_back("title|" + text);
        break;
      case BlockKind::subtitle:
        out.push_back("subtitle|" + text);
        break;
      case BlockKind::author:
        out.push_back("author|" + text);
        break;
      case BlockKind::contents:
        out.push_back("contents|" + text);
        break;
      case BlockKind::guidance_heading:
        out.push_back("gh|" + text);
        break;
      case BlockKind::guidance_text:
        out.push_back("gt");
        break;
      case BlockKind::chapter:
        out.push_back("chapter|" + text);
        break;
      case BlockKind::section:
        out.push_back("section|" + text);
        break;
      case BlockKind::sub_heading:
        out.push_back("sub|" + text);
        break;
      case BlockKind::body:
        out.push_back("body|" + text);
        break;
      case BlockKind::blank:
        out.push_back("blank");
        break;
      case BlockKind::page_break:
        out.push_back("BREAK");
        break;
      case BlockKind::image:
        out.push_back("image|" + text + "|" + std::to_string(block.picture));
        break;
      case BlockKind::caption:
        out.push_back("caption|" + text);
        break;
      case BlockKind::colophon:
        out.push_back("colophon|" + text);
        break;
    }
  }
  return out;
}

// A book's front matter, then its body, as the writers lay them out: a page
// break never follows another.
std::vector<std::string> kinds_and_text(const Book& book, const FrontMatterChoices& choices = {}) {
  std::vector<Block> blocks = front_matter(book, choices);
  for (const Block& block : book.blocks) {
    if (block.kind != BlockKind::page_break || blocks.back().kind != BlockKind::page_break) {
      blocks.push_back(block);
    }
  }
  return kinds_and_text(blocks);
}

TEST(Book, TitlePageGuidanceAndBodyInOrderWithOneBreakBetweenChapterAndSection) {
  const Book book = read_book("\n# 題\n\n### 副題\n# 章\n## 節\n- 項目\n---\n本文\n");
  EXPECT_EQ(book.title, "題");
  EXPECT_EQ(book.subtitle, "副題");
  EXPECT_EQ(kinds_and_text(book.blocks),
            (std::vector<std::string>{"chapter|章", "BREAK", "section|節", "body|項目", "blank",
                                      "body|本文"}));
  const std::vector<std::string> expected = {"title|『題』",
                                             "subtitle|副題",
                                             "BREAK",
                                             "gh|※注意",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "gh|読みやすさUP！連続スクロール機能",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "chapter|章",
                                             "BREAK",
                                             "section|節",
                                             "body|項目",
                                             "blank",
                                             "body|本文"};
  EXPECT_EQ(kinds_and_text(book), expected);
}

TEST(Book, AuthorOnTheTitlePageAndContentsOnAPageOfTheirOwn) {
  ReadOptions options;
  options.author = "作者";
  options.table_of_contents = true;
  const std::vector<std::string> shown = kinds_and_text(read_book("# 題\n## 節\n", options));
  const std::vector<std::string> expected = {"title|『題』",
                                             "author|作者",
                                             "BREAK",
                                             "gh|※注意",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "gh|読みやすさUP！連続スクロール機能",
                                             "gt",
                                             "gt",
                                             "gt",
                                             "BREAK",
                                             "contents|目次",
                                             "BREAK",
                                             "section|節"};
  EXPECT_EQ(shown, expected);
}

// The front matter is each writer's: the body alone is the book's.
TEST(Book, TheBodyStartsTheBlocksAndTheTitlesAreKeptAsWrittenAndAsRead) {
  ReadOptions options;
  options.notation = true;
  options.author = "**港** 太郎";
  const Book book = read_book("# **灯台**の|坂道《さかみち》\n### 第一巻\n本文\n", options);
  EXPECT_EQ(book.title, "**灯台**の|坂道《さかみち》");
  EXPECT_EQ(plain_text(book.title_spans), "灯台の坂道");
  ASSERT_TRUE(book.subtitle_spans);
  EXPECT_EQ(plain_text(*book.subtitle_spans), "第一巻");
  ASSERT_TRUE(book.author_spans);
  EXPECT_EQ(plain_text(*book.author_spans), "港 太郎");
  EXPECT_EQ(kinds_and_text(book.blocks), std::vector<std::string>{"body|本文"});
  EXPECT_EQ(
      kinds_and_text(book, FrontMatterChoices{.corner_brackets = false, .kindle_guidance = false}),
      (std::vector<std::string>{"title|灯台の坂道", "subtitle|第一巻", "author|港 太郎", "BREAK",
                                "body|本文"}));
}

// The brackets join the title as reading the bracketed title would have.
TEST(Book, BracketedTitleReadsAsTheTitleWrittenInBrackets) {
  for (const bool notation : {false, true}) {
    for (const std::string_view title :
         {"題", "**題**", "**題**の本", "本の**題**", "**", "***", "****", "a**b", "第1話!?",
          "|坂道《さかみち》", "漢字《かんじ》の本", "《《強調》》", "『題』", "『題"}) {
      ReadOptions options;
      options.notation = notation;
      const Book book = read_book("# " + std::string(title) + "\n", options);
      const Spans expected = title.starts_with("『")
                                 ? parse_inline(title, notation)
                                 : parse_inline("『" + std::string(title) + "』", notation);
      EXPECT_EQ(bracketed_title(book), expected) << title << " notation " << notation;
    }
  }
}

TEST(Book, NotationReachesHeadingsButNeverTheGuidance) {
  ReadOptions options;
  options.notation = true;
  const Book book = read_book("# 第1話!?\n## 漢字《かんじ》\n", options);
  EXPECT_EQ(bracketed_title(book).size(), 5u);  // 『第, 1, 話, !?, 』
  EXPECT_EQ(book.blocks.back().spans.front().kind, SpanKind::ruby);
  for (const Block& block : front_matter(book, {})) {
    if (block.kind == BlockKind::guidance_text || block.kind == BlockKind::guidance_heading) {
      for (const Span& span : block.spans) {
        EXPECT_EQ(span.kind, SpanKind::plain);
      }
    }
  }
}

// Japanese input methods type a full-width space after "#".
TEST(Book, WithNotationAFullWidthSpaceAfterTheMarkMakesAHeading) {
  const std::string manuscript = "#　書名\n###　副題\n#　章\n##　節\n###　小見出し\n#　\n本文\n";
  ReadOptions options;
  options.notation = true;
  const Book book = read_book(manuscript, options);
  EXPECT_EQ(book.title, "書名");
  EXPECT_EQ(book.subtitle, "副題");
  EXPECT_EQ(kinds_and_text(book.blocks),
            (std::vector<std::string>{"chapter|章", "BREAK", "section|節", "sub|小見出し", "body|#",
                                      "body|本文"}));

  EXPECT_THROW(read_book(manuscript), foundation::Failure);
  const Book off = read_book("# 書名\n###　副題\n#　章\n##　節\n###　小見出し\n");
  EXPECT_EQ(off.subtitle, std::nullopt);
  EXPECT_EQ(kinds_and_text(off.blocks),
            (std::vector<std::string>{"body|###　副題", "body|#　章", "body|##　節",
                                      "body|###　小見出し"}));
}

TEST(Book, UprightDigitsReachEveryText) {
  ReadOptions options;
  options.notation = true;
  options.upright_digits = 4;
  const Book book = read_book("# 2024年\n### 第100巻\n## 1999年\n2024年\n", options);
  const auto upright = [](const Spans& spans) {
    std::vector<std::string> texts;
    for (const Span& span : spans) {
      if (span.upright) {
        texts.push_back(span.text);
      }
    }
    return texts;
  };
  EXPECT_EQ(upright(book.title_spans), std::vector<std::string>{"2024"});
  ASSERT_TRUE(book.subtitle_spans);
  EXPECT_EQ(upright(*book.subtitle_spans), std::vector<std::string>{"100"});
  ASSERT_EQ(book.blocks.size(), 3u);  // a break, the section, the text
  EXPECT_EQ(upright(book.blocks[1].spans), std::vector<std::string>{"1999"});
  EXPECT_EQ(upright(book.blocks[2].spans), std::vector<std::string>{"2024"});
}

TEST(Book, WarningsNameTheManuscriptLineFromOne) {
  const std::string unclosed =
      "《 が閉じていません。》 で閉じるか、文字として書くなら ｜《 と書いてください";
  const std::string no_base =
      "《 の前にルビを振る漢字がありません。ルビなら振る文字の前に ｜ "
      "を、文字として書くなら ｜《 と書いてください";
  // Line breaks of every kind count as one; blank lines count.
  const std::string manuscript =
      "\n# 題《だい\r\n\r\n### 副《ふく\n# 章《しょう》\r\n\n- かな《かな》\r本文《ほんぶん\n## "
      "節\n---\n### 見《み\n";
  ReadOptions options;
  options.notation = true;
  options.author = "作者《さくしゃ";
  const Book book = read_book(manuscript, options);
  const std::vector<Warning> expected = {
      {0, "著者名: " + unclosed + ": '作者《さくしゃ'"},
      {2, unclosed + ": '題《だい'"},
      {4, unclosed + ": '副《ふく'"},
      {7, no_base + ": 'かな《かな》'"},
      {8, unclosed + ": '本文《ほんぶん'"},
      {11, unclosed + ": '見《み'"},
  };
  EXPECT_EQ(book.warnings, expected);
  EXPECT_EQ(book.blocks.front().spans.front().kind, SpanKind::ruby);  // 章《しょう》 read

  // Without notation every mark is text and none is a fault.
  options.notation = false;
  EXPECT_TRUE(read_book(manuscript, options).warnings.empty());
}

// Another reader builds its body with the same builder and names its own lines.
TEST(Book, TheBuilderNamesTheLinesItIsGiven) {
  ReadOptions options;
  options.notation = true;
  Book book;
  BlockBuilder builder(book, options);
  const std::vector<std::string_view> lines = {"本文", "", "漢字《かんじ"};
  builder.add_body_lines(lines, 10);
  builder.add(BlockKind::body, "かな《かな》");
  ASSERT_EQ(book.warnings.size(), 2u);
  EXPECT_EQ(book.warnings[0].line, 12u);
  EXPECT_EQ(book.warnings[1].line, 0u);
  EXPECT_EQ(kinds_and_text(book.blocks),
            (std::vector<std::string>{"body|本文", "body|漢字《かんじ", "body|かな《かな》"}));
}

TEST(Book, NoTitleLineFails) {
  try {
    read_book("## 節\n");
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "RuntimeError: 原稿の先頭に表題（# で始まる行）が見つかりません: '## 節'");
  }
}

}  // namespace
