// What the stores ask of a book, read back from the package: the cover, the
// book information, the accessibility metadata, the colophon page, the EPUB 2
// guide, at most MAX_XHTML_FILES XHTML files, and no Kindle guidance in a book
// for every store.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "book_model/book_info.hpp"
#include "epub_reader.hpp"

using namespace epub_test;
using book_model::Block;
using book_model::BlockKind;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

book_model::Picture picture_of(const std::string& bytes, const std::string& name) {
  book_model::Picture picture;
  picture.path = name;
  picture.header = book_model::read_picture_header(bytes);
  picture.bytes = bytes;
  return picture;
}

// A book whose body shows the pictures of `manuscript`, read from `dir`.
book_model::Book book_with_pictures(const TempDir& dir, const std::string& manuscript) {
  book_model::ReadOptions reading;
  reading.notation = true;
  reading.images = true;
  reading.manuscript_folder = dir.path();
  return book_model::read_book(manuscript, reading);
}

// The href of the manifest item `id`, from the package folder.
std::string href_of(const Xml& opf, const std::string& id) {
  return opf.value("//opf:manifest/opf:item[@id='" + id + "']/@href");
}

// Each landmark or guide reference as "type|href".
std::vector<std::string> landmarks(const Epub& epub) {
  const Xml nav = epub.xml("EPUB/nav.xhtml");
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= nav.count("//x:nav[@epub:type='landmarks']//x:a"); ++i) {
    const std::string a = "(//x:nav[@epub:type='landmarks']//x:a)[" + std::to_string(i) + "]";
    out.push_back(nav.value(a + "/@epub:type") + "|" + nav.value(a + "/@href"));
  }
  return out;
}

std::vector<std::string> guide(const Epub& epub) {
  const Xml opf = epub.xml("EPUB/package.opf");
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= opf.count("//opf:guide/opf:reference"); ++i) {
    const std::string reference = "(//opf:guide/opf:reference)[" + std::to_string(i) + "]";
    out.push_back(opf.value(reference + "/@type") + "|" + opf.value(reference + "/@href"));
  }
  return out;
}

// How many parts hold exactly `bytes`.
std::size_t parts_holding(const Epub& epub, const std::string& bytes) {
  return static_cast<std::size_t>(
      std::count_if(epub.parts.begin(), epub.parts.end(),
                    [&](const auto& part) { return part.second == bytes; }));
}

