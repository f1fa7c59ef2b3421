#include "document_layer/document.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"
#include "test_support.hpp"

using document_layer::Document;
using foundation::Failure;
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

namespace {

struct RefusedPackage {
  const char* name;
  Parts parts;
  std::string expected;  // a part of the message
};

// Packages that Document::open and the streaming count both refuse. The DOCTYPE
// names `secret_path` as an external entity, whose content must never leak.
std::vector<RefusedPackage> refused_packages(const std::string& secret_path) {
  const std::string styles = styles_xml(converter_styles());
  const std::string w_document =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  Parts doctype = docx_parts("", styles);
  doctype[2].second = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://" +
                      secret_path + "\">]>" + w_document +
                      "><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>";
  Parts dotx = docx_parts("", styles);
  const std::string docx_type = "wordprocessingml.document.main+xml";
  dotx[0].second.replace(dotx[0].second.find(docx_type), docx_type.size(),
                         "wordprocessingml.template.main+xml");
  Parts no_main = docx_parts("", styles);
  no_main.erase(no_main.begin() + 2);
  Parts no_body = docx_parts("", styles);
  no_body[2].second = w_document + "/>";
  Parts other_root = docx_parts("", styles);
  other_root[2].second =
      "<w:body xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
  return {
      {"DOCTYPE with an external entity", doctype, "DOCTYPE"},
      {"document template", dotx, "Word 文書（.docx）ではありません"},
      {"no main part", no_main, "word/document.xml がありません"},
      {"main part not well-formed", docx_parts("<w:p>", styles),
       "XML として読めません: word/document.xml"},
      {"no body", no_body, "本文（w:body）がありません"},
      {"other root", other_root, "ルートが w:document ではありません"},
  };
}

}  // namespace

