// The package read back: the mimetype entry, the container, the manifest and
// spine against the files, the metadata and both tables of contents.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "epub_reader.hpp"

using namespace epub_test;
using test_support::TempDir;

namespace {

const std::string SAMPLE =
    test_support::read_bytes(fs::path(VDOCX_SOURCE_DIR) / "examples" / "sample" / "book.md");

TEST(EpubPackage, MimetypeComesFirstStoredWithoutExtraFields) {
  TempDir dir;
  const Epub epub = written(dir.path(), book_of("# 題\n"), test_options());
  ASSERT_FALSE(epub.headers.empty());
  const test_support::LocalHeader& first = epub.headers.front();
  EXPECT_EQ(first.name, "mimetype");
  EXPECT_EQ(first.method, 0u);
  EXPECT_EQ(first.extra_length, 0u);
  EXPECT_EQ(first.stored, "application/epub+zip");
  EXPECT_EQ(epub.bytes.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_EQ(epub.headers.size(), epub.parts.size());
}

TEST(EpubPackage, ContainerPointsToThePackageDocument) {
  TempDir dir;
  const Epub epub = written(dir.path(), book_of("# 題\n"), test_options());
  const Xml container = epub.xml("META-INF/container.xml");
  EXPECT_EQ(container.values("/c:container/c:rootfiles/c:rootfile/@full-path"),
            std::vector<std::string>{"EPUB/package.opf"});
  EXPECT_EQ(container.value("//c:rootfile/@media-type"), "application/oebps-package+xml");
}

struct SpineCase {
  const char* name;
  std::string manuscript;
  bool table_of_contents;
  std::vector<std::string> spine;  // inside EPUB/text/
};

TEST(EpubPackage, ManifestAndSpineAgreeWithTheFiles) {
  const SpineCase cases[] = {
      {"title only", "# 題\n", false, {"title.xhtml"}},
      {"title only with contents", "# 題\n", true, {"title.xhtml", "contents.xhtml"}},
      {"sample", SAMPLE, false, {"title.xhtml", "chapter-001.xhtml", "chapter-002.xhtml"}},
      {"text before the first chapter",
       "# 題\n前書き\n# 一\n本文\n",
       true,
       {"title.xhtml", "contents.xhtml", "opening.xhtml", "chapter-001.xhtml"}},
      {"a separator before the first chapter",
       "# 題\n---\n# 一\n",
       false,
       {"title.xhtml", "opening.xhtml", "chapter-001.xhtml"}},
      {"chapters only",
       "# 題\n# 一\n# 二\n",
       false,
       {"title.xhtml", "chapter-001.xhtml", "chapter-002.xhtml"}},
      {"text without chapters", "# 題\n### 副題\n本文\n", false, {"title.xhtml", "opening.xhtml"}},
  };
  for (const SpineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub =
        written(dir.path(), book_of(c.manuscript, true, c.table_of_contents), test_options());
    const Xml opf = epub.xml("EPUB/package.opf");

    std::vector<std::string> expected_spine;
    for (const std::string& file : c.spine) {
      expected_spine.push_back("EPUB/text/" + file);
    }
    EXPECT_EQ(spine_files(epub), expected_spine);

    // Every file but the mimetype and the container is in the manifest, once.
    std::multiset<std::string> manifest;
    for (const std::string& href : opf.values("//opf:manifest/opf:item/@href")) {
      manifest.insert("EPUB/" + href);
    }
    std::multiset<std::string> files;
    for (const auto& [name, content] : epub.parts) {
      if (name != "mimetype" && name != "META-INF/container.xml" && name != "EPUB/package.opf") {
        files.insert(name);
      }
    }
    EXPECT_EQ(manifest, files);
    // Ids are unique in the whole package document, metadata included.
    const std::vector<std::string> ids = opf.values("//@id");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(opf.value("//opf:item[@properties='nav']/@href"), "nav.xhtml");
    EXPECT_EQ(opf.value("//opf:item[@href='toc.ncx']/@media-type"), "application/x-dtbncx+xml");
    EXPECT_EQ(opf.value("//opf:item[@href='style/vertical_book.css']/@media-type"), "text/css");
    EXPECT_EQ(opf.count("//opf:item[starts-with(@href, 'text/')]"
                        "[@media-type='application/xhtml+xml']"),
              c.spine.size());
  }
}

struct MetadataCase {
  const char* name;
  std::optional<std::string> author;
  std::vector<std::string> creators;
};

TEST(EpubPackage, MetadataNamesTheBookForVerticalRightToLeftReading) {
  const MetadataCase cases[] = {
      {"no author", std::nullopt, {}},
      {"blank author", "　 ", {}},
      {"author", " 山田 花子\u3000", {"山田 花子"}},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub = written(dir.path(), book_of(SAMPLE, true, false, c.author), test_options());
    const Xml opf = epub.xml("EPUB/package.opf");
    EXPECT_EQ(opf.value("/opf:package/@version"), "3.0");
    const std::string id_attribute = opf.value("/opf:package/@unique-identifier");
    const std::string identifier = opf.value("//dc:identifier[@id='" + id_attribute + "']");
    EXPECT_TRUE(std::regex_match(
        identifier, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                               "[0-9a-f]{12}")))
        << identifier;
    EXPECT_EQ(opf.values("//opf:metadata/dc:title"), std::vector<std::string>{"灯台の見える坂道"});
    EXPECT_EQ(opf.values("//opf:metadata/dc:creator"), c.creators);
    EXPECT_EQ(opf.values("//opf:metadata/dc:language"), std::vector<std::string>{"ja"});
    EXPECT_EQ(opf.values("//opf:meta[@property='dcterms:modified']"),
              std::vector<std::string>{TEST_TIME_TEXT});
    EXPECT_EQ(opf.values("//opf:meta[@name='primary-writing-mode']/@content"),
              std::vector<std::string>{"vertical-rl"});
    EXPECT_EQ(opf.value("//opf:spine/@page-progression-direction"), "rtl");
    EXPECT_EQ(opf.value("//opf:spine/@toc"), "ncx");
    // Older readers match the NCX to the package by this identifier.
    const Xml ncx = epub.xml("EPUB/toc.ncx");
    EXPECT_EQ(ncx.value("//ncx:head/ncx:meta[@name='dtb:uid']/@content"), identifier);
    EXPECT_EQ(ncx.value("//ncx:docTitle/ncx:text"), "灯台の見える坂道");
    EXPECT_EQ(ncx.values("//ncx:docAuthor/ncx:text"), c.creators);
  }
}

TEST(EpubPackage, IdentifierFollowsTitleAndAuthorOnly) {
  const auto identifier = [](const std::string& manuscript, std::optional<std::string> author) {
    TempDir dir;
    const Epub epub = written(dir.path(), book_of(manuscript, true, false, author), test_options());
    return epub.xml("EPUB/package.opf").value("//dc:identifier");
  };
  const std::string base = identifier("# 題\n本文\n", "著者");
  EXPECT_EQ(identifier("# 題\n別の本文\n# 章\n", "著者"), base);
  EXPECT_NE(identifier("# 別題\n本文\n", "著者"), base);
  EXPECT_NE(identifier("# 題\n本文\n", "別の著者"), base);
  EXPECT_NE(identifier("# 題\n本文\n", std::nullopt), base);
}

// Each entry as "level|label|href".
std::vector<std::string> nav_entries(const Xml& nav) {
  std::vector<std::string> out;
  const std::size_t count = nav.count("//x:nav[@epub:type='toc']//x:li");
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string li = "(//x:nav[@epub:type='toc']//x:li)[" + std::to_string(i) + "]";
    out.push_back(std::to_string(nav.count(li + "/ancestor::x:ol")) + "|" + nav.value(li + "/x:a") +
                  "|" + nav.value(li + "/x:a/@href"));
  }
  return out;
}

