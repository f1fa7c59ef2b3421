// Word documents written by hand, row by row: what each structure and mark
// of WordprocessingML becomes in the book, and what the reader refuses.

#include "docx_reader/docx_reader.hpp"

#include <gtest/gtest.h>

#include "book_outline.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace test_support;
using book_model::Book;
using foundation::Failure;

namespace {

const std::string STYLES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:rPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\"><w:name w:val=\"Normal\"/>"
    "<w:rPr><w:sz w:val=\"21\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"a3\"><w:name w:val=\"Title\"/>"
    "<w:basedOn w:val=\"a\"/><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"a5\"><w:name w:val=\"Subtitle\"/>"
    "<w:basedOn w:val=\"a\"/></w:style>"
    // Word's Japanese ids, with the outline level in the style.
    "<w:style w:type=\"paragraph\" w:styleId=\"1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/></w:rPr>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
    // Known by its name alone.
    "<w:style w:type=\"paragraph\" w:styleId=\"M3\"><w:name w:val=\"見出し 3\"/></w:style>"
    // Based on a heading: its level is the base's.
    "<w:style w:type=\"paragraph\" w:styleId=\"Story\"><w:name w:val=\"話の題\"/>"
    "<w:basedOn w:val=\"1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Break\"><w:name w:val=\"改ページ段落\"/>"
    "<w:pPr><w:pageBreakBefore/></w:pPr></w:style>"
    // A cycle of bases ends.
    "<w:style w:type=\"paragraph\" w:styleId=\"L1\"><w:name w:val=\"loop one\"/>"
    "<w:basedOn w:val=\"L2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"L2\"><w:name w:val=\"loop two\"/>"
    "<w:basedOn w:val=\"L1\"/></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/>"
    "<w:rPr><w:b/></w:rPr></w:style>"
    "</w:styles>";

std::string run(const std::string& text, const std::string& properties = "") {
  return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string paragraph(const std::string& content, const std::string& properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + content +
         "</w:p>";
}

std::string styled(const std::string& style, const std::string& content,
                   const std::string& more_properties = "") {
  return paragraph(content, "<w:pStyle w:val=\"" + style + "\"/>" + more_properties);
}

std::string ruby(const std::string& base, const std::string& reading,
                 const std::string& base_properties = "") {
  return "<w:r><w:ruby><w:rubyPr><w:hps w:val=\"10\"/></w:rubyPr><w:rt>" + run(reading) +
         "</w:rt><w:rubyBase>" + run(base, base_properties) + "</w:rubyBase></w:ruby></w:r>";
}

const std::string TITLE = styled("a3", run("題名"));

std::string package_bytes(const Parts& parts) {
  std::vector<HandmadeEntry> entries;
  for (const auto& [name, content] : parts) {
    entries.push_back(deflated_entry(name, content));
  }
  return handmade_zip(entries);
}

const std::string CORE_RELATIONSHIP =
    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/package/2006/"
    "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>";

std::string core_part(const std::string& title, const std::string& creator) {
  return "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/"
         "package/2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title>" +
         title + "</dc:title><dc:creator>" + creator + "</dc:creator></cp:coreProperties>";
}

// A package of `body`, with extra relationships of the main part and extra parts.
std::string document(const std::string& body, const std::string& relationships = "",
                     const Parts& extra = {}) {
  Parts parts = docx_parts(body + std::string(SECTION), STYLES, relationships);
  parts.insert(parts.end(), extra.begin(), extra.end());
  return package_bytes(parts);
}

Book read(const std::string& body, bool images = false) {
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::docx;
  options.images = images;
  return docx_reader::read_docx_book(document(body), options);
}

struct Row {
  const char* name;
  std::string body;
  std::vector<std::string> blocks;  // as outline() shows them
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Reads : public testing::TestWithParam<Row> {};

TEST_P(Reads, TheBlocksOfTheDocument) {
  const Row& row = GetParam();
  const Book book = read(row.body);
  EXPECT_EQ(outline(book), row.blocks);
}

const Row STRUCTURE[] = {
    {"HeadingsByOutlineLevelAndName",
     TITLE + styled("1", run("第一章")) + styled("2", run("一")) + styled("M3", run("小見出し")) +
         paragraph(run("本文。")),
     {"chapter: 第一章", "section: 一", "sub_heading: 小見出し", "body: 本文。"}},
    {"HeadingLevelFollowsBasedOn",
     TITLE + styled("Story", run("第一話")) + styled("L1", run("輪になった基の段落")),
     {"chapter: 第一話", "body: 輪になった基の段落"}},
    {"OutlineLevelOfTheParagraphItself",
     TITLE + paragraph(run("節"), "<w:outlineLvl w:val=\"1\"/>") +
         styled("1", run("本文に戻す"), "<w:outlineLvl w:val=\"9\"/>"),
     {"section: 節", "body: 本文に戻す"}},
    {"EmptyParagraphsAreBlankLinesButNotAtEitherEnd",
     TITLE + paragraph("") + paragraph(run("一行目")) + paragraph("") + paragraph(run("　")) +
         paragraph(run("二行目")) + paragraph("") + paragraph(""),
     {"body: 一行目", "blank", "blank", "body: 二行目"}},
    {"PageBreaks",
     TITLE + paragraph(run("前")) + paragraph("<w:r><w:br w:type=\"page\"/></w:r>") +
         paragraph(run("中") + "<w:r><w:br w:type=\"page\"/></w:r>" + run("後")) +
         paragraph(run("段") + "<w:r><w:br w:type=\"column\"/></w:r>") +
         paragraph(run("直前改ページ"), "<w:pageBreakBefore/>") +
         styled("Break", run("スタイルの改ページ")),
     // A page break after a column break adds none: never two in a row.
     {"body: 前", "page_break", "body: 中", "page_break", "body: 後", "body: 段",
      "page_break(column)", "body: 直前改ページ", "page_break", "body: スタイルの改ページ"}},
    {"SectionBreaksTakeTheNextSectionsStart",
     TITLE + paragraph(run("一"), "<w:sectPr><w:type w:val=\"nextPage\"/></w:sectPr>") +
         paragraph(run("二"), "<w:sectPr><w:type w:val=\"oddPage\"/></w:sectPr>") +
         paragraph(run("三"),
                   "<w:sectPr><w:type w:val=\"continuous\"/>"
                   "<w:vAlign w:val=\"center\"/></w:sectPr>") +
         paragraph(run("四")),
     // The section after 一 begins on an odd page; the one after 二 with no
     // break; the last (the body's, vertical text) on a new page.
     {"body: 一", "page_break(recto)", "body: 二", "body: 三{centred}", "page_break", "body: 四"}},
    {"NoTitleStyleTakesTheFirstParagraph",
     paragraph("") + paragraph(run("　最初の段落　")) + paragraph(run("本文")),
     {"body: 本文"}},
    {"ATableIsReadCellByCell",
     TITLE + "<w:tbl><w:tr><w:tc>" + paragraph(run("左")) + "</w:tc><w:tc>" + paragraph(run("右")) +
         "</w:tc></w:tr></w:tbl>",
     {"body: 左", "body: 右"}},
};

INSTANTIATE_TEST_SUITE_P(Structure, Reads, testing::ValuesIn(STRUCTURE),
                         [](const auto& info) { return std::string(info.param.name); });

const Row INLINE[] = {
    {"BoldItalicAndCharacterStyles",
     TITLE + paragraph(run("太", "<w:b/>") + run("斜", "<w:i/>") + run("消", "<w:b w:val=\"0\"/>") +
                       run("強", "<w:rStyle w:val=\"Strong\"/>") +
                       run("弱", "<w:rStyle w:val=\"Strong\"/><w:b w:val=\"false\"/>")),
     {"body: {太|b}{斜|i}消{強|b}弱"}},
    {"HeadingStylesBoldIsNoSpanMark", TITLE + styled("1", run("章")), {"chapter: 章"}},
    {"Ruby",
     TITLE + paragraph(run("これは") + ruby("漢字", "かんじ") + ruby("太字", "ふとじ", "<w:b/>") +
                       ruby("読みなし", " ")),
     {"body: これは{漢字|ruby=かんじ}{太字|ruby=ふとじ,b}読みなし"}},
    {"EmphasisMarks",
     TITLE +
         paragraph(run("胡麻", "<w:em w:val=\"comma\"/>") + run("点", "<w:em w:val=\"dot\"/>") +
                   run("丸", "<w:em w:val=\"circle\"/>") + run("下", "<w:em w:val=\"underDot\"/>") +
                   run("無", "<w:em w:val=\"none\"/>")),
     {"body: {胡麻|em=sesame}{点|em=black_circle}{丸|em=white_circle}"
      "{下|em=black_circle,left}無"}},
    {"UprightAndTwoLines",
     TITLE + paragraph(run("第") + run("12", "<w:eastAsianLayout w:id=\"1\" w:vert=\"1\"/>") +
                       run("話") +
                       run("割注",
                           "<w:eastAsianLayout w:id=\"2\" w:combine=\"1\" "
                           "w:combineBrackets=\"none\"/>") +
                       run("横", "<w:eastAsianLayout w:id=\"3\" w:vert=\"0\"/>")),
     {"body: 第{12|up}話{割注|two}横"}},
    {"ScriptsLinesAndSizes",
     TITLE + paragraph(run("上", "<w:vertAlign w:val=\"superscript\"/>") +
                       run("下", "<w:vertAlign w:val=\"subscript\"/>") +
                       run("線", "<w:u w:val=\"single\"/>") + run("波", "<w:u w:val=\"wave\"/>") +
                       run("大", "<w:sz w:val=\"30\"/>") + run("小", "<w:sz w:val=\"15\"/>") +
                       run("同", "<w:sz w:val=\"21\"/>") +
                       run("2", "<w:position w:val=\"-2\"/><w:sz w:val=\"15\"/>") +
                       run("10", "<w:position w:val=\"8\"/><w:sz w:val=\"15\"/>")),
     {"body: "
      "{上|sup}{下|sub}{線|line=solid}{波|line=wavy}{大|size=2}{小|size=-2}同{2|sub}{10|sup}"}},
    {"LineBreaksAndTabsStayInTheText",
     TITLE + paragraph("<w:r><w:t>一</w:t><w:br/><w:t>二</w:t><w:tab/><w:t>三</w:t></w:r>"),
     {"body: 一\n二\t三"}},
    {"RunsOfOneParagraphStayApart",
     TITLE + paragraph(run("分") + run("かれた")),
     {"body: 分|かれた"}},
    {"IndentsAndTheFoot",
     TITLE + paragraph(run("二字下げ"), "<w:ind w:firstLineChars=\"200\" w:firstLine=\"420\"/>") +
         paragraph(run("折り返し"),
                   "<w:ind w:leftChars=\"300\" w:left=\"630\" "
                   "w:hangingChars=\"100\" w:hanging=\"210\"/>") +
         paragraph(run("字数なし"), "<w:ind w:left=\"420\"/>") +
         paragraph(run("地付き"), "<w:jc w:val=\"right\"/>") +
         paragraph(run("地から二字上げ"), "<w:ind w:rightChars=\"200\"/><w:jc w:val=\"end\"/>"),
     {"body: 二字下げ{first=2}", "body: 折り返し{first=2,wrap=3}", "body: 字数なし{wrap=2}",
      "body: 地付き{foot=0}", "body: 地から二字上げ{foot=2}"}},
};

INSTANTIATE_TEST_SUITE_P(Inline, Reads, testing::ValuesIn(INLINE),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string FIELD_BEGIN = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
const std::string FIELD_SEPARATE = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
const std::string FIELD_END = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
std::string instruction(const std::string& text) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
}

const Row REVISIONS_AND_ASIDES[] = {
    {"InsertionsTakenDeletionsSkipped",
     TITLE + paragraph(run("残る") + "<w:ins w:id=\"1\" w:author=\"a\">" + run("足した") +
                       "</w:ins><w:del w:id=\"2\" w:author=\"a\"><w:r><w:delText>消した"
                       "</w:delText></w:r></w:del>" +
                       "<w:moveFrom w:id=\"3\" w:author=\"a\">" + run("移す前") +
                       "</w:moveFrom><w:moveTo w:id=\"4\" w:author=\"a\">" + run("移した先") +
                       "</w:moveTo>"),
     {"body: 残る|足した|移した先"}},
    {"ADeletedParagraphMarkJoinsTheNext",
     TITLE + paragraph(run("前半"), "<w:rPr><w:del w:id=\"5\" w:author=\"a\"/></w:rPr>") +
         paragraph(run("後半")),
     {"body: 前半|後半"}},
    {"CommentsAndNotesAreNoText",
     TITLE + paragraph("<w:commentRangeStart w:id=\"0\"/>" + run("本文") +
                       "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/>"
                       "</w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"),
     {"body: 本文"}},
    {"FieldInstructionsHiddenResultsKept",
     TITLE +
         paragraph(run("頁") + FIELD_BEGIN + instruction(" PAGE ") + FIELD_SEPARATE + run("3") +
                   FIELD_END + "<w:fldSimple w:instr=\" DATE \">" + run("今日") + "</w:fldSimple>"),
     {"body: 頁|3|今日"}},
    {"ContentsFieldEntriesAreNoText",
     TITLE +
         paragraph(FIELD_BEGIN + instruction(" TOC \\o \"1-3\" \\h ") + FIELD_SEPARATE +
                   run("第一章 ……… 1")) +
         paragraph(run("第二章 ……… 5") + FIELD_END) + styled("1", run("第一章")) +
         paragraph("<w:fldSimple w:instr=\"TOC \\o\">" + run("古い目次") + "</w:fldSimple>"),
     {"chapter: 第一章"}},
    {"HiddenTextIsNoText",
     TITLE + paragraph(run("見える") + run("隠した", "<w:vanish/>")) +
         paragraph(run("隠した段落", "<w:vanish/>")),
     {"body: 見える"}},
};

INSTANTIATE_TEST_SUITE_P(RevisionsAndAsides, Reads, testing::ValuesIn(REVISIONS_AND_ASIDES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocxReader, TitleSubtitleAndAuthor) {
  const Book book = read(styled("a5", run("副題")) + styled("a3", run("書名", "<w:b/>")) +
                         paragraph(run("本文")));
  EXPECT_EQ(book.title, "書名");
  EXPECT_EQ(outline_spans(book.title_spans), "{書名|b}");
  EXPECT_EQ(book.subtitle, "副題");
  EXPECT_FALSE(book.author);
  EXPECT_EQ(outline(book), std::vector<std::string>{"body: 本文"});

  book_model::ReadOptions options;
  options.author = "指定の著者";
  const Book with_core = docx_reader::read_docx_book(
      document(styled("a3", run("『書名』")) + paragraph(run("本文")), CORE_RELATIONSHIP,
               {{"docProps/core.xml", core_part("書名", "文書の著者")}}));
  EXPECT_EQ(with_core.title, "書名") << "the brackets a title page adds go";
  EXPECT_EQ(with_core.author, "文書の著者");
  const Book core_title = docx_reader::read_docx_book(
      document(styled("1", run("第一章")) + paragraph(run("本文")), CORE_RELATIONSHIP,
               {{"docProps/core.xml", core_part("文書の題", "")}}));
  EXPECT_EQ(core_title.title, "文書の題");
  EXPECT_EQ(outline(core_title), (std::vector<std::string>{"chapter: 第一章", "body: 本文"}))
      << "without a Title paragraph the first paragraph stays text when the properties "
         "name the title";
  EXPECT_EQ(docx_reader::read_docx_book(document(paragraph(run("題")), CORE_RELATIONSHIP,
                                                 {{"docProps/core.xml", core_part("", "x")}}),
                                        options)
                .author,
            "指定の著者");
  const Book own_brackets =
      docx_reader::read_docx_book(document(paragraph(run("『書名』")), CORE_RELATIONSHIP,
                                           {{"docProps/core.xml", core_part("『書名』", "")}}));
  EXPECT_EQ(own_brackets.title, "『書名』") << "brackets the author wrote stay";
  EXPECT_FALSE(own_brackets.author);
}

TEST(DocxReader, ContentsFieldsAskForAContentsPage) {
  EXPECT_FALSE(read(TITLE + paragraph(run("本文"))).table_of_contents);
  EXPECT_TRUE(
      read(TITLE + paragraph(FIELD_BEGIN + instruction("TOC \\o") + FIELD_SEPARATE + FIELD_END))
          .table_of_contents);
  EXPECT_TRUE(read(TITLE +
                   "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/>"
                   "</w:docPartObj></w:sdtPr><w:sdtContent>" +
                   paragraph(run("目次の項目")) + "</w:sdtContent></w:sdt>" +
                   paragraph(run("本文")))
                  .table_of_contents);
}

TEST(DocxReader, NotesAreCountedInAWarning) {
  const Book book = read(TITLE +
                         paragraph(run("一") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>" +
                                   "<w:r><w:endnoteReference w:id=\"2\"/></w:r>") +
                         paragraph(run("二") + "<w:r><w:footnoteReference w:id=\"3\"/></w:r>"));
  ASSERT_EQ(book.warnings.size(), 1u);
  EXPECT_NE(book.warnings[0].message.find("3 件"), std::string::npos) << book.warnings[0].message;
}

// `content` inside `depth` tables, each of one row of one cell.
std::string in_tables(int depth, const std::string& content) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "<w:tbl><w:tr><w:tc>";
    close += "</w:tc></w:tr></w:tbl>";
  }
  return open + content + close;
}

// `content` inside `depth` hyperlinks of a paragraph.
std::string in_links(int depth, const std::string& content) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "<w:hyperlink>";
    close += "</w:hyperlink>";
  }
  return paragraph(open + content + close);
}

