// Bracket annotations, read from texts in the Aozora Bunko layout and from
// manuscripts in the heading-mark format.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace book_model;

namespace {

std::string shown(const Span& span) {
  static const char* const MARKS[] = {"",
                                      "sesame",
                                      "white-sesame",
                                      "black-circle",
                                      "white-circle",
                                      "black-triangle",
                                      "white-triangle",
                                      "double-circle",
                                      "bullseye",
                                      "saltire"};
  static const char* const LINES[] = {"", "solid", "double", "chain", "dashed", "wavy"};
  std::string out = span.text;
  if (span.kind == SpanKind::ruby) {
    out += std::string(span.ruby_left ? "<" : "/") + span.reading;
  }
  std::string tags;
  const auto tag = [&](const std::string& name) { tags += (tags.empty() ? "" : ",") + name; };
  if (span.emphasis != EmphasisMark::none) {
    tag(std::string(MARKS[static_cast<int>(span.emphasis)]) + (span.emphasis_left ? "-left" : ""));
  }
  if (span.side_line != SideLine::none) {
    tag(std::string(LINES[static_cast<int>(span.side_line)]) + "-line" +
        (span.side_line_left ? "-left" : ""));
  }
  if (span.bold)
    tag("bold");
  if (span.italic)
    tag("italic");
  if (span.upright)
    tag("upright");
  if (span.two_lines)
    tag("two-lines");
  if (span.script == Script::superscript)
    tag("sup");
  if (span.script == Script::subscript)
    tag("sub");
  if (span.size_steps != 0)
    tag("size" + std::to_string(span.size_steps));
  return tags.empty() ? out : out + "{" + tags + "}";
}

std::string shown(const Block& block) {
  static const char* const KINDS[] = {"title",   "subtitle", "author", "gh",      "gt",
                                      "chapter", "section",  "sub",    "body",    "blank",
                                      "break",   "contents", "image",  "caption", "colophon"};
  std::string out = KINDS[static_cast<int>(block.kind)];
  if (block.kind == BlockKind::page_break && block.page_break != PageBreak::page) {
    static const char* const BREAKS[] = {"page", "recto", "column", "spread"};
    out += std::string("-") + BREAKS[static_cast<int>(block.page_break)];
  }
  const BlockLayout& layout = block.layout;
  if (layout.first_indent || layout.wrap_indent) {
    out += " indent " + std::to_string(layout.first_indent.value_or(-1)) + "/" +
           std::to_string(layout.wrap_indent.value_or(-1));
  }
  if (layout.foot)
    out += " foot " + std::to_string(*layout.foot);
  if (layout.line_chars)
    out += " chars " + std::to_string(*layout.line_chars);
  if (layout.centred_page)
    out += " centred";
  for (const Span& span : block.spans) {
    out += "|" + shown(span);
  }
  return out;
}

std::vector<std::string> shown(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    out.push_back(shown(block));
  }
  return out;
}

Book aozora(const std::string& body, ReadOptions options = {}) {
  options.format = ManuscriptFormat::aozora;
  return read_manuscript_book("題名\n著者\n\n" + body, options);
}

struct Row {
  const char* body;
  std::vector<std::string> blocks;
};

