// The XHTML content documents read back: elements and classes of each block,
// page breaks, notation and bold, escaping, and the stylesheet.

#include <gtest/gtest.h>

#include "epub_reader.hpp"

using namespace epub_test;
using test_support::TempDir;

namespace {

// Each element of the body as "tag.classes", with "#id" when it has one.
std::vector<std::string> body_elements(const Xml& doc) {
  const std::vector<std::string> names = doc.names("/x:html/x:body/*");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string element = "/x:html/x:body/*[" + std::to_string(i + 1) + "]";
    std::string shown = names[i];
    const std::string classes = doc.value(element + "/@class");
    if (!classes.empty()) {
      shown += "." + classes;
    }
    const std::string id = doc.value(element + "/@id");
    if (!id.empty()) {
      shown += "#" + id;
    }
    out.push_back(shown);
  }
  return out;
}

struct DocumentCase {
  const char* name;
  std::string manuscript;
  std::string part;
  std::vector<std::string> elements;
  bool reading_guide = false;
};

TEST(EpubContent, EachBlockIsOneElementAndAPageBreakMarksTheNextBlock) {
  const std::vector<std::string> guidance = {"p.guidance-heading page-break",
                                             "p.guidance",
                                             "p.guidance",
                                             "p.guidance",
                                             "p.guidance",
                                             "p.guidance-heading",
                                             "p.guidance",
                                             "p.guidance",
                                             "p.guidance"};
  std::vector<std::string> guided_title_page = {"h1.book-title", "p.book-subtitle"};
  guided_title_page.insert(guided_title_page.end(), guidance.begin(), guidance.end());

  const DocumentCase cases[] = {
      {"title page with subtitle, no guidance for readers of any store",
       "# 題\n### 副題\n本文\n",
       "EPUB/text/title.xhtml",
       {"h1.book-title", "p.book-subtitle"}},
      {"title page without subtitle", "# 題\n", "EPUB/text/title.xhtml", {"h1.book-title"}},
      {"the Kindle app's guidance after the title when asked for", "# 題\n### 副題\n本文\n",
       "EPUB/text/title.xhtml", guided_title_page, true},
      {"chapter: its text on the next page, each section on a new page",
       "# 題\n# 章\n本文\n## 節\n### 小見出し\n- 項目\n---\n本文\n## 次の節\n",
       "EPUB/text/chapter-001.xhtml",
       {"h1.chapter", "p.page-break", "h2.section page-break#section-1", "h3.sub-heading", "p",
        "p.blank", "p", "h2.section page-break#section-2"}},
      {"a chapter right after a section",
       "# 題\n# 一\n## 節\n# 二\n本文\n",
       "EPUB/text/chapter-001.xhtml",
       {"h1.chapter", "h2.section page-break#section-1"}},
      {"the next chapter starts its own file",
       "# 題\n# 一\n## 節\n# 二\n本文\n",
       "EPUB/text/chapter-002.xhtml",
       {"h1.chapter", "p.page-break"}},
      {"a section opening the body starts no page of its own",
       "# 題\n## 節\n本文\n",
       "EPUB/text/opening.xhtml",
       {"h2.section#section-1", "p"}},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    epub_writer::EpubOptions options = test_options();
    options.reading_guide = c.reading_guide;
    const Epub epub = written(dir.path(), book_of(c.manuscript), options);
    EXPECT_EQ(body_elements(epub.xml(c.part)), c.elements);
  }
}

TEST(EpubContent, TheTitlePageNamesTheAuthorAfterTheSubtitle) {
  TempDir dir;
  const Epub epub = written(dir.path(), book_of("# 題\n### 副題\n本文\n", true, false, "山田 花子"),
                            test_options());
  const Xml title = epub.xml("EPUB/text/title.xhtml");
  EXPECT_EQ(body_elements(title),
            (std::vector<std::string>{"h1.book-title", "p.book-subtitle", "p.book-author"}));
  EXPECT_EQ(title.value("//x:h1"), "『題』");
  EXPECT_EQ(title.value("//x:p[@class='book-author']"), "山田 花子");
}

struct MarkupCase {
  const char* name;
  std::string line;
  bool notation;
  std::string markup;  // the children of the body paragraph, as serialised
};

TEST(EpubContent, NotationAndBoldBecomeRubyClassesAndB) {
  const MarkupCase cases[] = {
      {"ruby with a bar", "|漢字《かんじ》です", true,
       "<ruby>漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby>です"},
      {"ruby without a bar", "昔の人々《ひとびと》", true,
       "昔の<ruby>人々<rp>（</rp><rt>ひとびと</rt><rp>）</rp></ruby>"},
      {"emphasis dots", "《《強調》》する", true, "<span class=\"sesame\">強調</span>する"},
      {"upright digits and marks", "12月25日!?", true,
       "<span class=\"upright\">12</span>月<span class=\"upright\">25</span>日"
       "<span class=\"upright\">!?</span>"},
      {"bold", "a **b** c", false, "a <b>b</b> c"},
      {"bold around notation", "**|漢字《かんじ》と《《強》》12**だ", true,
       "<b><ruby>漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby>と<span class=\"sesame\">強</span>"
       "<span class=\"upright\">12</span></b>だ"},
      {"notation off keeps the marks as text", "|漢字《かんじ》と《《強》》12", false,
       "|漢字《かんじ》と《《強》》12"},
      {"an empty bold run", "****", false, "<b/>"},
  };
  for (const MarkupCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub =
        written(dir.path(), book_of("# 題\n# 章\n" + c.line + "\n", c.notation), test_options());
    EXPECT_EQ(epub.xml("EPUB/text/chapter-001.xhtml").inner_markup("//x:p"),
              std::vector<std::string>{c.markup});
  }
}