// Content nested deeper than the reader follows is left out, and said to be.
TEST(DocxReader, ContentNestedTooDeepIsLeftOutWithAWarning) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> blocks;
    bool warned;
  } cases[] = {
      {"85 tables",
       TITLE + in_tables(85, paragraph(run("奥"))) + paragraph(run("外")),
       {"body: 奥", "body: 外"},
       false},
      {"86 tables",
       TITLE + in_tables(86, paragraph(run("奥"))) + paragraph(run("外")),
       {"body: 外"},
       true},
      {"an empty cell 86 tables deep",
       TITLE + in_tables(86, "") + paragraph(run("外")),
       {"body: 外"},
       false},
      {"300 links", TITLE + in_links(300, run("奥")) + paragraph(run("外")), {"body: 外"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Book book = read(c.body);
    EXPECT_EQ(outline(book), c.blocks);
    if (!c.warned) {
      EXPECT_TRUE(book.warnings.empty());
      continue;
    }
    ASSERT_EQ(book.warnings.size(), 1u);
    EXPECT_EQ(book.warnings[0].message,
              "入れ子が深すぎるところ（表の中の表が何十段も重なっているなど）1 か所の中身は本に"
              "入れていません。入れたい文は、Word で表の外の段落に書き写してください。");
  }
}

// A book longer than one reading holds (the tree's bound, some 95,000 real
// paragraphs) says how to make it fit.
TEST(DocxReader, ABookTooLongToReadSaysHowToSplitIt) {
  std::string body = TITLE;
  for (int i = 0; i < 2'000'000; ++i) {
    body += "<w:p/>";
  }
  try {
    read(body);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), "DocumentError");
    EXPECT_EQ(failure.message(),
              "Word 文書の本文の要素が多すぎます（上限 2000000）。本を何巻かに分けて巻ごとの Word "
              "文書にするか、テキストファイル（.txt）に保存して、それを原稿にしてください。");
  }
}

