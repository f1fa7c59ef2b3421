#include "document_layer/document.hpp"

#include <gtest/gtest.h>

#include "document_layer/failure.hpp"
#include "test_support.hpp"

using document_layer::Document;
using document_layer::Failure;
using namespace test_support;

namespace {

const std::string SAMPLE_BODY =
    "<w:p><w:pPr><w:pStyle w:val=\"s8\"/></w:pPr><w:r><w:t>sample</w:t></w:r></w:p>"
    "<w:p><w:r><w:drawing><a:blip xmlns:a=\"urn:a\" r:embed=\"rId9\"/></w:drawing></w:r></w:p>" +
    std::string(SECTION);

class DocumentTest : public ::testing::Test {
 protected:
  fs::path write_fixture(const Parts& parts) {
    const fs::path path = dir_ / "fixture.docx";
    write_package(path, parts, 1);
    return path;
  }
  fs::path standard_fixture() {
    return write_fixture(docx_parts(SAMPLE_BODY, styles_xml(converter_styles())));
  }
  std::string failure_message(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.message();
    }
    ADD_FAILURE() << "no failure";
    return {};
  }
  TempDir dir_;
};

}  // namespace

TEST_F(DocumentTest, StyleIsLookedUpByNameAndReferencedById) {
  Document doc = Document::open(standard_fixture());
  auto paragraph = doc.append_paragraph();
  doc.set_style(paragraph, "非表示見出し４");
  doc.save(dir_ / "out.docx");
  const auto paragraphs = body_paragraphs(read_part(dir_ / "out.docx", "word/document.xml"));
  EXPECT_EQ(paragraphs.back().style_id, "s4");
}

TEST_F(DocumentTest, MissingParagraphStyleFailsNamingIt) {
  // "Velnor Sub" exists only as a character style here.
  const fs::path path = write_fixture(
      docx_parts(SAMPLE_BODY, styles_xml({{"s1", "Normal"}, {"c7", "Velnor Sub", "character"}})));
  Document doc = Document::open(path);
  auto paragraph = doc.append_paragraph();
  EXPECT_NO_THROW(doc.set_style(paragraph, "Normal"));
  EXPECT_EQ(failure_message([&] { doc.set_style(paragraph, "Velnor Sub"); }),
            "テンプレートに段落スタイルがありません: Velnor Sub");
  EXPECT_EQ(failure_message([&] { doc.set_style(paragraph, "normal"); }),
            "テンプレートに段落スタイルがありません: normal");
}

TEST_F(DocumentTest, ParagraphsGoBeforeTheSectionPropertiesAndTextsReadBack) {
  Document doc = Document::open(standard_fixture());
  auto first = doc.append_paragraph();
  first.add_run("一行目\n二行目\tタブ");
  auto second = doc.append_paragraph();
  second.add_run("").add_page_break();
  doc.save(dir_ / "out.docx");

  const std::string xml = read_part(dir_ / "out.docx", "word/document.xml");
  EXPECT_EQ(body_children(xml), (std::vector<std::string>{"p", "p", "p", "p", "sectPr"}));
  const auto paragraphs = body_paragraphs(xml);
  EXPECT_EQ(paragraphs[2].text, "一行目\n二行目タブ");
  EXPECT_TRUE(paragraphs[3].page_break);

  const Document reopened = Document::open(dir_ / "out.docx");
  EXPECT_EQ(reopened.paragraph_texts(),
            (std::vector<std::string>{"sample", "", "一行目\n二行目\tタブ", ""}));
}

TEST_F(DocumentTest, BlanksAtTheEndsOfARunArePreserved) {
  struct Case {
    std::string text;
    bool preserve;
  };
  const Case cases[] = {{"word", false},  {" lead", true},    {"trail ", true},
                        {"　全角", true}, {"in side", false}, {"\u00a0nbsp", true}};
  Document doc = Document::open(standard_fixture());
  for (const Case& c : cases) {
    doc.append_paragraph().add_run(c.text);
  }
  doc.save(dir_ / "out.docx");
  const std::string xml = read_part(dir_ / "out.docx", "word/document.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string preserved = "<w:t xml:space=\"preserve\">" + c.text + "</w:t>";
    EXPECT_EQ(xml.find(preserved) != std::string::npos, c.preserve);
    EXPECT_NE(xml.find(c.text + "</w:t>"), std::string::npos);
  }
}

TEST_F(DocumentTest, CharactersOutsideXmlAreRefusedByName) {
  Document doc = Document::open(standard_fixture());
  auto paragraph = doc.append_paragraph();
  const std::pair<std::string, std::string> cases[] = {
      {"a\x01z", "U+0001"}, {"\x1b[0m", "U+001B"}, {"x\xEF\xBF\xBE", "U+FFFE"}, {"\x7f ok", ""}};
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(name);
    if (name.empty()) {
      EXPECT_NO_THROW(paragraph.add_run(text));
    } else {
      EXPECT_EQ(failure_message([&] { paragraph.add_run(text); }),
                "Word 文書に書けない文字が含まれています: " + name);
    }
  }
}

TEST_F(DocumentTest, SavingKeepsUntouchedPartsByteForByte) {
  const fs::path path = standard_fixture();
  Document doc = Document::open(path);
  doc.append_paragraph().add_run("new");
  doc.save(dir_ / "out.docx");
  EXPECT_EQ(entry_names(dir_ / "out.docx"), entry_names(path));
  for (const std::string name :
       {"[Content_Types].xml", "_rels/.rels", "word/styles.xml", "word/_rels/document.xml.rels"}) {
    EXPECT_EQ(raw_entry(dir_ / "out.docx", name), raw_entry(path, name)) << name;
  }
  const std::string xml = read_part(dir_ / "out.docx", "word/document.xml");
  EXPECT_NE(xml.find("r:embed=\"rId9\""), std::string::npos);
}

TEST_F(DocumentTest, XPathHasThePrefixWBound) {
  Document doc = Document::open(standard_fixture());
  const auto sections = doc.xpath(doc.body(), "./w:sectPr");
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].local_name(), "sectPr");
  EXPECT_EQ(doc.xpath(doc.body(), ".//w:t").size(), 1u);
}

TEST_F(DocumentTest, HostileOrForeignPackagesAreRefused) {
  const std::string styles = styles_xml(converter_styles());
  const std::string secret_path = (dir_ / "secret.txt").string();
  write_bytes(secret_path, "SECRET");
  Parts doctype = docx_parts("", styles);
  doctype[2].second =
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://" + secret_path +
      "\">]><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>";
  Parts dotx = docx_parts("", styles);
  const std::string docx_type = "wordprocessingml.document.main+xml";
  dotx[0].second.replace(dotx[0].second.find(docx_type), docx_type.size(),
                         "wordprocessingml.template.main+xml");
  Parts no_main = docx_parts("", styles);
  no_main.erase(no_main.begin() + 2);
  Parts broken = docx_parts("<w:p>", styles);
  Parts no_body = docx_parts("", styles);
  no_body[2].second =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

  const std::pair<const char*, std::pair<Parts, std::string>> cases[] = {
      {"DOCTYPE with an external entity", {doctype, "DOCTYPE"}},
      {"document template", {dotx, "Word 文書（.docx）ではありません"}},
      {"no main part", {no_main, "word/document.xml がありません"}},
      {"main part not well-formed", {broken, "XML として読めません: word/document.xml"}},
      {"no body", {no_body, "本文（w:body）がありません"}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = write_fixture(c.first);
    const std::string message = failure_message([&] { Document::open(path); });
    EXPECT_NE(message.find(c.second), std::string::npos) << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos);
  }
}
