// What lets a reader's device navigate the book: a table of contents of links
// to bookmarked headings inside a TOC field, and the book's own metadata.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "convert_to_vertical_docx/conversion.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using foundation::Failure;
using namespace test_support;

namespace {

const std::string BOOK =
    "# 本\n"
    "前書き。\n"
    "# 第一章\n"
    "## |一《いち》の節\n"
    "本文。\n"
    "### 小見出し\n"
    "## 第2節\n"
    "# 第二章\n";

// An XPath over one part, with the WordprocessingML and core-properties
// prefixes bound; each result's string value.
class Part {
 public:
  explicit Part(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part", nullptr,
                           XML_PARSE_NONET),
             xmlFreeDoc) {
    EXPECT_NE(doc_, nullptr);
  }
  std::vector<std::string> values(const std::string& expression) const {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
    xmlXPathRegisterNs(context.get(), BAD_CAST "w",
                       BAD_CAST "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    xmlXPathRegisterNs(context.get(), BAD_CAST "dc", BAD_CAST "http://purl.org/dc/elements/1.1/");
    xmlXPathRegisterNs(context.get(), BAD_CAST "dcterms", BAD_CAST "http://purl.org/dc/terms/");
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST expression.c_str(), context.get()), xmlXPathFreeObject);
    std::vector<std::string> out;
    if (result && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlXPathCastNodeToString(result->nodesetval->nodeTab[i]);
        out.emplace_back(reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
    }
    return out;
  }

 private:
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

class Navigation : public testing::Test {
 protected:
  TempDir temp;
  fs::path md = temp / "book.md";
  fs::path output = temp / "book.docx";

  void convert(const std::string& text, ConversionOptions options,
               const fs::path& template_path = kit_template()) {
    write_bytes(md, text);
    // 2026-12-01T09:30:00Z: the book's time is the manuscript's.
    fs::last_write_time(md, std::chrono::file_clock::from_sys(
                                std::chrono::sys_seconds{std::chrono::seconds{1796117400}}));
    convert_book_to_docx(template_path, md, output, options);
    expect_valid_docx(output);
  }
};

TEST_F(Navigation, ContentsListChaptersAndSectionsAsLinksToTheirHeadingsInATocField) {
  ConversionOptions options;
  options.table_of_contents = true;
  options.notation = true;
  convert(BOOK, options);
  const Part document(read_part(output, "word/document.xml"));
  const std::string styles_xml = read_part(output, "word/styles.xml");
  const auto style = [&](const std::string& name) {
    return Part(styles_xml).values("//w:style[w:name/@w:val='" + name + "']/@w:styleId").at(0);
  };
  const std::string body = "/w:document/w:body/w:p";

  // The heading of the page is hidden from the contents; the page stands alone.
  const std::string heading = body + "[w:pPr/w:pStyle/@w:val='" + style("非表示見出し４") + "'][3]";
  EXPECT_EQ(document.values(heading), std::vector<std::string>{"目次"});
  EXPECT_EQ(document.values(heading + "/preceding-sibling::w:p[1]//w:br/@w:type"),
            std::vector<std::string>{"page"});

  const std::string entries = body + "[w:pPr/w:pStyle/@w:val='" + style("toc 1") +
                              "' or w:pPr/w:pStyle/@w:val='" + style("toc 2") + "']";
  // A link holds its heading's text alone, never a reading, which readers
  // that flatten the contents would read into the entry.
  EXPECT_EQ(document.values(entries + "/w:hyperlink"),
            (std::vector<std::string>{"第一章", "一の節", "第2節", "第二章"}));
  EXPECT_EQ(
      document.values(entries + "/w:pPr/w:pStyle/@w:val"),
      (std::vector<std::string>{style("toc 1"), style("toc 2"), style("toc 2"), style("toc 1")}));
  EXPECT_TRUE(document.values(entries + "//w:rt").empty());
  EXPECT_EQ(document.values(body + "//w:rt"), std::vector<std::string>{"いち"});
  EXPECT_EQ(document.values(entries + "[last()]/following-sibling::w:p[1]//w:br/@w:type"),
            std::vector<std::string>{"page"});

  // The field: begun in the first entry, ended in the last.
  EXPECT_EQ(document.values(entries + "[1]/w:r/w:fldChar/@w:fldCharType"),
            (std::vector<std::string>{"begin", "separate"}));
  EXPECT_EQ(document.values(entries + "[1]/w:r/w:instrText"),
            std::vector<std::string>{" TOC \\o \"1-2\" \\h \\z \\u "});
  EXPECT_EQ(document.values(entries + "[last()]/w:r/w:fldChar/@w:fldCharType"),
            std::vector<std::string>{"end"});

  // Each link's bookmark stands on its heading, one bookmark per heading.
  const std::vector<std::string> anchors = document.values(entries + "/w:hyperlink/@w:anchor");
  const std::vector<std::string> headings = {style("Velnor Chapter"), style("Velnor Section"),
                                             style("Velnor Section"), style("Velnor Chapter")};
  ASSERT_EQ(anchors.size(), 4u);
  EXPECT_EQ(document.values("//w:bookmarkStart/@w:name"), anchors);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    SCOPED_TRACE(anchors[i]);
    EXPECT_EQ(
        document.values("//w:bookmarkStart[@w:name='" + anchors[i] + "']/../w:pPr/w:pStyle/@w:val"),
        std::vector<std::string>{headings[i]});
  }
  const std::vector<std::string> ids = document.values("//w:bookmarkStart/@w:id");
  EXPECT_EQ(document.values("//w:bookmarkEnd/@w:id"), ids);

