#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <map>

#include "test_support.hpp"

using namespace test_support;

namespace {

// Evaluates an XPath string expression over a WordprocessingML part.
std::string xpath_string(const std::string& xml, const std::string& expression) {
  xmlDoc* doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part", nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  xmlXPathContext* context = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(context, BAD_CAST "w",
                     BAD_CAST "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
  xmlXPathObject* result =
      xmlXPathEvalExpression(BAD_CAST("string(" + expression + ")").c_str(), context);
  std::string value = reinterpret_cast<const char*>(result->stringval);
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  return value;
}

}  // namespace

TEST(KitTemplate, PackageMatchesItsReadableSources) {
  const fs::path sources = TEMPLATE_SOURCE_DIR;
  std::vector<std::string> expected;
  for (const auto& item : fs::recursive_directory_iterator(sources)) {
    if (item.is_regular_file()) {
      expected.push_back(fs::relative(item.path(), sources).generic_string());
    }
  }
  std::sort(expected.begin(), expected.end());
  const Parts parts = read_package(kit_template());
  EXPECT_EQ(entry_names(kit_template()), expected)
      << "template/src changed: rebuild with `cmake --build --preset dev --target template_docx`";
  for (const auto& [name, content] : parts) {
    EXPECT_EQ(content, read_bytes(sources / name))
        << name << " differs from template/src: rebuild with the template_docx target";
  }
}

TEST(KitTemplate, DefinesTheParagraphStylesWithOutlineLevels) {
  const std::string styles = read_part(kit_template(), "word/styles.xml");
  const std::map<std::string, std::string> outline_levels = {
      {"Velnor Title", ""}, {"Velnor Subtitle", ""}, {"Normal", ""},
      {"Velnor Body", ""},  {"Velnor Chapter", "0"}, {"Velnor Section", "1"},
      {"Velnor Sub", "2"},  {"非表示見出し４", "3"},
  };
  for (const auto& [name, level] : outline_levels) {
    SCOPED_TRACE(name);
    const std::string style =
        "/w:styles/w:style[@w:type='paragraph'][w:name/@w:val='" + name + "']";
    EXPECT_FALSE(xpath_string(styles, style + "/@w:styleId").empty());
    EXPECT_EQ(xpath_string(styles, style + "/w:pPr/w:outlineLvl/@w:val"), level);
    // Line height is left to the reader's device.
    EXPECT_EQ(xpath_string(styles, style + "/w:pPr/w:spacing/@w:lineRule"), "");
  }
  const std::string body = "/w:styles/w:style[w:name/@w:val='Velnor Body']/w:pPr/w:ind";
  EXPECT_EQ(xpath_string(styles, body + "/@w:firstLineChars"), "100");
  EXPECT_NE(xpath_string(styles, "/w:styles/w:docDefaults//w:rFonts/@w:eastAsia").find("明朝"),
            std::string::npos);
}

TEST(KitTemplate, BodySectionSetsVerticalText) {
  const std::string document = read_part(kit_template(), "word/document.xml");
  EXPECT_EQ(xpath_string(document, "/w:document/w:body/w:sectPr/w:textDirection/@w:val"), "tbRl");
  EXPECT_FALSE(xpath_string(document, "/w:document/w:body/w:sectPr/w:pgSz/@w:w").empty());
  EXPECT_EQ(body_children(document).back(), "sectPr");
}

// Readers build their "Go to" menu from Word's own heading styles.
TEST(KitTemplate, HeadingStylesStandOnWordsBuiltInHeadingsAndTextIsJapanese) {
  const std::string styles = read_part(kit_template(), "word/styles.xml");
  const std::pair<const char*, const char*> bases[] = {
      {"Velnor Title", "Title"},
      {"Velnor Chapter", "heading 1"},
      {"Velnor Section", "heading 2"},
      {"Velnor Sub", "heading 3"},
  };
  for (const auto& [ours, builtin] : bases) {
    SCOPED_TRACE(ours);
    const std::string base_id = xpath_string(
        styles, std::string("/w:styles/w:style[w:name/@w:val='") + ours + "']/w:basedOn/@w:val");
    EXPECT_EQ(xpath_string(styles, "/w:styles/w:style[@w:styleId='" + base_id + "']/w:name/@w:val"),
              builtin);
  }
  for (const char* style : {"Velnor Author", "Velnor Colophon", "toc 1", "toc 2"}) {
    EXPECT_FALSE(xpath_string(styles, std::string("/w:styles/w:style[w:name/@w:val='") + style +
                                          "']/@w:styleId")
                     .empty())
        << style;
  }
  EXPECT_EQ(xpath_string(styles, "/w:styles/w:docDefaults//w:lang/@w:val"), "ja-JP");
  EXPECT_EQ(xpath_string(styles, "/w:styles/w:docDefaults//w:lang/@w:eastAsia"), "ja-JP");
  const std::string core = read_part(kit_template(), "docProps/core.xml");
  EXPECT_EQ(core.find("テンプレート"), std::string::npos) << core;
}

// The colophon page's lines: smaller than the text, without its indent.
TEST(KitTemplate, ColophonStyleIsTheBodysSmallerAndUnindented) {
  const std::string styles = read_part(kit_template(), "word/styles.xml");
  const std::string colophon =
      "/w:styles/w:style[@w:type='paragraph'][w:name/@w:val='Velnor Colophon']";
  EXPECT_EQ(xpath_string(styles, "/w:styles/w:style[@w:styleId=" + colophon +
                                     "/w:basedOn/@w:val]/w:name/@w:val"),
            "Velnor Body");
  EXPECT_EQ(xpath_string(styles, colophon + "/w:rPr/w:sz/@w:val"), "18");
  EXPECT_EQ(xpath_string(styles, colophon + "/w:pPr/w:ind/@w:firstLineChars"), "0");
}