// --- pictures ------------------------------------------------------------------

std::string drawing(const std::string& id, const std::string& description) {
  return "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
         "wordprocessingDrawing\"><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"1\" name=\"p\" "
         "descr=\"" +
         description +
         "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:blipFill><a:blip r:embed=\"" +
         id +
         "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
         "</w:r>";
}

std::string image_relationship(const std::string& id, const std::string& target) {
  return "<Relationship Id=\"" + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
         "Target=\"" +
         target + "\"/>";
}

TEST(DocxReader, PicturesComeFromThePackageWithTheirDescriptions) {
  const std::string png = png_bytes(3, 2);
  const std::string body = TITLE + paragraph(run("前") + drawing("rId5", "灯台の絵") + run("後")) +
                           paragraph(drawing("rId6", "")) + paragraph(drawing("rId5", "再び"));
  const std::string bytes =
      document(body,
               image_relationship("rId5", "media/image1.png") +
                   image_relationship("rId6", "/word/media/same.png"),
               {{"word/media/image1.png", png}, {"word/media/same.png", png}});
  book_model::ReadOptions options;
  options.images = true;
  const Book book = docx_reader::read_docx_book(bytes, options);
  EXPECT_EQ(outline(book), (std::vector<std::string>{"body: 前", "image#0: 灯台の絵", "body: 後",
                                                     "image#0: ", "image#0: 再び"}));
  ASSERT_EQ(book.pictures.size(), 1u) << "the same bytes are stored once";
  EXPECT_EQ(book.pictures[0].bytes, png);
  EXPECT_EQ(book.pictures[0].header.width, 3u);
  EXPECT_TRUE(book.warnings.empty());

  const Book without = docx_reader::read_docx_book(bytes, {});
  EXPECT_EQ(outline(without), (std::vector<std::string>{"body: 前|後"}));
  EXPECT_TRUE(without.pictures.empty());
  ASSERT_EQ(without.warnings.size(), 1u);
  EXPECT_NE(without.warnings[0].message.find("3 点"), std::string::npos);
}

