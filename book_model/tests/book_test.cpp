// A manuscript read into a book: title page, guidance, and body blocks.

#include <gtest/gtest.h>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"

using namespace book_model;

namespace {

std::vector<std::string> kinds_and_text(const Book& book) {
  std::vector<std::string> out;
  for (const Block& block : book.blocks) {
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
    }
  }
  return out;
}

TEST(Book, TitlePageGuidanceAndBodyInOrderWithOneBreakBetweenChapterAndSection) {
  const Book book = read_book("\n# 題\n\n### 副題\n# 章\n## 節\n- 項目\n---\n本文\n");
  EXPECT_EQ(book.title, "題");
  EXPECT_EQ(book.subtitle, "副題");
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

TEST(Book, NotationReachesHeadingsButNeverTheGuidance) {
  ReadOptions options;
  options.notation = true;
  const Book book = read_book("# 第1話!?\n## 漢字《かんじ》\n", options);
  EXPECT_EQ(book.blocks.front().spans.size(), 5u);  // 『第, 1, 話, !?, 』
  EXPECT_EQ(book.blocks.back().spans.front().kind, SpanKind::ruby);
  for (const Block& block : book.blocks) {
    if (block.kind == BlockKind::guidance_text || block.kind == BlockKind::guidance_heading) {
      for (const Span& span : block.spans) {
        EXPECT_EQ(span.kind, SpanKind::plain);
      }
    }
  }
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