const Row TEXT_ROWS[] = {
    // Emphasis of every kind, on the quoted text before the note or on a range.
    {"猫は［＃「猫」に傍点］", {"body indent 0/0|猫{sesame}|は"}},
    {"吾輩は猫である［＃「猫」に傍点］", {"body indent 0/0|吾輩は|猫{sesame}|である"}},
    {"ああ［＃「ああ」に白丸傍点］", {"body indent 0/0|ああ{white-circle}"}},
    {"ああ［＃「ああ」の左に白ゴマ傍点］", {"body indent 0/0|ああ{white-sesame-left}"}},
    {"［＃蛇の目傍点］ああ［＃蛇の目傍点終わり］", {"body indent 0/0|ああ{bullseye}"}},
    {"［＃左に傍点］ああ［＃左に傍点終わり］", {"body indent 0/0|ああ{sesame-left}"}},
    {"線［＃「線」に波線］", {"body indent 0/0|線{wavy-line}"}},
    {"線［＃「線」の左に二重傍線］", {"body indent 0/0|線{double-line-left}"}},
    {"強い［＃「強い」は太字］", {"body indent 0/0|強い{bold}"}},
    {"［＃斜体］ital［＃斜体終わり］", {"body indent 0/0|ital{italic}"}},
    {"第123回［＃「123」は縦中横］", {"body indent 0/0|第|123{upright}|回"}},
    {"［＃２段階小さな文字］小［＃小さな文字終わり］", {"body indent 0/0|小{size-2}"}},
    {"大［＃「大」は１段階大きな文字］", {"body indent 0/0|大{size1}"}},
    {"H2O［＃「2」は下付き小文字］", {"body indent 0/0|H|2{sub}|O"}},
    {"x2［＃「2」は上付き小文字］", {"body indent 0/0|x|2{sup}"}},
    {"本文［＃割り注］注の文［＃割り注終わり］", {"body indent 0/0|本文|注の文{two-lines}"}},
    {"学而時習之［＃レ］", {"body indent 0/0|学而時習之|レ{sub}"}},
    {"子曰［＃（ク）］", {"body indent 0/0|子曰|ク{sup}"}},
    // Ruby by annotation, on the left, and the editor's ママ.
    {"東京［＃「東京」に「とうきょう」のルビ］", {"body indent 0/0|東京/とうきょう"}},
    {"東京［＃「東京」の左に「トウキョウ」のルビ］", {"body indent 0/0|東京<トウキョウ"}},
    {"誤字［＃「誤字」はママ］", {"body indent 0/0|誤字/ママ"}},
    // Notes on the source edition leave no text.
    {"言葉［＃「言葉」は底本では「言羽」］", {"body indent 0/0|言葉"}},
    // Notes on text earlier in the line, cut from either end of a long span,
    // and after a ruby joined by a note.
    {"あいうえおかきくけこ［＃「く」に傍点］［＃「い」に傍点］",
     {"body indent 0/0|あ|い{sesame}|うえおかき|く{sesame}|けこ"}},
    {"東京都庁［＃「東京」に「とうきょう」のルビ］［＃「都」に傍点］",
     {"body indent 0/0|東京/とうきょう|都{sesame}|庁"}},
    // Emphasis over a ruby keeps the ruby whole.
    {"｜吾輩《わがはい》は［＃「吾輩は」に傍点］",
     {"body indent 0/0|吾輩/わがはい{sesame}|は{sesame}"}},
    // Leading full-width spaces are the indent; 「 lines stay flush.
    {"　吾輩は", {"body indent 1/0|吾輩は"}},
    {"「はい」", {"body indent 0/0|「はい」"}},
    // Headings from annotations, the whole line or a part of it.
    {"［＃３字下げ］第一章［＃「第一章」は大見出し］", {"chapter indent 3/3|第一章"}},
    {"［＃中見出し］一［＃中見出し終わり］", {"section indent 0/0|一"}},
    {"一［＃「一」は同行小見出し］　本文", {"sub indent 0/0|一", "body indent 0/0|　本文"}},
    {"一［＃「一」は窓中見出し］", {"section indent 0/0|一"}},
    // Line indents and foot alignment.
    {"［＃２字下げ］本文", {"body indent 2/2|本文"}},
    {"［＃地付き］署名", {"body indent 0/0 foot 0|署名"}},
    {"［＃地から２字上げ］署名", {"body indent 0/0 foot 2|署名"}},
    {"本文［＃地付き］署名", {"body indent 0/0|本文", "body indent 0/0 foot 0|署名"}},
    // Blocks of lines.
    {"［＃ここから２字下げ］\n一行\n［＃ここで字下げ終わり］\n後",
     {"body indent 2/2|一行", "body indent 0/0|後"}},
    {"［＃ここから改行天付き、折り返して１字下げ］\n項目\n［＃ここで字下げ終わり］",
     {"body indent 0/1|項目"}},
    {"［＃ここから３字下げ、折り返して４字下げ］\n項目\n［＃ここで字下げ終わり］",
     {"body indent 3/4|項目"}},
    {"［＃ここから地付き］\n甲\n［＃ここで地付き終わり］", {"body indent 0/0 foot 0|甲"}},
    {"［＃ここから地から１字上げ］\n甲\n［＃ここで字上げ終わり］", {"body indent 0/0 foot 1|甲"}},
    {"［＃ここから１０字詰め］\n甲\n［＃ここで字詰め終わり］", {"body indent 0/0 chars 10|甲"}},
    {"［＃ここから１段階小さな文字］\n甲\n［＃ここで小さな文字終わり］",
     {"body indent 0/0|甲{size-1}"}},
    // Pages.
    {"甲\n［＃改ページ］\n乙", {"body indent 0/0|甲", "break", "body indent 0/0|乙"}},
    {"甲\n［＃改丁］\n乙", {"body indent 0/0|甲", "break-recto", "body indent 0/0|乙"}},
    {"甲\n［＃改段］\n乙", {"body indent 0/0|甲", "break-column", "body indent 0/0|乙"}},
    {"甲\n［＃改見開き］\n乙", {"body indent 0/0|甲", "break-spread", "body indent 0/0|乙"}},
    {"［＃ページの左右中央］\n献辞\n［＃改ページ］\n本文",
     {"body indent 0/0 centred|献辞", "break", "body indent 0/0|本文"}},
    // Blank lines are kept inside the text, not at its ends.
    {"\n甲\n\n乙\n\n", {"body indent 0/0|甲", "blank", "body indent 0/0|乙"}},
    // くの字点.
    {"いよいよ／＼、しみじみ／″＼", {"body indent 0/0|いよいよ〳〵、しみじみ〴〵"}},
};