TEST(DocxReader, PicturesBooksCannotShowAreRefusedSayingWhatToDo) {
  book_model::ReadOptions options;
  options.images = true;
  const std::string body = TITLE + paragraph(drawing("rId5", "図"));
  const struct {
    const char* name;
    std::string relationships;
    Parts parts;
    const char* expected;
  } rows[] = {
      {"NotAPicture",
       image_relationship("rId5", "media/chart.emf"),
       {{"word/media/chart.emf", std::string(64, '\x01')}},
       "PNG・JPEG・GIF"},
      {"MissingPart", image_relationship("rId5", "media/none.png"), {}, "貼り直して"},
      {"CutShort",
       image_relationship("rId5", "media/cut.png"),
       {{"word/media/cut.png", png_bytes(8, 8).substr(0, 60)}},
       "挿絵 word/media/cut.png を本に入れられません（PNG の画像が途中で切れています"},
      {"NoRelationship", "", {}, "rId5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      docx_reader::read_docx_book(document(body, row.relationships, row.parts), options);
      ADD_FAILURE() << "read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), "DocumentError");
      EXPECT_NE(failure.message().find(row.expected), std::string::npos) << failure.message();
    }
  }
}

TEST(DocxReader, APictureThatInflatesBeyondItsBoundIsRefusedUnread) {
  std::vector<HandmadeEntry> entries;
  for (const auto& [name, content] :
       docx_parts(TITLE + paragraph(drawing("rId5", "図")) + std::string(SECTION), STYLES,
                  image_relationship("rId5", "media/huge.png"))) {
    entries.push_back(deflated_entry(name, content));
  }
  entries.push_back(zero_bomb_entry("word/media/huge.png", 600ul << 20));
  book_model::ReadOptions options;
  options.images = true;
  try {
    docx_reader::read_docx_book(handmade_zip(entries), options);
    ADD_FAILURE() << "read";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.message().find("大きすぎます"), std::string::npos) << failure.message();
  }
}