TEST_F(DocumentTest, HostileOrForeignPackagesAreRefused) {
  const std::string secret_path = (dir_ / "secret.txt").string();
  write_bytes(secret_path, "SECRET");
  for (const RefusedPackage& c : refused_packages(secret_path)) {
    SCOPED_TRACE(c.name);
    const fs::path path = write_fixture(c.parts);
    const std::string message = failure_message([&] { Document::open(path); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos);
  }
}

TEST_F(DocumentTest, BodyCountsReadTheBodyAsParagraphTextsDoes) {
  // What counts: runs of body paragraphs and of their hyperlinks; w:t text (in
  // CDATA or escaped too), w:tab, w:cr and line-break w:br. What does not:
  // page breaks, runs nested deeper, instruction text, paragraphs in tables.
  const std::string body =
      "<w:p><w:r><w:t>一&amp;二</w:t><w:tab/><w:t><![CDATA[<三>]]></w:t></w:r></w:p>"
      "<w:p><w:hyperlink><w:r><w:t>リンク</w:t></w:r></w:hyperlink>"
      "<w:ins><w:r><w:t>挿入</w:t></w:r></w:ins>"
      "<w:r><w:br w:type=\"page\"/><w:br/><w:br w:type=\"textWrapping\"/><w:cr/>"
      "<w:instrText>PAGE</w:instrText></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p/><w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>" +
      std::string(SECTION);
  const fs::path path = write_fixture(docx_parts(body, styles_xml(converter_styles())));

  const document_layer::BodyCounts counts = document_layer::count_body_paragraphs(path);
  EXPECT_EQ(counts.paragraphs, 4u);
  EXPECT_EQ(counts.chars, 7u + 3u + 3u + 2u);  // 一&二\t<三>, リンク, \n\n\n, two blanks

  const std::vector<std::string> texts = Document::open(path).paragraph_texts();
  std::size_t chars = 0;
  for (const std::string& text : texts) {
    chars += foundation::utf8::length(text);
  }
  EXPECT_EQ(counts.paragraphs, texts.size());
  EXPECT_EQ(counts.chars, chars);
}

// Flushing is invisible in the package: the same paragraphs, bytes and all.
TEST_F(DocumentTest, FlushedParagraphsAreSavedWhereTheyStood) {
  const auto build = [&](bool flush, const fs::path& out) {
    Document doc = Document::open(standard_fixture());
    for (int i = 0; i < 1200; ++i) {
      document_layer::Paragraph paragraph = doc.append_paragraph();
      paragraph.add_run("段落 " + std::to_string(i) + " <&> ").set_bold();
      if (flush && i % 300 == 299) {
        doc.flush_paragraphs();
        ASSERT_TRUE(doc.last_paragraph().has_value());  // the last one stays a node
      }
    }
    if (flush) {
      doc.flush_paragraphs();
      EXPECT_EQ(doc.paragraph_texts().size(), 1u);
    }
    doc.save(out);
    if (flush) {
      EXPECT_THROW(doc.save(dir_ / "again.docx"), Failure);
    }
  };
  build(false, dir_ / "tree.docx");
  build(true, dir_ / "flushed.docx");
  EXPECT_EQ(read_bytes(dir_ / "flushed.docx"), read_bytes(dir_ / "tree.docx"));
}

TEST_F(DocumentTest, BodyCountsOfABookLargerThanOneReadPiece) {
  Document doc = Document::open(standard_fixture());
  const std::string long_text(3 * 40'000, 'x');  // one text node across many pieces
  std::string kana;
  for (int i = 0; i < 30'000; ++i) {
    kana += "かな";
  }
  doc.append_paragraph().add_run(long_text);
  for (int i = 0; i < 500; ++i) {
    doc.append_paragraph().add_run(kana.substr(0, 3 * static_cast<std::size_t>(i)));
  }
  doc.append_paragraph().add_run(kana);
  doc.save(dir_ / "book.docx");

  const document_layer::BodyCounts counts =
      document_layer::count_body_paragraphs(dir_ / "book.docx");
  EXPECT_EQ(counts.paragraphs, 2u + 1u + 500u + 1u);
  EXPECT_EQ(counts.chars, 6u + 120'000u + 499u * 500u / 2u + 60'000u);
}

TEST_F(DocumentTest, BodyCountsRefuseWhatOpenRefuses) {
  const std::string secret_path = (dir_ / "secret.txt").string();
  write_bytes(secret_path, "SECRET");
  for (const RefusedPackage& c : refused_packages(secret_path)) {
    SCOPED_TRACE(c.name);
    const fs::path path = write_fixture(c.parts);
    // The same message, but for the parser's detail: a streaming parse stops at
    // the first error, a tree parse names the last one.
    const auto without_detail = [](const std::string& message) {
      return message.substr(0, message.find("（行"));
    };
    const std::string expected = failure_message([&] { Document::open(path); });
    EXPECT_EQ(without_detail(failure_message([&] { document_layer::count_body_paragraphs(path); })),
              without_detail(expected));
  }
}

TEST_F(DocumentTest, SavedMainPartIsWhatLibxml2DumpsEvenAcrossPieces) {
  // More than one piece of the serialiser; a re-parse and dump of the part
  // must give back its exact bytes, declaration included.
  Document doc = Document::open(standard_fixture());
  for (int i = 0; i < 30'000; ++i) {
    doc.append_paragraph().add_run("縦書きの段落 " + std::to_string(i) + " & <印>");
  }
  doc.save(dir_ / "out.docx");
  const std::string xml = read_part(dir_ / "out.docx", "word/document.xml");
  ASSERT_GT(xml.size(), 1u << 21);
  xmlDoc* parsed = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_HUGE);
  ASSERT_NE(parsed, nullptr);
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(parsed, &dumped, &size, "UTF-8");
  const std::string expected(reinterpret_cast<const char*>(dumped), static_cast<std::size_t>(size));
  xmlFree(dumped);
  xmlFreeDoc(parsed);
  EXPECT_EQ(xml, expected);
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
}