TEST(EpubContent, EmptyLinesKeepTheirRoomAndGuidanceLinesBreak) {
  TempDir dir;
  epub_writer::EpubOptions options = test_options();
  options.reading_guide = true;
  const Epub epub = written(dir.path(), book_of("# 題\n# 章\n---\n"), options);
  EXPECT_EQ(
      epub.xml("EPUB/text/chapter-001.xhtml").inner_markup("//x:p[@class='blank page-break']"),
      std::vector<std::string>{"<br/>"});
  const Xml title = epub.xml("EPUB/text/title.xhtml");
  EXPECT_EQ(title.inner_markup("//x:p[@class='guidance'][5]"),
            std::vector<std::string>{
                "①メニュー右上の＜Aa＞ボタンを押す<br/>②＜レイアウト＞＜連続スクロール＞をON"});
  EXPECT_EQ(title.inner_markup("//x:p[@class='guidance'][4]"), std::vector<std::string>{"<br/>"});
}

TEST(EpubContent, TextsWithMarkupCharactersReadBackAsWritten) {
  const std::string nasty = "<b>&amp;\"引用\"と'単'</b> ]]> &lt;";
  TempDir dir;
  const Epub epub = written(dir.path(),
                            book_of("# " + nasty + "\n### 副" + nasty + "\n# 章" + nasty +
                                        "\n## 節" + nasty + "\n" + nasty + "\n",
                                    true, true, "著" + nasty),
                            test_options());
  const Xml opf = epub.xml("EPUB/package.opf");
  EXPECT_EQ(opf.value("//dc:title"), nasty);
  EXPECT_EQ(opf.value("//dc:creator"), "著" + nasty);
  const Xml title = epub.xml("EPUB/text/title.xhtml");
  EXPECT_EQ(title.value("//x:title"), nasty);
  EXPECT_EQ(title.value("//x:h1"), "『" + nasty + "』");
  EXPECT_EQ(title.value("//x:p[@class='book-subtitle']"), "副" + nasty);
  const Xml chapter = epub.xml("EPUB/text/chapter-001.xhtml");
  EXPECT_EQ(chapter.value("//x:title"), "章" + nasty);
  EXPECT_EQ(chapter.values("/x:html/x:body/*"),
            (std::vector<std::string>{"章" + nasty, "節" + nasty, nasty}));
  const std::vector<std::string> labels = {nasty, "目次", "章" + nasty, "節" + nasty};
  EXPECT_EQ(epub.xml("EPUB/nav.xhtml").values("//x:nav[@epub:type='toc']//x:a"), labels);
  EXPECT_EQ(epub.xml("EPUB/toc.ncx").values("//ncx:navLabel/ncx:text"), labels);
  EXPECT_EQ(epub.xml("EPUB/text/contents.xhtml").values("//x:a"),
            (std::vector<std::string>{"章" + nasty, "節" + nasty}));
  EXPECT_EQ(epub.xml("EPUB/toc.ncx").value("//ncx:docAuthor/ncx:text"), "著" + nasty);
}

TEST(EpubContent, ContentsPageListsChaptersWithTheirSections) {
  TempDir dir;
  const Epub epub = written(dir.path(), book_of("# 題\n# 一\n## 節A\n## 節B\n# 二\n", true, true),
                            test_options());
  const Xml contents = epub.xml("EPUB/text/contents.xhtml");
  // Heading and list are one contents list for assistive technology.
  const std::string list = "/x:html/x:body/x:nav[@role='doc-toc']";
  EXPECT_EQ(contents.value(list + "/x:h1[@class='contents-heading']"), "目次");
  EXPECT_EQ(contents.values(list + "/x:ol/x:li/x:a/@href"),
            (std::vector<std::string>{"chapter-001.xhtml", "chapter-002.xhtml"}));
  EXPECT_EQ(
      contents.values(list + "/x:ol/x:li[1]/x:ol/x:li/x:a/@href"),
      (std::vector<std::string>{"chapter-001.xhtml#section-1", "chapter-001.xhtml#section-2"}));
  EXPECT_EQ(contents.count(list + "/x:ol/x:li[2]/x:ol"), 0u);
}

TEST(EpubContent, EveryDocumentIsJapaneseAndUsesTheCopiedStylesheet) {
  TempDir dir;
  const Epub epub =
      written(dir.path(), book_of("# 題\n前書き\n# 一\n本文\n", true, true), test_options());
  EXPECT_EQ(epub.part("EPUB/style/vertical_book.css"), test_support::read_bytes(kit_stylesheet()));
  for (const std::string& file : spine_files(epub)) {
    SCOPED_TRACE(file);
    const Xml doc = epub.xml(file);
    EXPECT_EQ(doc.value("/x:html/@xml:lang"), "ja");
    EXPECT_EQ(doc.values("//x:link[@rel='stylesheet']/@href"),
              std::vector<std::string>{"../style/vertical_book.css"});
  }
}

TEST(EpubContent, TheKitStylesheetSetsVerticalTextAndTheNotation) {
  const std::string css = test_support::read_bytes(kit_stylesheet());
  const char* expected[] = {
      "writing-mode: vertical-rl;",
      "-epub-writing-mode: vertical-rl;",
      "text-indent: 1em;",
      "text-emphasis: filled sesame;",
      "-epub-text-emphasis-style: filled sesame;",
      "text-combine-upright: all;",
      "-epub-text-combine: horizontal;",
      "break-before: page;",
      "font-family: \"游明朝\"",
      "max-inline-size: 100%;",
      "max-block-size: 100%;",
  };
  for (const char* declaration : expected) {
    EXPECT_NE(css.find(declaration), std::string::npos) << declaration;
  }
}

}  // namespace