  // The same inputs give the same bookmarks, and the same bytes.
  const std::string first = read_bytes(output);
  convert(BOOK, options);
  EXPECT_EQ(read_bytes(output), first);
}

TEST_F(Navigation, MetadataNamesTheBookItsAuthorAndTheManuscriptsTime) {
  struct Row {
    const char* name;
    std::optional<std::string> author;
    std::vector<std::string> creator;
  };
  const Row rows[] = {
      {"with an author", "著者 <&> \"名\"", {"著者 <&> \"名\""}},
      {"without", std::nullopt, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConversionOptions options;
    options.author = row.author;
    convert("# 『題』と<&>\n本文\n", options);
    const Part core(read_part(output, "docProps/core.xml"));
    EXPECT_EQ(core.values("//dc:title"), std::vector<std::string>{"『題』と<&>"});
    EXPECT_EQ(core.values("//dc:creator"), row.creator);
    EXPECT_EQ(core.values("//dc:language"), std::vector<std::string>{"ja-JP"});
    EXPECT_EQ(core.values("//dcterms:modified"), std::vector<std::string>{"2026-12-01T09:30:00Z"});
    const Part document(read_part(output, "word/document.xml"));
    EXPECT_EQ(document.values("//w:p[w:pPr/w:pStyle/@w:val='VelnorAuthor']"), row.creator);
  }
}

TEST_F(Navigation, ATemplateWithoutCorePropertiesGainsThem) {
  const fs::path bare = temp / "bare.docx";
  write_package(bare, docx_parts(std::string(SECTION), styles_xml(converter_styles())));
  convert("# 題\n", ConversionOptions{}, bare);
  EXPECT_EQ(Part(read_part(output, "docProps/core.xml")).values("//dc:title"),
            std::vector<std::string>{"題"});
}

TEST_F(Navigation, AnAuthorNeedsTheAuthorStyle) {
  const fs::path bare = temp / "bare.docx";
  write_package(bare, docx_parts(std::string(SECTION), styles_xml(converter_styles())));
  ConversionOptions options;
  options.author = "著者";
  write_bytes(md, "# 題\n");
  try {
    convert_book_to_docx(bare, md, output, options);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "DocumentError: テンプレートに段落スタイルがありません: Velnor Author");
  }
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
