#include "book_model/front_matter.hpp"

namespace book_model {

const std::array<GuidanceLine, 9> KINDLE_READING_GUIDANCE{{
    {BlockKind::guidance_heading, "※注意"},
    {BlockKind::guidance_text, "本書は、スマートフォンで読むことを想定しています。"},
    {BlockKind::guidance_text,
     "そのため、読者の皆様が読みやすいように「改行」「改ページ」を多めに設定しております。"},
    {BlockKind::guidance_text, "あらかじめご了承ください。"},
    {BlockKind::guidance_text, ""},
    {BlockKind::guidance_heading, "読みやすさUP！連続スクロール機能"},
    {BlockKind::guidance_text,
     "①メニュー右上の＜Aa＞ボタンを押す\n②＜レイアウト＞＜連続スクロール＞をON"},
    {BlockKind::guidance_text, ""},
    {BlockKind::guidance_text,
     "画面をタップして設定画面を消すと、縦に連続スクロールが可能となります。"},
}};

namespace {

constexpr std::string_view OPEN_BRACKET = "『";
constexpr std::string_view CLOSE_BRACKET = "』";

bool is_plain_text(const Span& span) {
  return span == plain_span(span.text);
}

void add_page_break(std::vector<Block>& blocks) {
  if (blocks.empty() || blocks.back().kind != BlockKind::page_break) {
    blocks.push_back(make_block(BlockKind::page_break));
  }
}

}  // namespace

Spans bracketed_title(const Book& book) {
  Spans spans = book.title_spans;
  if (book.title.starts_with(OPEN_BRACKET)) {
    return spans;
  }
  // A title of two or three asterisks alone reads as an empty bold span (a
  // stretch that begins and ends with "**"); the brackets around it leave the
  // asterisks as text.
  if (book.title == "**" || book.title == "***") {
    const std::string text = std::string(OPEN_BRACKET) + book.title + std::string(CLOSE_BRACKET);
    return {plain_span(text)};
  }
  // The brackets join the plain text next to them, as they would have had
  // they been written around the title.
  if (!spans.empty() && is_plain_text(spans.front())) {
    spans.front().text.insert(0, OPEN_BRACKET);
  } else {
    spans.insert(spans.begin(), plain_span(std::string(OPEN_BRACKET)));
  }
  if (is_plain_text(spans.back())) {
    spans.back().text += CLOSE_BRACKET;
  } else {
    spans.push_back(plain_span(std::string(CLOSE_BRACKET)));
  }
  return spans;
}

std::vector<Block> front_matter(const Book& book, const FrontMatterChoices& choices) {
  std::vector<Block> blocks;
  blocks.push_back(make_block(BlockKind::title,
                              choices.corner_brackets ? bracketed_title(book) : book.title_spans));
  if (book.subtitle_spans) {
    blocks.push_back(make_block(BlockKind::subtitle, *book.subtitle_spans));
  }
  if (book.author_spans) {
    blocks.push_back(make_block(BlockKind::author, *book.author_spans));
  }
  add_page_break(blocks);
  if (choices.kindle_guidance) {
    // The guidance is ours, not the author's: no mark in it is read.
    for (const GuidanceLine& line : KINDLE_READING_GUIDANCE) {
      Spans spans;
      if (!line.text.empty()) {
        spans.push_back(plain_span(std::string(line.text)));
      }
      blocks.push_back(make_block(line.kind, std::move(spans)));
    }
  }
  if (book.table_of_contents) {
    add_page_break(blocks);
    blocks.push_back(make_block(BlockKind::contents, {plain_span("目次")}));
    add_page_break(blocks);
  }
  return blocks;
}

}  // namespace book_model