TEST(EpubCover, StoredOnceShownFirstAndNamedForOldReaders) {
  struct Case {
    const char* name;
    bool shown_in_the_body;  // the body shows the same picture
    std::string bytes;
    const char* media_type;
  };
  const Case cases[] = {
      {"a JPEG cover of its own", false, test_support::jpeg_bytes(64, 96), "image/jpeg"},
      {"a PNG cover the body shows too", true, test_support::png_bytes(60, 90), "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "絵.png", test_support::png_bytes(60, 90));
    book_model::Book book =
        book_with_pictures(dir, "# 灯台の|坂道《さかみち》\n# 章\n![灯台](絵.png)\n");
    book.cover = picture_of(c.bytes, "表紙");
    const Epub epub = written(dir.path(), book, test_options());
    const Xml opf = epub.xml("EPUB/package.opf");

    const std::vector<std::string> cover_items =
        opf.values("//opf:item[@properties='cover-image']/@id");
    ASSERT_EQ(cover_items.size(), 1u);
    const std::string cover_id = cover_items.front();
    EXPECT_EQ(opf.value("//opf:item[@id='" + cover_id + "']/@media-type"), c.media_type);
    EXPECT_EQ(epub.part("EPUB/" + href_of(opf, cover_id)), c.bytes);
    EXPECT_EQ(parts_holding(epub, c.bytes), 1u);
    EXPECT_EQ(opf.count("//opf:item[starts-with(@href, 'images/')]"),
              c.shown_in_the_body ? 1u : 2u);
    // EPUB 2 readers and store thumbnails find it by this meta.
    EXPECT_EQ(opf.values("//opf:meta[@name='cover']/@content"), std::vector<std::string>{cover_id});

    const std::vector<std::string> spine = spine_files(epub);
    ASSERT_FALSE(spine.empty());
    EXPECT_EQ(spine.front(), "EPUB/text/cover.xhtml");
    const Xml page = epub.xml("EPUB/text/cover.xhtml");
    EXPECT_EQ(page.count("/x:html/x:body//x:img"), 1u);
    EXPECT_EQ(page.count("/x:html/x:body/*"), 1u);  // the picture alone
    EXPECT_EQ(page.value("//x:img/@src"), "../" + href_of(opf, cover_id));
    EXPECT_EQ(page.value("//x:img/@alt"), "灯台の坂道");
    EXPECT_EQ(page.value("//x:img/@epub:type"), "cover");
    EXPECT_EQ(page.value("//x:img/@role"), "doc-cover");
    EXPECT_EQ(page.value("/x:html/@xml:lang"), "ja");
    // Fitted to the page whatever the book's stylesheet says, in vertical writing.
    const std::string style = page.value("/x:html/x:head/x:style");
    EXPECT_NE(style.find("writing-mode: vertical-rl;"), std::string::npos);
    EXPECT_NE(style.find("max-height: 100%;"), std::string::npos);
    EXPECT_NE(style.find("max-width: 100%;"), std::string::npos);

    EXPECT_EQ(landmarks(epub).front(), "cover|text/cover.xhtml");
    EXPECT_EQ(guide(epub).front(), "cover|text/cover.xhtml");
    // Not an entry of the tables of contents: readers open the book on it.
    EXPECT_EQ(epub.xml("EPUB/nav.xhtml")
                  .count("//x:nav[@epub:type='toc']//x:a[contains(@href, 'cover')]"),
              0u);
  }
}

TEST(EpubCover, ABookWithoutACoverHasNoCoverPage) {
  TempDir dir;
  const Epub epub = written(dir.path(), book_of("# 題\n# 章\n本文\n"), test_options());
  const Xml opf = epub.xml("EPUB/package.opf");
  EXPECT_EQ(opf.count("//opf:item[@properties='cover-image']"), 0u);
  EXPECT_EQ(opf.count("//opf:meta[@name='cover']"), 0u);
  EXPECT_EQ(spine_files(epub).front(), "EPUB/text/title.xhtml");
  EXPECT_EQ(opf.count("//opf:guide/opf:reference[@type='cover']"), 0u);
}

// The book information in the package, one line each: what a reader of the
// metadata alone sees.
std::vector<std::string> book_information(const Xml& opf) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& label, const std::string& xpath) {
    for (const std::string& value : opf.values(xpath)) {
      out.push_back(label + "=" + value);
    }
  };
  add("publisher", "//opf:metadata/dc:publisher");
  add("date", "//opf:metadata/dc:date");
  add("description", "//opf:metadata/dc:description");
  for (const std::string& id : opf.values("//opf:meta[@property='belongs-to-collection']/@id")) {
    const std::string refines = "//opf:meta[@refines='#" + id + "']";
    out.push_back("collection=" + opf.value("//opf:meta[@id='" + id + "']") + "|" +
                  opf.value(refines + "[@property='collection-type']") + "|" +
                  opf.value(refines + "[@property='group-position']"));
  }
  add("edition", "//opf:meta[@property='schema:bookEdition']");
  return out;
}