TEST(Annotations, EachFormReadsAsSpansAndLayout) {
  for (const Row& row : TEXT_ROWS) {
    const Book book = aozora(row.body);
    EXPECT_EQ(shown(book.blocks), row.blocks) << row.body;
    EXPECT_TRUE(book.warnings.empty()) << row.body << ": " << book.warnings.front().message;
  }
}

std::vector<std::string> lines_of(const std::vector<Warning>& warnings) {
  std::vector<std::string> out;
  for (const Warning& warning : warnings) {
    out.push_back(std::to_string(warning.line) + ": " + warning.message);
  }
  return out;
}

TEST(Annotations, WhatCannotBeReadLeavesNoTextAndIsReportedWithItsLine) {
  const Book book = aozora(
      "甲［＃罫囲み］乙\n"
      "丙［＃「無い」に傍点］\n"
      "丁［＃傍点］戊\n"
      "［＃挿絵（fig.png）入る］\n"
      "［＃ここから２字下げ］\n"
      "己［＃注記が閉じない\n");
  EXPECT_EQ(shown(book.blocks),
            (std::vector<std::string>{"body indent 0/0|甲|乙", "body indent 0/0|丙",
                                      "body indent 0/0|丁|戊{sesame}",
                                      "body indent 2/2|己［＃注記が閉じない"}));
  const std::vector<std::string> warnings = lines_of(book.warnings);
  ASSERT_EQ(warnings.size(), 6u) << testing::PrintToString(warnings);
  EXPECT_TRUE(warnings[0].starts_with("4: 注記［＃罫囲み］は読めない")) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("5: 注記［＃「無い」に傍点］の「無い」が前の文にない"))
      << warnings[1];
  EXPECT_TRUE(warnings[2].starts_with("6: ［＃傍点］の終わりの注記がない")) << warnings[2];
  EXPECT_TRUE(warnings[3].starts_with("7: 挿絵の注記があります")) << warnings[3];
  EXPECT_TRUE(warnings[4].starts_with("9: 注記の ［＃ が ］ で閉じていません")) << warnings[4];
  EXPECT_TRUE(warnings[5].starts_with("8: ［＃ここから２字下げ］が")) << warnings[5];
}

