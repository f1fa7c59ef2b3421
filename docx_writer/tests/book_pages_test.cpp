// The pages and properties a book for the stores adds to the Word document:
// the colophon page (奥付), chapters on new pages, and the book information
// in the package's core and custom properties. Every book is written on the
// kit's template (or one made from it), validated against the schemas and
// read back with libxml2 apart from the writer, and with the Word reader.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "book_model/book_info.hpp"
#include "docx_reader/docx_reader.hpp"
#include "docx_writer/docx_writer.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace test_support;
using book_model::Block;
using book_model::BlockKind;
using book_model::BlockLayout;
using book_model::Book;
using book_model::BookInfo;
using book_model::make_block;
using book_model::PageBreak;
using book_model::plain_span;

namespace {

// One part, parsed, with the prefixes of WordprocessingML and of the package
// properties bound for XPath.
class Part {
 public:
  explicit Part(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part", nullptr,
                           XML_PARSE_NONET),
             xmlFreeDoc) {
    EXPECT_NE(doc_, nullptr) << xml;
  }

  std::vector<xmlNode*> nodes(const std::string& expression, xmlNode* context = nullptr) const {
    std::vector<xmlNode*> found;
    if (!doc_) {
      return found;
    }
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> xpath(
        xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
    for (const auto& [prefix, ns] : NAMESPACES) {
      xmlXPathRegisterNs(xpath.get(), BAD_CAST prefix, BAD_CAST ns);
    }
    xpath->node = context;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST expression.c_str(), xpath.get()), xmlXPathFreeObject);
    if (result && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        found.push_back(result->nodesetval->nodeTab[i]);
      }
    }
    return found;
  }

  std::vector<std::string> values(const std::string& expression, xmlNode* context = nullptr) const {
    std::vector<std::string> out;
    for (xmlNode* node : nodes(expression, context)) {
      xmlChar* text = xmlXPathCastNodeToString(node);
      out.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
    return out;
  }

 private:
  static constexpr std::pair<const char*, const char*> NAMESPACES[] = {
      {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
      {"cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
      {"dc", "http://purl.org/dc/elements/1.1/"},
      {"cu", "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
      {"vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
      {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
      {"r", "http://schemas.openxmlformats.org/package/2006/relationships"},
  };
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

Block body(std::string text) {
  return make_block(BlockKind::body, {plain_span(std::move(text))});
}

Block chapter(std::string text, bool centred = false) {
  Block block = make_block(BlockKind::chapter, {plain_span(std::move(text))});
  block.layout.centred_page = centred;
  return block;
}

Block centred(std::string text) {
  Block block = body(std::move(text));
  block.layout.centred_page = true;
  return block;
}

Block page_break(PageBreak kind = PageBreak::page) {
  Block block = make_block(BlockKind::page_break);
  block.page_break = kind;
  return block;
}

Book book_of(std::vector<Block> blocks) {
  Book book;
  book.title = "猫の町";
  book.title_spans = {plain_span("猫の町")};
  book.blocks = std::move(blocks);
  return book;
}

// The last guidance paragraph of the front matter: what the body follows.
constexpr const char* LAST_GUIDANCE =
    "画面をタップして設定画面を消すと、縦に連続スクロールが可能となります。";

// The parts of `parts` with the styles part's style `style_id` taken out.
Parts without_style(Parts parts, const std::string& style_id) {
  for (auto& [name, content] : parts) {
    if (name == "word/styles.xml") {
      const auto start = content.find(
          "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"" + style_id + "\">");
      EXPECT_NE(start, std::string::npos) << style_id;
      const auto end = content.find("</w:style>", start);
      content.erase(start, end + std::string_view("</w:style>").size() - start);
    }
  }
  return parts;
}

class BookPages : public testing::Test {
 protected:
  // The book written on `template_path` with `options`, validated; its path.
  fs::path write(const Book& book, const docx_writer::DocxOptions& options = {},
                 const fs::path& template_path = kit_template()) {
    const fs::path output = temp_ / ("book" + std::to_string(++books_) + ".docx");
    write_bytes(output, docx_writer::make_docx(template_path, book, options).bytes);
    expect_valid_docx(output);
    return output;
  }

  // The kit's template as it was before it had a colophon style.
  fs::path template_without_colophon() {
    const fs::path path = temp_ / "older.docx";
    write_package(path, without_style(read_package(kit_template()), "VelnorColophon"));
    return path;
  }

  // Each body paragraph after the front matter (from the one after `after`)
  // as its text, "<br>" for a page break alone, and " <section>" after the
  // text of one that ends a section.
  static std::vector<std::string> paragraphs_after(const fs::path& docx, const std::string& after) {
    const Part document(read_part(docx, "word/document.xml"));
    std::vector<std::string> out;
    for (xmlNode* p : document.nodes("/w:document/w:body/w:p[normalize-space(.)='" + after +
                                     "']/following-sibling::w:p")) {
      std::string text;
      for (const std::string& t : document.values("w:r/w:t | w:hyperlink/w:r/w:t", p)) {
        text += t;
      }
      const bool page = !document.nodes("w:r/w:br[@w:type='page']", p).empty();
      const bool section = !document.nodes("w:pPr/w:sectPr", p).empty();
      if (page) {
        text += text.empty() ? "<br>" : " <br>";
      }
      if (section) {
        text += text.empty() ? "<section>" : " <section>";
      }
      out.push_back(text);
    }
    return out;
  }

  TempDir temp_;
  int books_ = 0;
};

// The names of the styles the paragraphs of `docx` that hold a text in
// `texts` are in, in order.
std::vector<std::string> style_names_of(const fs::path& docx,
                                        const std::vector<std::string>& texts) {
  const Part document(read_part(docx, "word/document.xml"));
  const std::string styles = read_part(docx, "word/styles.xml");
  std::vector<std::string> names;
  for (const std::string& text : texts) {
    for (const std::string& id :
         document.values("/w:document/w:body/w:p[.='" + text + "']/w:pPr/w:pStyle/@w:val")) {
      names.push_back(style_name(styles, id));
    }
  }
  return names;
}

}  // namespace

TEST_F(BookPages, TheColophonPageEndsTheBookAfterAPageBreak) {
  const std::vector<std::string> colophon = {"猫の町", "2026年12月1日　初版発行", "著者　港 太郎",
                                             "発行所　猫書房", "ISBN 9784065199817"};
  const struct {
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::string> paragraphs;  // from the body's last text on
  } cases[] = {
      {"after text", {body("終わり")}, {"終わり", "<br>"}},
      {"after a page break of the body's own", {body("終わり"), page_break()}, {"終わり", "<br>"}},
      // The centred page ends: the colophon is not centred with it.
      {"after a centred page", {centred("終わり")}, {"終わり <section>"}},
      {"after a section break to an odd page",
       {body("終わり"), page_break(PageBreak::recto)},
       {"終わり <section>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = book_of(c.blocks);
    book.author = "港 太郎";
    book.author_spans = {{plain_span("港 太郎")}};
    book.info.publisher = "猫書房";
    book.info.date = "2026-12-01";
    book.info.edition = "初版";
    book.info.isbn = "9784065199817";
    book.colophon_page = true;
    const fs::path output = write(book);
    std::vector<std::string> expected = c.paragraphs;
    expected.insert(expected.end(), colophon.begin(), colophon.end());
    std::vector<std::string> found = paragraphs_after(output, LAST_GUIDANCE);
    EXPECT_EQ(found, expected);
    // Every line in the template's own style, which it does not gain again.
    EXPECT_EQ(style_names_of(output, colophon),
              std::vector<std::string>(colophon.size(), "Velnor Colophon"));
    EXPECT_EQ(read_part(output, "word/styles.xml"), read_part(kit_template(), "word/styles.xml"));
    // The Word reader reads a page break, then the colophon lines.
    const Book read = docx_reader::read_docx_book(read_bytes(output));
    ASSERT_GE(read.blocks.size(), colophon.size() + 1);
    const auto first = read.blocks.end() - static_cast<std::ptrdiff_t>(colophon.size());
    EXPECT_EQ((first - 1)->kind, BlockKind::page_break);
    for (auto block = first; block != read.blocks.end(); ++block) {
      EXPECT_EQ(block->kind, BlockKind::colophon) << book_model::plain_text(block->spans);
    }
  }
}

// The series and volume, and the ISBN with the author's hyphens, read back
// from the Word document; the date's and the volume's numbers set upright
// (w:eastAsianLayout w:vert), as the EPUB sets them (text-combine-upright).
TEST_F(BookPages, TheColophonShowsTheSeriesTheIsbnAsWrittenAndUprightNumbers) {
  Book book = book_of({body("終わり")});
  BookInfo given;
  given.series = "猫の本";
  given.volume = 2;
  given.date = "2026-12-01";
  given.isbn = "978-4-06-519981-7";
  book.info = book_model::checked_book_info(given);
  book.colophon_page = true;
  const fs::path output = write(book);
  EXPECT_EQ(paragraphs_after(output, "終わり"),
            (std::vector<std::string>{"<br>", "猫の町", "シリーズ　猫の本　第2巻",
                                      "2026年12月1日発行", "ISBN 978-4-06-519981-7"}));
  const Part document(read_part(output, "word/document.xml"));
  EXPECT_EQ(document.values("/w:document/w:body/w:p[w:pPr/w:pStyle/@w:val='VelnorColophon']/"
                            "w:r[w:rPr/w:eastAsianLayout/@w:vert='1']/w:t"),
            (std::vector<std::string>{"2", "2026", "12", "1"}));
  // The metadata keep the 13 digits.
  EXPECT_NE(read_part(output, "docProps/core.xml").find("urn:isbn:9784065199817"),
            std::string::npos);
  // The Word reader reads the upright numbers as such.
  const Book read = docx_reader::read_docx_book(read_bytes(output));
  std::vector<std::string> upright;
  for (const Block& block : read.blocks) {
    for (const book_model::Span& span : block.spans) {
      if (block.kind == BlockKind::colophon && span.upright) {
        upright.push_back(span.text);
      }
    }
  }
  EXPECT_EQ(upright, (std::vector<std::string>{"2", "2026", "12", "1"}));
}

// Without the Kindle guidance the title page is followed by the body, or by
// the contents page.
TEST_F(BookPages, AWordBookWithoutTheReadingGuide) {
  for (const bool contents : {false, true}) {
    SCOPED_TRACE(contents ? "with contents" : "without contents");
    Book book = book_of({chapter("一"), body("甲")});
    book.table_of_contents = contents;
    const fs::path output = write(book, {.reading_guide = false});
    const std::vector<std::string> after_title = paragraphs_after(output, "『猫の町』");
    const std::vector<std::string> expected = contents ? std::vector<std::string>{"<br>", "目次"}
                                                       : std::vector<std::string>{"<br>", "一"};
    ASSERT_GE(after_title.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(
                  after_title.begin(),
                  after_title.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    const std::string document = read_part(output, "word/document.xml");
    EXPECT_EQ(document.find("※注意"), std::string::npos);
    EXPECT_EQ(document.find(LAST_GUIDANCE), std::string::npos);
  }
  // By default the guide is there.
  EXPECT_NE(read_part(write(book_of({body("甲")})), "word/document.xml").find(LAST_GUIDANCE),
            std::string::npos);
}

TEST_F(BookPages, NoColophonPageUnlessAskedFor) {
  Book book = book_of({body("終わり")});
  book.info.publisher = "猫書房";
  const fs::path output = write(book);
  EXPECT_EQ(paragraphs_after(output, LAST_GUIDANCE), std::vector<std::string>{"終わり"});
}

TEST_F(BookPages, AColophonPageNeedsTheTemplatesColophonStyleBeforeAnythingIsWritten) {
  const fs::path older = template_without_colophon();
  // Without "Velnor Sub" too: a sub-heading early in the body would fail
  // first, were the colophon style asked for only when its page is written.
  const fs::path neither = temp_ / "neither.docx";
  write_package(neither, without_style(read_package(older), "VelnorSub"));
  Book book = book_of({make_block(BlockKind::sub_heading, {plain_span("小見出し")}), body("本文")});
  book.colophon_page = true;
  for (const fs::path& template_path : {older, neither}) {
    SCOPED_TRACE(template_path.filename().string());
    try {
      docx_writer::make_docx(template_path, book, {});
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), foundation::kind::document);
      EXPECT_EQ(std::string(failure.what()),
                "DocumentError: テンプレートに段落スタイルがありません: Velnor Colophon");
    }
  }
  // The note on a book's source still gains the style in such a template.
  book.colophon_page = false;
  book.blocks.push_back(make_block(BlockKind::colophon, {plain_span("底本：「猫の町」")}));
  const fs::path output = write(book, {}, older);
  EXPECT_EQ(style_names_of(output, {"底本：「猫の町」"}),
            std::vector<std::string>{"Velnor Colophon"});
}

TEST_F(BookPages, BookInformationGoesToTheCoreAndCustomProperties) {
  struct Property {
    std::string name, type, value;
    bool operator==(const Property&) const = default;
  };
  const auto with = [](auto set) {
    BookInfo info;
    set(info);
    return info;
  };
  const BookInfo all = with([](BookInfo& i) {
    i.description = "猫と<町>の & 物語";
    i.isbn = "9784065199817";
    i.publisher = "猫書房";
    i.date = "2026-12-01";
    i.series = "猫の本";
    i.volume = 2;
    i.edition = "第2版";
  });
  const struct {
    const char* name;
    BookInfo info;
    std::vector<std::string> description, identifier;
    std::vector<Property> custom;  // in order; none: no custom properties part
  } cases[] = {
      {"none", {}, {}, {}, {}},
      {"description",
       with([](BookInfo& i) { i.description = "猫と<町>の & 物語"; }),
       {"猫と<町>の & 物語"},
       {},
       {}},
      {"ISBN",
       with([](BookInfo& i) { i.isbn = "9784065199817"; }),
       {},
       {"urn:isbn:9784065199817"},
       {{"ISBN", "lpwstr", "9784065199817"}}},
      {"publisher",
       with([](BookInfo& i) { i.publisher = "猫書房"; }),
       {},
       {},
       {{"Publisher", "lpwstr", "猫書房"}}},
      {"date",
       with([](BookInfo& i) { i.date = "2026-12-01"; }),
       {},
       {},
       {{"PublicationDate", "lpwstr", "2026-12-01"}}},
      {"series",
       with([](BookInfo& i) { i.series = "猫の本"; }),
       {},
       {},
       {{"Series", "lpwstr", "猫の本"}}},
      {"series and volume",
       with([](BookInfo& i) {
         i.series = "猫の本";
         i.volume = 2;
       }),
       {},
       {},
       {{"Series", "lpwstr", "猫の本"}, {"Volume", "i4", "2"}}},
      {"edition",
       with([](BookInfo& i) { i.edition = "第2版"; }),
       {},
       {},
       {{"Edition", "lpwstr", "第2版"}}},
      {"all",
       all,
       {"猫と<町>の & 物語"},
       {"urn:isbn:9784065199817"},
       {{"Publisher", "lpwstr", "猫書房"},
        {"PublicationDate", "lpwstr", "2026-12-01"},
        {"ISBN", "lpwstr", "9784065199817"},
        {"Series", "lpwstr", "猫の本"},
        {"Volume", "i4", "2"},
        {"Edition", "lpwstr", "第2版"}}},
  };
  const fs::path kit = kit_template();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = book_of({body("本文")});
    book.info = c.info;
    const fs::path output = write(book);
    const Part core(read_part(output, "docProps/core.xml"));
    EXPECT_EQ(core.values("/cp:coreProperties/dc:title"), std::vector<std::string>{"猫の町"});
    EXPECT_EQ(core.values("/cp:coreProperties/dc:description"), c.description);
    EXPECT_EQ(core.values("/cp:coreProperties/dc:identifier"), c.identifier);
    const std::vector<std::string> names = entry_names(output);
    const bool has_custom =
        std::find(names.begin(), names.end(), "docProps/custom.xml") != names.end();
    const Part types(read_part(output, "[Content_Types].xml"));
    const Part relationships(read_part(output, "_rels/.rels"));
    const std::string custom_type =
        "application/vnd.openxmlformats-officedocument.custom-properties+xml";
    const std::string custom_relationship =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
    if (c.custom.empty()) {
      // Nothing of the package is new: the template's parts as they were.
      EXPECT_FALSE(has_custom);
      for (const char* name : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml"}) {
        EXPECT_EQ(read_part(output, name), read_part(kit, name)) << name;
      }
      continue;
    }
    ASSERT_TRUE(has_custom);
    EXPECT_EQ(types.values("/ct:Types/ct:Override[@PartName='/docProps/custom.xml']/@ContentType"),
              std::vector<std::string>{custom_type});
    EXPECT_EQ(relationships.values("/r:Relationships/r:Relationship[@Type='" + custom_relationship +
                                   "']/@Target"),
              std::vector<std::string>{"docProps/custom.xml"});
    const Part custom(read_part(output, "docProps/custom.xml"));
    std::vector<Property> found;
    std::vector<std::string> pids;
    for (xmlNode* property : custom.nodes("/cu:Properties/cu:property")) {
      const auto values = custom.nodes("vt:*", property);
      ASSERT_EQ(values.size(), 1u);
      found.push_back({custom.values("@name", property).at(0),
                       reinterpret_cast<const char*>(values[0]->name),
                       custom.values(".", values[0]).at(0)});
      EXPECT_EQ(custom.values("@fmtid", property),
                std::vector<std::string>{"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"});
      pids.push_back(custom.values("@pid", property).at(0));
    }
    EXPECT_EQ(found, c.custom);
    std::vector<std::string> expected_pids;
    for (std::size_t i = 0; i < c.custom.size(); ++i) {
      expected_pids.push_back(std::to_string(i + 2));
    }
    EXPECT_EQ(pids, expected_pids);
  }
}

TEST_F(BookPages, TemplatesOwnPropertiesStayButForThoseOfTheBooksNames) {
  // A template with custom properties of its own (one of them a publisher
  // written in another case), and one without core properties at all.
  Parts own = read_package(kit_template());
  for (auto& [name, content] : own) {
    if (name == "[Content_Types].xml") {
      content.insert(content.rfind("</Types>"),
                     "<Override PartName=\"/docProps/custom.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.custom-properties+xml\"/>");
    } else if (name == "_rels/.rels") {
      content.insert(content.rfind("</Relationships>"),
                     "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/relationships/custom-properties\" "
                     "Target=\"docProps/custom.xml\"/>");
    }
  }
  own.emplace_back(
      "docProps/custom.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"7\" name=\"publisher\">"
      "<vt:lpwstr>前の版元</vt:lpwstr></property>"
      "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"3\" name=\"Client\">"
      "<vt:lpwstr>猫の会</vt:lpwstr></property></Properties>");
  const fs::path with_own = temp_ / "own.docx";
  write_package(with_own, own);
  Parts bare = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  const fs::path without_core = temp_ / "bare.docx";
  write_package(without_core, bare);

  Book book = book_of({body("本文")});
  book.info.publisher = "猫書房";
  book.info.isbn = "9784065199817";

  const fs::path output = write(book, {}, with_own);
  const Part custom(read_part(output, "docProps/custom.xml"));
  EXPECT_EQ(custom.values("//cu:property/@name"),
            (std::vector<std::string>{"Client", "Publisher", "ISBN"}));
  EXPECT_EQ(custom.values("//cu:property/@pid"), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(custom.values("//cu:property"),
            (std::vector<std::string>{"猫の会", "猫書房", "9784065199817"}));
  const Part types(read_part(output, "[Content_Types].xml"));
  EXPECT_EQ(types.nodes("//ct:Override[@PartName='/docProps/custom.xml']").size(), 1u);
  const Part relationships(read_part(output, "_rels/.rels"));
  EXPECT_EQ(relationships.nodes("//r:Relationship[contains(@Type, 'custom-properties')]").size(),
            1u);

  // Both parts added, each with its content type and relationship.
  const fs::path from_bare = write(book, {}, without_core);
  const Part bare_types(read_part(from_bare, "[Content_Types].xml"));
  const Part bare_relationships(read_part(from_bare, "_rels/.rels"));
  for (const char* part : {"docProps/core.xml", "docProps/custom.xml"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(bare_types.nodes("//ct:Override[@PartName='/" + std::string(part) + "']").size(), 1u);
    EXPECT_EQ(
        bare_relationships.nodes("//r:Relationship[@Target='" + std::string(part) + "']").size(),
        1u);
  }
  EXPECT_EQ(Part(read_part(from_bare, "docProps/core.xml")).values("//dc:identifier"),
            std::vector<std::string>{"urn:isbn:9784065199817"});
}

TEST_F(BookPages, ChapterPagesBreakBeforeChaptersNotAfterABreak) {
  const struct {
    const char* name;
    bool chapter_page;
    bool contents;
    std::vector<Block> blocks;
    std::vector<std::string> paragraphs;  // after the guidance
    std::vector<std::string> read;        // the body the Word reader reads
  } cases[] = {
      {"after the guidance, and between chapters",
       true,
       false,
       {chapter("一"), body("甲"), chapter("二"), body("乙")},
       {"<br>", "一", "甲", "<br>", "二", "乙"},
       {"一", "甲", "<br>", "二", "乙"}},
      {"headings each followed by a break, as in the heading-mark format",
       true,
       false,
       {chapter("一"), page_break(), body("甲"), chapter("二"), page_break(), body("乙")},
       {"<br>", "一", "<br>", "甲", "<br>", "二", "<br>", "乙"},
       {"一", "<br>", "甲", "<br>", "二", "<br>", "乙"}},
      {"after the contents page's break",
       true,
       true,
       {chapter("一"), body("甲"), chapter("二")},
       {"<br>", "目次", "一", "二", "<br>", "一", "甲", "<br>", "二"},
       {"一", "甲", "<br>", "二"}},
      {"after a break of the body's own",
       true,
       false,
       {body("甲"), page_break(), chapter("一")},
       {"甲", "<br>", "一"},
       {"甲", "<br>", "一"}},
      {"after a break and empty lines",
       true,
       false,
       {body("甲"), page_break(), make_block(BlockKind::blank), body(""), chapter("一")},
       {"甲", "<br>", "", "", "一"},
       {"甲", "<br>", "", "", "一"}},
      {"after a section break to an odd page",
       true,
       false,
       {body("甲"), page_break(PageBreak::recto), chapter("一")},
       {"甲 <section>", "一"},
       {"甲", "<br>", "一"}},
      {"beginning a centred page",
       true,
       false,
       {body("甲"), chapter("一", true), centred("乙")},
       {"甲 <section>", "一", "乙"},
       {"甲", "<br>", "一", "乙"}},
      {"leaving a centred page",
       true,
       false,
       {centred("扉"), chapter("一"), body("甲")},
       {"扉 <section>", "一", "甲"},
       {"扉", "<br>", "一", "甲"}},
      {"sections and sub-headings continue their page",
       true,
       false,
       {body("甲"), make_block(BlockKind::section, {plain_span("節")}),
        make_block(BlockKind::sub_heading, {plain_span("小")})},
       {"甲", "節", "小"},
       {"甲", "節", "小"}},
      {"off",
       false,
       false,
       {chapter("一"), body("甲"), chapter("二"), body("乙")},
       {"一", "甲", "二", "乙"},
       {"一", "甲", "二", "乙"}},
      {"off, breaks of its own",
       false,
       false,
       {chapter("一"), page_break(), body("甲"), chapter("二")},
       {"一", "<br>", "甲", "二"},
       {"一", "<br>", "甲", "二"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = book_of(c.blocks);
    book.table_of_contents = c.contents;
    docx_writer::DocxOptions options;
    options.chapter_page = c.chapter_page;
    const fs::path output = write(book, options);
    EXPECT_EQ(paragraphs_after(output, LAST_GUIDANCE), c.paragraphs);
    // The Word reader reads the body back with one page break where the
    // document has one, however written.
    std::vector<std::string> read;
    for (const Block& block : docx_reader::read_docx_book(read_bytes(output)).blocks) {
      read.push_back(block.kind == BlockKind::page_break ? "<br>"
                                                         : book_model::plain_text(block.spans));
    }
    EXPECT_EQ(read, c.read);
  }
}
