// Word documents as another editor writes them: LibreOffice's conversions of
// an ODT with Japanese heading styles, of an HTML page and of a proofread
// manuscript (see fixtures/README.md).

#include <gtest/gtest.h>

#include "book_outline.hpp"
#include "docx_reader/docx_reader.hpp"
#include "test_support.hpp"

using namespace test_support;
using book_model::Book;

namespace {

Book read_fixture(const std::string& name, bool images = true) {
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::docx;
  options.images = images;
  return docx_reader::read_docx_book(read_bytes(fs::path(VDOCX_DOCX_FIXTURES) / name), options);
}

std::vector<std::string> warnings(const Book& book) {
  std::vector<std::string> messages;
  for (const book_model::Warning& warning : book.warnings) {
    messages.push_back(warning.message);
  }
  return messages;
}

TEST(LibreOffice, JapaneseHeadingStylesRubyEmphasisAndAPicture) {
  const Book book = read_fixture("libreoffice_midashi.docx");
  EXPECT_EQ(book.title, "灯台の坂道");
  EXPECT_EQ(book.subtitle, "港町の小さな記録");
  EXPECT_EQ(book.author, "港 花子");
  EXPECT_EQ(outline(book),
            (std::vector<std::string>{
                "chapter: 第一章　{春|ruby=はる}の便り", "section: 坂の上の家",
                "body: 港を見下ろす坂の上に、{古|ruby=ふる}い{木造|ruby=もくぞう}の家がある。",
                "body: 祖母は毎朝{同じ時刻|b}に{郵便受け|em=sesame}を開けた。"
                "{必ず|em=black_circle}、{静かに|em=white_circle}。",
                "sub_heading: 祖母の覚え書き", "body: {東風|i}の日は、遠くの便りが届く{注|sup}",
                "blank", "image#0: 坂の上から見た灯台", "chapter: 第二章　夏の{灯|ruby=ひ}",
                "body: 窓の外では、{夕暮|ruby=ゆうぐ}れの灯台がまた光りはじめていた。",
                "page_break", "body: 改ページの後の段落。"}));
  ASSERT_EQ(book.pictures.size(), 1u);
  EXPECT_EQ(book.pictures[0].header.width, 48u);
  EXPECT_EQ(warnings(book), std::vector<std::string>{});
}

TEST(LibreOffice, AnHtmlPage) {
  const Book book = read_fixture("libreoffice_html.docx");
  EXPECT_EQ(book.title, "港の手紙");
  EXPECT_EQ(book.author, "港 次郎");
  // The HTML import keeps neither the ruby's markup nor the picture's alt.
  EXPECT_EQ(outline(book),
            (std::vector<std::string>{
                "chapter: 第一章　手紙てがみ",
                "body: 差出人の名前はなく、{消印|b}は{見知らぬ島|i}の郵便局だった。", "section: 一",
                "body: H{2|sub}O |と |2{10|sup}、{下線|line=solid}の語。|\n|同じ段落の二行目。",
                "image#0: ", "sub_heading: 覚え書き",
                "body: 東風の日は、遠くの便りが届く{first=2,wrap=3}",
                "body: 雨の前の日は、カモメが低く飛ぶ{first=2,wrap=3}", "body: 最後の段落。"}));
  EXPECT_EQ(book.pictures.size(), 1u);
}

TEST(LibreOffice, AProofreadManuscript) {
  const Book book = read_fixture("libreoffice_revisions.docx");
  EXPECT_EQ(book.title, "校正中の原稿");
  EXPECT_TRUE(book.table_of_contents);
  // The contents index, the deletion, the comment and both notes are gone.
  EXPECT_EQ(outline(book), (std::vector<std::string>{
                               "chapter: 第一章　朝", "body: 朝の光が|静かに|差した。|窓を開けた。",
                               "body: 港の|船|が出ていく。", "body: 潮", "body: 満ちる",
                               "chapter: 第二章　夜", "body: 夜の灯台|。"}));
  EXPECT_EQ(warnings(book),
            std::vector<std::string>{"脚注・文末脚注 2 件は本に入れていません。残したい注は、本文の"
                                     "段落に書き写してください。"});
}

}  // namespace