TEST(Annotations, TheHeadingMarkFormatReadsThemOnlyWithNotation) {
  const std::string manuscript =
      "# 題\n\n［＃ここから２字下げ］\n猫［＃「猫」に白丸傍点］\n［＃ここで字下げ終わり］\n"
      "## 節［＃「節」に傍点］\n本文\n";
  ReadOptions options;
  options.notation = true;
  const Book annotated = read_book(manuscript, options);
  EXPECT_EQ(shown(annotated.blocks),
            (std::vector<std::string>{"body indent 2/2|猫{white-circle}", "break",
                                      "section|節{sesame}", "body|本文"}));
  EXPECT_TRUE(annotated.warnings.empty());
  const Book plain = read_book(manuscript);
  EXPECT_EQ(shown(plain.blocks), (std::vector<std::string>{
                                     "body|［＃ここから２字下げ］", "body|猫［＃「猫」に白丸傍点］",
                                     "body|［＃ここで字下げ終わり］", "break",
                                     "section|節［＃「節」に傍点］", "body|本文"}));
}

struct LayoutRow {
  const char* text;
  const char* title;
  std::optional<std::string> subtitle;
  std::optional<std::string> author;
  std::vector<std::string> blocks;
};

TEST(AozoraLayout, HeaderExplanationAndSourceNote) {
  const LayoutRow rows[] = {
      {"題\n\n本文", "題", {}, {}, {"body indent 0/0|本文"}},
      {"題\n著者\n\n本文", "題", {}, "著者", {"body indent 0/0|本文"}},
      {"\n\n題\n副題\n著者\n訳者\n\n本文", "題", "副題", "著者", {"body indent 0/0|本文"}},
      {"題\n著者\n\n-------------------------------------------------------\n"
       "【テキスト中に現れる記号について】\n《》：ルビ\n［＃］：入力者注\n"
       "-------------------------------------------------------\n\n本文\n\n\n"
       "底本：「本」出版社\n　　　1989年発行\n入力：誰か\n",
       "題",
       {},
       "著者",
       {"body indent 0/0|本文", "break", "colophon|底本：「本」出版社", "colophon|1989年発行",
        "colophon|入力：誰か"}},
  };
  for (const LayoutRow& row : rows) {
    ReadOptions options;
    options.format = ManuscriptFormat::aozora;
    const Book book = read_manuscript_book(row.text, options);
    EXPECT_EQ(book.title, row.title) << row.text;
    EXPECT_EQ(book.subtitle, row.subtitle) << row.text;
    EXPECT_EQ(book.author, row.author) << row.text;
    EXPECT_EQ(shown(book.blocks), row.blocks) << row.text;
  }
}

TEST(AozoraLayout, AGivenAuthorWinsAndATextWithoutTitleIsRefused) {
  ReadOptions options;
  options.format = ManuscriptFormat::aozora;
  options.author = "別名";
  EXPECT_EQ(read_manuscript_book("題\n著者\n\n本文", options).author, "別名");
  try {
    read_manuscript_book("\n\n", options);
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "RuntimeError");
    EXPECT_NE(std::string(failure.what()).find("題名の行が見つかりません"), std::string::npos);
  }
}

TEST(Annotations, PicturesWithTheirCaptions) {
  test_support::TempDir temp;
  test_support::write_bytes(temp / "fig.png", test_support::png_bytes(40, 30));
  ReadOptions options;
  options.images = true;
  options.manuscript_folder = temp.path();
  const Book book = aozora(
      "［＃挿絵（fig.png）入る］\n"
      "［＃「夜の町」のキャプション付きの図（fig.png、横40×縦30）入る］\n"
      "［＃（fig.png、横40×縦30）入る］\n",
      options);
  EXPECT_EQ(shown(book.blocks),
            (std::vector<std::string>{"image|挿絵", "image|夜の町", "caption|夜の町", "image|"}));
  EXPECT_EQ(book.pictures.size(), 1u);
  // A screen reader has nothing to say of the last: it is named by its line.
  EXPECT_EQ(book.warnings,
            (std::vector<Warning>{{6,
                                   "挿絵「fig.png」に説明がありません。画面読み上げのため "
                                   "［＃説明（fig.png）入る］ のように説明を書いてください"}}));
}

}  // namespace