TEST(EpubMetadata, EachPieceOfBookInformationAloneAndAllTogether) {
  struct Case {
    const char* name;
    std::function<void(book_model::BookInfo&)> set;
    std::vector<std::string> shown;
    bool isbn = false;
  };
  const auto publisher = [](book_model::BookInfo& info) { info.publisher = "灯台書房 & <港>"; };
  const auto date = [](book_model::BookInfo& info) { info.date = "2026-12-01"; };
  const auto isbn = [](book_model::BookInfo& info) { info.isbn = "978-4-06-519981-7"; };
  const auto description = [](book_model::BookInfo& info) {
    info.description = "港町の坂道で、\n祖母と灯台の物語。";
  };
  const auto series = [](book_model::BookInfo& info) { info.series = "港町シリーズ"; };
  const auto volume = [&](book_model::BookInfo& info) {
    series(info);
    info.volume = 3;
  };
  const auto edition = [](book_model::BookInfo& info) { info.edition = "第2版"; };
  const Case cases[] = {
      {"nothing given", [](book_model::BookInfo&) {}, {}},
      {"publisher", publisher, {"publisher=灯台書房 & <港>"}},
      {"date of publication", date, {"date=2026-12-01"}},
      {"ISBN", isbn, {}, true},
      {"description", description, {"description=港町の坂道で、\n祖母と灯台の物語。"}},
      {"series without a volume", series, {"collection=港町シリーズ|series|"}},
      {"series and volume", volume, {"collection=港町シリーズ|series|3"}},
      {"edition", edition, {"edition=第2版"}},
      {"all together",
       [&](book_model::BookInfo& info) {
         for (const auto& set : std::vector<std::function<void(book_model::BookInfo&)>>{
                  publisher, date, isbn, description, volume, edition}) {
           set(info);
         }
       },
       {"publisher=灯台書房 & <港>", "date=2026-12-01",
        "description=港町の坂道で、\n祖母と灯台の物語。", "collection=港町シリーズ|series|3",
        "edition=第2版"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book_model::Book book = book_of("# 灯台\n# 章\n本文\n", true, false, "山田 花子");
    c.set(book.info);
    book.info = book_model::checked_book_info(book.info);
    TempDir dir;
    const Epub epub = written(dir.path(), book, test_options());
    const Xml opf = epub.xml("EPUB/package.opf");
    EXPECT_EQ(book_information(opf), c.shown);

    // The ISBN, when given, is the identifier the package and the NCX name.
    const std::string unique = opf.value("/opf:package/@unique-identifier");
    const std::string identifier = opf.value("//dc:identifier[@id='" + unique + "']");
    EXPECT_EQ(opf.count("//dc:identifier"), 1u);
    if (c.isbn) {
      EXPECT_EQ(identifier, "urn:isbn:9784065199817");
    } else {
      EXPECT_TRUE(identifier.starts_with("urn:uuid:")) << identifier;
    }
    EXPECT_EQ(epub.xml("EPUB/toc.ncx").value("//ncx:meta[@name='dtb:uid']/@content"), identifier);
    // What was there stays.
    EXPECT_EQ(opf.values("//opf:meta[@property='dcterms:modified']"),
              std::vector<std::string>{TEST_TIME_TEXT});
    EXPECT_EQ(opf.value("//dc:title"), "灯台");
    EXPECT_EQ(opf.value("//dc:creator"), "山田 花子");
  }
}

struct AccessibilityCase {
  const char* name;
  std::string manuscript;
  bool cover;
  std::vector<std::string> modes;
  std::vector<std::string> sufficient;
  std::vector<std::string> features;
  std::string summary_says;
};

TEST(EpubAccessibility, MetadataSaysWhatTheBookHolds) {
  const std::vector<std::string> navigation = {"structuralNavigation", "tableOfContents",
                                               "readingOrder"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> features = navigation;
    features.insert(features.end(), more.begin(), more.end());
    return features;
  };
  const AccessibilityCase cases[] = {
      {"text alone", "# 題\n# 章\n本文\n", false, {"textual"}, {"textual"}, navigation, "縦書き"},
      {"ruby",
       "# 題\n# 章\n|漢字《かんじ》\n",
       false,
       {"textual"},
       {"textual"},
       with({"rubyAnnotations"}),
       "ルビ"},
      {"ruby in the title only",
       "# |題《だい》\n",
       false,
       {"textual"},
       {"textual"},
       with({"rubyAnnotations"}),
       "ルビ"},
      {"described pictures",
       "# 題\n# 章\n![灯台](絵.png)\n![灯台](絵.png)\n",
       false,
       {"textual", "visual"},
       {"textual", "textual,visual"},
       with({"alternativeText"}),
       "代替テキストがあります"},
      {"a picture without a description",
       "# 題\n# 章\n![灯台](絵.png)\n![](絵.png)\n",
       false,
       {"textual", "visual"},
       {"textual,visual"},
       navigation,
       "説明のない挿絵"},
      {"a cover, its text the title",
       "# 題\n# 章\n本文\n",
       true,
       {"textual", "visual"},
       {"textual", "textual,visual"},
       with({"alternativeText"}),
       "書名"},
  };
  for (const AccessibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "絵.png", test_support::png_bytes(20, 20));
    book_model::Book book = book_with_pictures(dir, c.manuscript);
    if (c.cover) {
      book.cover = picture_of(test_support::jpeg_bytes(64, 96), "表紙");
    }
    const Epub epub = written(dir.path(), book, test_options());
    const Xml opf = epub.xml("EPUB/package.opf");
    const auto meta = [&](const std::string& property) {
      return opf.values("//opf:metadata/opf:meta[@property='schema:" + property + "']");
    };
    EXPECT_EQ(meta("accessMode"), c.modes);
    EXPECT_EQ(meta("accessModeSufficient"), c.sufficient);
    EXPECT_EQ(meta("accessibilityFeature"), c.features);
    EXPECT_EQ(meta("accessibilityHazard"), std::vector<std::string>{"none"});
    const std::vector<std::string> summary = meta("accessibilitySummary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_NE(summary.front().find(c.summary_says), std::string::npos) << summary.front();
    // Conformance is not claimed: nothing here checks the author's stylesheet.
    EXPECT_EQ(opf.count("//opf:meta[@property='dcterms:conformsTo']"), 0u);
    // The contents list is one for assistive technology, and a picture
    // without a description is marked as saying nothing rather than left unnamed.
    EXPECT_EQ(epub.xml("EPUB/nav.xhtml").count("//x:nav[@epub:type='toc'][@role='doc-toc']"), 1u);
    for (const std::string& file : spine_files(epub)) {
      EXPECT_EQ(epub.xml(file).count("//x:img[not(@alt)]"), 0u) << file;
    }
  }
}

// The lines of the colophon page of `epub`, in order.
std::vector<std::string> colophon_lines(const Epub& epub) {
  return epub.xml("EPUB/text/colophon.xhtml")
      .values("/x:html/x:body/x:section[@epub:type='colophon'][@role='doc-colophon']/x:p");
}

TEST(EpubColophon, ALastPageWithTheBookInformationGiven) {
  book_model::Book book =
      book_of("# 灯台の|坂道《さかみち》\n### 上巻\n# 章\n本文\n", true, true, "山田 花子");
  book.info.publisher = "灯台書房";
  book.info.date = "2026-12-01";
  book.info.edition = "初版";
  book.info.isbn = "9784065199817";
  book.colophon_page = true;
  TempDir dir;
  const Epub epub = written(dir.path(), book, test_options());
  EXPECT_EQ(spine_files(epub).back(), "EPUB/text/colophon.xhtml");
  EXPECT_EQ(
      colophon_lines(epub),
      (std::vector<std::string>{"灯台の坂道（さかみち）", "上巻", "2026年12月1日　初版発行",
                                "著者　山田 花子", "発行所　灯台書房", "ISBN 9784065199817"}));
  const Xml page = epub.xml("EPUB/text/colophon.xhtml");
  EXPECT_EQ(page.values("//x:p/@class"), std::vector<std::string>(6, "colophon"));
  EXPECT_EQ(page.count("//x:ruby"), 1u);  // the title as the title page sets it
  EXPECT_EQ(page.value("//x:title"), "奥付");
  EXPECT_EQ(landmarks(epub).back(), "colophon|text/colophon.xhtml");
  EXPECT_EQ(guide(epub).back(), "colophon|text/colophon.xhtml");
  const Xml nav = epub.xml("EPUB/nav.xhtml");
  EXPECT_EQ(nav.value("(//x:nav[@epub:type='toc']/x:ol/x:li)[last()]/x:a/@href"),
            "text/colophon.xhtml");
  EXPECT_EQ(epub.xml("EPUB/toc.ncx").value("(//ncx:navMap/ncx:navPoint)[last()]/ncx:content/@src"),
            "text/colophon.xhtml");
  // Its lines are set by the converter's own stylesheet.
  EXPECT_EQ(page.values("//x:link[@rel='stylesheet']/@href"),
            (std::vector<std::string>{"../style/typesetting.css", "../style/vertical_book.css"}));
  // Not asked for, not written.
  book.colophon_page = false;
  TempDir other;
  const Epub without = written(other.path(), book, test_options());
  for (const std::string& file : spine_files(without)) {
    EXPECT_EQ(file.find("colophon"), std::string::npos) << file;
  }
}

// The series and volume, and the ISBN as the author wrote it; the numbers of
// the date and the volume upright in the line, as in the Word document. The
// package's identifier keeps the 13 digits.
TEST(EpubColophon, TheSeriesTheIsbnAsWrittenAndUprightNumbers) {
  book_model::Book book = book_of("# 灯台の坂道\n# 章\n本文\n", false);
  book_model::BookInfo given;
  given.series = "灯台シリーズ";
  given.volume = 3;
  given.date = "2026-12-01";
  given.isbn = "978-4-06-519981-7";
  book.info = book_model::checked_book_info(given);
  book.colophon_page = true;
  TempDir dir;
  const Epub epub = written(dir.path(), book, test_options());
  EXPECT_EQ(colophon_lines(epub),
            (std::vector<std::string>{"灯台の坂道", "シリーズ　灯台シリーズ　第3巻",
                                      "2026年12月1日発行", "ISBN 978-4-06-519981-7"}));
  const Xml page = epub.xml("EPUB/text/colophon.xhtml");
  EXPECT_EQ(page.values("//x:p[@class='colophon']//x:span[contains(@class, 'upright')]"),
            (std::vector<std::string>{"3", "2026", "12", "1"}));
  const Xml opf = epub.xml("EPUB/package.opf");
  EXPECT_EQ(
      opf.value("//dc:identifier[@id='" + opf.value("/opf:package/@unique-identifier") + "']"),
      "urn:isbn:9784065199817");
}

TEST(EpubGuide, CoverTitlePageContentsAndTheStartOfTheText) {
  struct Case {
    const char* name;
    std::string manuscript;
    bool contents;
    bool cover_and_colophon;
    std::vector<std::string> references;
  };
  const Case cases[] = {
      {"a title only: the navigation document is the contents, the title page the text",
       "# 題\n",
       false,
       false,
       {"title-page|text/title.xhtml", "toc|nav.xhtml", "text|text/title.xhtml"}},
      {"text before the first chapter",
       "# 題\n前書き\n# 章\n",
       false,
       false,
       {"title-page|text/title.xhtml", "toc|nav.xhtml", "text|text/opening.xhtml"}},
      {"everything",
       "# 題\n# 章\n本文\n",
       true,
       true,
       {"cover|text/cover.xhtml", "title-page|text/title.xhtml", "toc|text/contents.xhtml",
        "text|text/chapter-001.xhtml", "colophon|text/colophon.xhtml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    book_model::Book book = book_of(c.manuscript, true, c.contents);
    if (c.cover_and_colophon) {
      book.cover = picture_of(test_support::png_bytes(60, 90), "表紙");
      book.colophon_page = true;
    }
    TempDir dir;
    const Epub epub = written(dir.path(), book, test_options());
    EXPECT_EQ(guide(epub), c.references);
    // Every reference names a file of the package.
    for (const std::string& reference : c.references) {
      epub.part("EPUB/" + reference.substr(reference.find('|') + 1));
    }
  }
}

TEST(EpubFrontMatter, TheKindleGuidanceOnlyWhenAskedFor) {
  const std::string manuscript = "# 題\n### 副題\n# 章\n本文\n";
  for (const bool reading_guide : {false, true}) {
    SCOPED_TRACE(reading_guide);
    epub_writer::EpubOptions options = test_options();
    options.reading_guide = reading_guide;
    TempDir dir;
    const Epub epub = written(dir.path(), book_of(manuscript, true, false, "著者"), options);
    std::size_t parts_with_guidance = 0;
    for (const auto& [name, content] : epub.parts) {
      parts_with_guidance += content.find("連続スクロール") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(parts_with_guidance, reading_guide ? 1u : 0u);
    const Xml title = epub.xml("EPUB/text/title.xhtml");
    EXPECT_EQ(title.value("//x:h1[@class='book-title']"), "『題』");
    EXPECT_EQ(title.value("//x:p[@class='book-subtitle']"), "副題");
    EXPECT_EQ(title.value("//x:p[@class='book-author']"), "著者");
  }
}

// A serial of `chapters` chapters; every tenth has a section, and the
// manuscript reader's blocks get a recto break before chapter 5.
book_model::Book serial(std::size_t chapters) {
  std::string manuscript = "# 連載\n";
  for (std::size_t i = 1; i <= chapters; ++i) {
    manuscript += "# 第" + std::to_string(i) + "話\n本文" + std::to_string(i) + "。\n";
    if (i % 10 == 0) {
      manuscript += "## 節" + std::to_string(i) + "\n続き。\n";
    }
  }
  book_model::Book book = book_of(manuscript, false);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < book.blocks.size(); ++i) {
    if (book.blocks[i].kind == BlockKind::chapter && ++seen == 5) {
      // Never two breaks in a row: a break there already becomes a recto break.
      if (book.blocks[i - 1].kind == BlockKind::page_break) {
        book.blocks[i - 1].page_break = book_model::PageBreak::recto;
      } else {
        Block recto = book_model::make_block(BlockKind::page_break);
        recto.page_break = book_model::PageBreak::recto;
        book.blocks.insert(book.blocks.begin() + static_cast<std::ptrdiff_t>(i), recto);
      }
      break;
    }
  }
  return book;
}

struct GroupingCase {
  const char* name;
  std::size_t chapters;
  bool extras;  // cover, contents page and colophon
  bool grouped;
};

TEST(EpubGrouping, NoMoreXhtmlFilesThanKindleTakesAndEveryChapterListed) {
  const GroupingCase cases[] = {
      {"297 chapters: 299 files with the title page and navigation", 297, false, false},
      {"298 chapters: one too many, grouped", 298, false, true},
      {"a 700-chapter serial with cover, contents and colophon", 700, true, true},
  };
  for (const GroupingCase& c : cases) {
    SCOPED_TRACE(c.name);
    book_model::Book book = serial(c.chapters);
    book.table_of_contents = c.extras;
    if (c.extras) {
      book.cover = picture_of(test_support::png_bytes(60, 90), "表紙");
      book.colophon_page = true;
    }
    TempDir dir;
    const epub_writer::EpubBook made = epub_writer::make_epub(book, test_options());
    EXPECT_EQ(made.chapters, c.chapters);
    write_bytes(dir / "serial.epub", made.bytes);
    keep_for_epubcheck(dir / "serial.epub");
    const Epub epub = read_epub(dir / "serial.epub");

    std::size_t xhtml_files = 0;
    for (const auto& [name, content] : epub.parts) {
      xhtml_files += name.ends_with(".xhtml") ? 1 : 0;
    }
    EXPECT_LE(xhtml_files, epub_writer::MAX_XHTML_FILES);
    const std::vector<std::string> spine = spine_files(epub);
    EXPECT_EQ(spine.size() + 1, xhtml_files);  // the navigation document besides
    EXPECT_EQ(spine.size() < c.chapters + 1, c.grouped);

    // Both tables list every chapter in order, and each entry reaches its
    // heading: a chapter grouped after another by its id.
    const Xml nav = epub.xml("EPUB/nav.xhtml");
    const std::string chapters_in_nav =
        "//x:nav[@epub:type='toc']/x:ol/x:li[starts-with(x:a, '第')]";
    const std::vector<std::string> labels = nav.values(chapters_in_nav + "/x:a");
    ASSERT_EQ(labels.size(), c.chapters);
    const std::vector<std::string> hrefs = nav.values(chapters_in_nav + "/x:a/@href");
    const Xml ncx = epub.xml("EPUB/toc.ncx");
    const std::vector<std::string> ncx_hrefs = ncx.values(
        "//ncx:navMap/ncx:navPoint[starts-with(ncx:navLabel/ncx:text, '第')]/ncx:content/@src");
    EXPECT_EQ(ncx_hrefs, hrefs);
    std::map<std::string, Xml> documents;
    std::set<std::string> files_with_chapters;
    for (std::size_t i = 0; i < c.chapters; ++i) {
      SCOPED_TRACE(hrefs[i]);
      EXPECT_EQ(labels[i], "第" + std::to_string(i + 1) + "話");
      const std::string file = "EPUB/" + hrefs[i].substr(0, hrefs[i].find('#'));
      ASSERT_NE(std::find(spine.begin(), spine.end(), file), spine.end());
      files_with_chapters.insert(file);
      auto found = documents.find(file);
      if (found == documents.end()) {
        found = documents.emplace(file, epub.xml(file)).first;
      }
      const Xml& doc = found->second;
      const std::string fragment =
          hrefs[i].find('#') == std::string::npos ? "" : hrefs[i].substr(hrefs[i].find('#') + 1);
      const std::string heading =
          fragment.empty() ? "/x:html/x:body/*[1]" : "//*[@id='" + fragment + "']";
      EXPECT_EQ(doc.value(heading), labels[i]);
      EXPECT_EQ(doc.names(heading), std::vector<std::string>{"h1"});
      if (!fragment.empty()) {
        // It starts a page, as its own file would have; chapter 5 a recto.
        EXPECT_EQ(doc.value(heading + "/@class"),
                  i + 1 == 5 ? "chapter recto-break" : "chapter page-break");
      }
    }
    EXPECT_EQ(files_with_chapters.size() < c.chapters, c.grouped);
    // Sections keep their places in the grouped files.
    const std::vector<std::string> section_hrefs =
        nav.values("//x:nav[@epub:type='toc']/x:ol/x:li/x:ol/x:li/x:a/@href");
    EXPECT_EQ(section_hrefs.size(), c.chapters / 10);
    for (const std::string& href : section_hrefs) {
      const std::string file = "EPUB/" + href.substr(0, href.find('#'));
      EXPECT_EQ(epub.xml(file).names("//*[@id='" + href.substr(href.find('#') + 1) + "']"),
                std::vector<std::string>{"h2"})
          << href;
    }
    if (c.extras) {
      EXPECT_EQ(spine.front(), "EPUB/text/cover.xhtml");
      EXPECT_EQ(spine.back(), "EPUB/text/colophon.xhtml");
      // The contents page points where the navigation does.
      std::vector<std::string> from_text_folder;
      for (const std::string& href : hrefs) {
        from_text_folder.push_back(href.substr(std::string("text/").size()));
      }
      EXPECT_EQ(epub.xml("EPUB/text/contents.xhtml")
                    .values("//x:nav[@role='doc-toc']/x:ol/x:li/x:a/@href"),
                from_text_folder);
    }
  }
}

}  // namespace