std::vector<std::string> ncx_entries(const Xml& ncx) {
  std::vector<std::string> out;
  const std::size_t count = ncx.count("//ncx:navPoint");
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string point = "(//ncx:navPoint)[" + std::to_string(i) + "]";
    EXPECT_EQ(ncx.value(point + "/@playOrder"), std::to_string(i));
    out.push_back(std::to_string(ncx.count(point + "/ancestor-or-self::ncx:navPoint")) + "|" +
                  ncx.value(point + "/ncx:navLabel/ncx:text") + "|" +
                  ncx.value(point + "/ncx:content/@src"));
  }
  return out;
}

struct NavigationCase {
  const char* name;
  std::string manuscript;
  bool table_of_contents;
  std::vector<std::string> entries;    // level|label|href
  std::vector<std::string> landmarks;  // type|href
};

TEST(EpubNavigation, ChaptersAndTheirSectionsOnTwoLevelsInBothTables) {
  const NavigationCase cases[] = {
      {"sample",
       SAMPLE,
       false,
       {"1|灯台の見える坂道|text/title.xhtml", "1|第一章　春の便り|text/chapter-001.xhtml",
        "2|坂の上の家|text/chapter-001.xhtml#section-1", "1|第二章　夏の灯|text/chapter-002.xhtml",
        "2|島からの返事|text/chapter-002.xhtml#section-2"},
       {"titlepage|text/title.xhtml", "bodymatter|text/chapter-001.xhtml"}},
      {"sample with a contents page",
       SAMPLE,
       true,
       {"1|灯台の見える坂道|text/title.xhtml", "1|目次|text/contents.xhtml",
        "1|第一章　春の便り|text/chapter-001.xhtml",
        "2|坂の上の家|text/chapter-001.xhtml#section-1", "1|第二章　夏の灯|text/chapter-002.xhtml",
        "2|島からの返事|text/chapter-002.xhtml#section-2"},
       {"titlepage|text/title.xhtml", "toc|text/contents.xhtml",
        "bodymatter|text/chapter-001.xhtml"}},
      {"a section before the first chapter, sub-headings left out",
       "# 題\n前書き\n## 序\n### 小見出し\n# **章**\n## \n## 節\n",
       false,
       {"1|題|text/title.xhtml", "1|序|text/opening.xhtml#section-1", "1|章|text/chapter-001.xhtml",
        "2|節|text/chapter-001.xhtml#section-2"},
       {"titlepage|text/title.xhtml", "bodymatter|text/opening.xhtml"}},
      {"headings a reader sees nothing of",
       "# 『題』\n# ****\n## **  **\n",
       false,
       {"1|『題』|text/title.xhtml", "1|（無題）|text/chapter-001.xhtml",
        "2|（無題）|text/chapter-001.xhtml#section-1"},
       {"titlepage|text/title.xhtml", "bodymatter|text/chapter-001.xhtml"}},
      {"title only", "# 題\n", false, {"1|題|text/title.xhtml"}, {"titlepage|text/title.xhtml"}},
  };
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub =
        written(dir.path(), book_of(c.manuscript, true, c.table_of_contents), test_options());
    const Xml nav = epub.xml("EPUB/nav.xhtml");
    EXPECT_EQ(nav_entries(nav), c.entries);
    std::vector<std::string> landmarks;
    for (std::size_t i = 1; i <= nav.count("//x:nav[@epub:type='landmarks']//x:a"); ++i) {
      const std::string a = "(//x:nav[@epub:type='landmarks']//x:a)[" + std::to_string(i) + "]";
      landmarks.push_back(nav.value(a + "/@epub:type") + "|" + nav.value(a + "/@href"));
    }
    EXPECT_EQ(landmarks, c.landmarks);
    EXPECT_EQ(ncx_entries(epub.xml("EPUB/toc.ncx")), c.entries);

    // Every link reaches a document of the spine, and an element there.
    const std::vector<std::string> spine = spine_files(epub);
    for (const std::string& entry : c.entries) {
      const std::string href = entry.substr(entry.rfind('|') + 1);
      const std::string file = "EPUB/" + href.substr(0, href.find('#'));
      EXPECT_NE(std::find(spine.begin(), spine.end(), file), spine.end()) << href;
      if (href.find('#') != std::string::npos) {
        const std::string id = href.substr(href.find('#') + 1);
        EXPECT_EQ(epub.xml(file).count("//*[@id='" + id + "']"), 1u) << href;
      }
    }
  }
}

}  // namespace