TEST(DocxReader, TellsATemplateByItsStyles) {
  EXPECT_TRUE(docx_reader::holds_template_styles(read_bytes(kit_template())));
  EXPECT_FALSE(docx_reader::holds_template_styles(document(TITLE)));
  EXPECT_FALSE(docx_reader::holds_template_styles("# 題\n"));
  EXPECT_FALSE(docx_reader::holds_template_styles(""));
}

// --- refusals ------------------------------------------------------------------

std::string compound_file(bool encrypted) {
  std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  bytes.resize(1024, '\0');
  const std::string name = encrypted ? "EncryptionInfo" : "WordDocument";
  for (const char c : name) {
    bytes += c;
    bytes += '\0';
  }
  bytes.resize(2048, '\0');
  return bytes;
}

TEST(DocxReader, RefusesWhatIsNoWordDocumentSayingWhatToDo) {
  Parts no_main = docx_parts("", STYLES);
  std::erase_if(no_main, [](const auto& part) { return part.first == "word/document.xml"; });
  Parts spreadsheet = docx_parts("", STYLES);
  for (auto& [name, content] : spreadsheet) {
    if (name == "word/document.xml") {
      content = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    }
  }
  Parts no_content_types = docx_parts("", STYLES);
  no_content_types.erase(no_content_types.begin());
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;
    const char* expected;
  } rows[] = {
      {"BinaryWord", compound_file(false), "DocumentError", "名前を付けて保存"},
      {"Encrypted", compound_file(true), "DocumentError", "パスワードを空にして"},
      {"Text", "# 題\n本文\n", "DocumentError", "md か aozora"},
      {"TruncatedZip", package_bytes(docx_parts("", STYLES)).substr(0, 100), "DocumentError", ""},
      {"NoContentTypes", package_bytes(no_content_types), "DocumentError", "Content_Types"},
      {"NoMainDocument", package_bytes(no_main), "DocumentError", "word/document.xml"},
      {"NotWordprocessing", package_bytes(spreadsheet), "DocumentError", "Excel"},
      {"NoText", document(paragraph("")), "RuntimeError", "表題"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      docx_reader::read_docx_book(row.bytes, {});
      ADD_FAILURE() << "read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), row.kind) << failure.what();
      EXPECT_NE(failure.message().find(row.expected), std::string::npos) << failure.message();
    }
  }
}

}  // namespace
