// How the book's marks and layouts come out in WordprocessingML: each book is
// built in code, written on the kit's template, validated against the
// schemas and read back with libxml2, apart from the writer.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <vector>

#include "docx_writer/docx_writer.hpp"
#include "test_support.hpp"

using namespace test_support;
using book_model::Block;
using book_model::BlockKind;
using book_model::BlockLayout;
using book_model::Book;
using book_model::EmphasisMark;
using book_model::make_block;
using book_model::PageBreak;
using book_model::plain_span;
using book_model::Script;
using book_model::SideLine;
using book_model::Span;
using book_model::SpanKind;

namespace {

constexpr const char* W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// One part, parsed, with the prefix w bound for XPath.
class Part {
 public:
  explicit Part(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part", nullptr,
                           XML_PARSE_NONET),
             xmlFreeDoc) {
    EXPECT_NE(doc_, nullptr);
  }

  std::vector<xmlNode*> nodes(const std::string& expression, xmlNode* context = nullptr) const {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> xpath(
        xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
    xmlXPathRegisterNs(xpath.get(), BAD_CAST "w", BAD_CAST W);
    xpath->node = context;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST expression.c_str(), xpath.get()), xmlXPathFreeObject);
    std::vector<xmlNode*> found;
    if (result && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        found.push_back(result->nodesetval->nodeTab[i]);
      }
    }
    return found;
  }

  std::vector<std::string> values(const std::string& expression) const {
    std::vector<std::string> out;
    for (xmlNode* node : nodes(expression)) {
      xmlChar* text = xmlXPathCastNodeToString(node);
      out.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
    return out;
  }

 private:
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

// The children of `properties` in order, each as its name with its
// attributes in brackets: "b i em[val=dot]". Empty for no element.
std::string describe(const xmlNode* properties, const std::string& skip = "") {
  std::string out;
  for (const xmlNode* child = properties == nullptr ? nullptr : properties->children;
       child != nullptr; child = child->next) {
    const std::string name = reinterpret_cast<const char*>(child->name);
    if (child->type != XML_ELEMENT_NODE || name == skip) {
      continue;
    }
    out += (out.empty() ? "" : " ") + name;
    std::string attributes;
    for (const xmlAttr* attribute = child->properties; attribute != nullptr;
         attribute = attribute->next) {
      xmlChar* value = xmlNodeListGetString(child->doc, attribute->children, 1);
      attributes += (attributes.empty() ? "" : " ") +
                    std::string(reinterpret_cast<const char*>(attribute->name)) + "=" +
                    reinterpret_cast<const char*>(value);
      xmlFree(value);
    }
    if (!attributes.empty()) {
      out += "[" + attributes + "]";
    }
  }
  return out;
}

std::string w_value(xmlNode* element, const char* name) {
  xmlChar* value = xmlGetNsProp(element, BAD_CAST name, BAD_CAST W);
  std::string out = value == nullptr ? "" : reinterpret_cast<const char*>(value);
  xmlFree(value);
  return out;
}

Book book_of(std::vector<Block> blocks) {
  Book book;
  book.title = "題";
  book.title_spans = {plain_span("題")};
  book.blocks = std::move(blocks);
  return book;
}

Span span_of(std::string text) {
  return plain_span(std::move(text));
}

Block body(std::string text, BlockLayout layout = {}) {
  Block block = make_block(BlockKind::body, {plain_span(std::move(text))});
  block.layout = layout;
  return block;
}

Block page_break(PageBreak kind) {
  Block block = make_block(BlockKind::page_break);
  block.page_break = kind;
  return block;
}

class Marks : public testing::Test {
 protected:
  // The book written on `template_path`, validated; its saved path.
  fs::path write(const Book& book, const fs::path& template_path = kit_template()) {
    const fs::path output = temp_ / ("book" + std::to_string(++books_) + ".docx");
    write_bytes(output, docx_writer::make_docx(template_path, book, {}).bytes);
    expect_valid_docx(output);
    return output;
  }
  TempDir temp_;
  int books_ = 0;
};

}  // namespace

TEST_F(Marks, SpansBecomeRunPropertiesInTheSchemasOrder) {
  const auto with = [](auto set) {
    Span span = span_of("");
    set(span);
    return span;
  };
  // The kit's body text is 21 half-points: a step is a factor of 1.2.
  const struct {
    const char* name;
    Span span;
    std::string properties;
  } cases[] = {
      {"plain", span_of(""), ""},
      {"bold italic", with([](Span& s) { s.bold = s.italic = true; }), "b i"},
      {"sesame", with([](Span& s) { s.emphasis = EmphasisMark::sesame; }), "em[val=comma]"},
      {"white sesame", with([](Span& s) { s.emphasis = EmphasisMark::white_sesame; }),
       "em[val=comma]"},
      {"black circle", with([](Span& s) { s.emphasis = EmphasisMark::black_circle; }),
       "em[val=dot]"},
      {"white circle", with([](Span& s) { s.emphasis = EmphasisMark::white_circle; }),
       "em[val=circle]"},
      {"black triangle", with([](Span& s) { s.emphasis = EmphasisMark::black_triangle; }),
       "em[val=dot]"},
      {"white triangle", with([](Span& s) { s.emphasis = EmphasisMark::white_triangle; }),
       "em[val=circle]"},
      {"double circle", with([](Span& s) { s.emphasis = EmphasisMark::double_circle; }),
       "em[val=circle]"},
      {"bullseye", with([](Span& s) { s.emphasis = EmphasisMark::bullseye; }), "em[val=circle]"},
      {"saltire", with([](Span& s) { s.emphasis = EmphasisMark::saltire; }), "em[val=dot]"},
      {"left emphasis", with([](Span& s) {
         s.emphasis = EmphasisMark::white_circle;
         s.emphasis_left = true;
       }),
       "em[val=underDot]"},
      {"side line", with([](Span& s) { s.side_line = SideLine::solid; }), "u[val=single]"},
      {"double side line", with([](Span& s) { s.side_line = SideLine::double_line; }),
       "u[val=double]"},
      {"chain", with([](Span& s) { s.side_line = SideLine::chain; }), "u[val=dotted]"},
      {"dashed", with([](Span& s) { s.side_line = SideLine::dashed; }), "u[val=dash]"},
      {"wavy", with([](Span& s) { s.side_line = SideLine::wavy; }), "u[val=wave]"},
      {"left wavy", with([](Span& s) {
         s.side_line = SideLine::wavy;
         s.side_line_left = true;
       }),
       "u[val=wave]"},
      {"superscript", with([](Span& s) { s.script = Script::superscript; }),
       "vertAlign[val=superscript]"},
      {"subscript", with([](Span& s) { s.script = Script::subscript; }),
       "vertAlign[val=subscript]"},
      {"two steps larger", with([](Span& s) { s.size_steps = 2; }), "sz[val=30] szCs[val=30]"},
      {"a step smaller", with([](Span& s) { s.size_steps = -1; }), "sz[val=18] szCs[val=18]"},
      {"steps beyond reason", with([](Span& s) { s.size_steps = 1000000; }),
       "sz[val=90] szCs[val=90]"},
      {"upright", with([](Span& s) { s.upright = true; }), "eastAsianLayout[vert=1]"},
      {"two lines", with([](Span& s) { s.two_lines = true; }),
       "eastAsianLayout[id=1 combine=1 combineBrackets=none]"},
      {"two lines, never also upright", with([](Span& s) { s.two_lines = s.upright = true; }),
       "eastAsianLayout[id=2 combine=1 combineBrackets=none]"},
      {"all at once", with([](Span& s) {
         s.upright = s.bold = s.italic = true;
         s.emphasis = EmphasisMark::sesame;
         s.script = Script::subscript;
         s.side_line = SideLine::dashed;
         s.size_steps = 1;
       }),
       "b i sz[val=25] szCs[val=25] u[val=dash] vertAlign[val=subscript] em[val=comma] "
       "eastAsianLayout[vert=1]"},
      {"ruby, larger, bold, reading on the left", with([](Span& s) {
         s.kind = SpanKind::ruby;
         s.reading = "よみ";
         s.bold = s.ruby_left = true;
         s.size_steps = 1;
       }),
       "b sz[val=25] szCs[val=25]"},
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Span span = cases[i].span;
    span.text = "例" + std::to_string(i);
    blocks.push_back(make_block(BlockKind::body, {span}));
  }
  const fs::path output = write(book_of(blocks));
  const Part document(read_part(output, "word/document.xml"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto runs = document.nodes("//w:r[w:t='例" + std::to_string(i) + "']");
    ASSERT_EQ(runs.size(), 1u);
    const auto properties = document.nodes("w:rPr", runs[0]);
    EXPECT_EQ(describe(properties.empty() ? nullptr : properties[0]), cases[i].properties);
  }
  // The ruby's reading is half its base's enlarged size, beside it as Word
  // sets every reading.
  EXPECT_EQ(document.values("//w:rubyPr/w:hpsBaseText/@w:val"), std::vector<std::string>{"25"});
  EXPECT_EQ(document.values("//w:rubyPr/w:hps/@w:val"), std::vector<std::string>{"12"});
}

TEST_F(Marks, NeighbouringSpansInTwoLinesAreOneGroup) {
  Span a = span_of("甲");
  Span b = span_of("乙");
  Span c = span_of("丙");
  Span d = span_of("丁");
  a.two_lines = b.two_lines = d.two_lines = true;
  b.bold = true;
  Span e = span_of("戊");
  e.two_lines = true;
  const fs::path output =
      write(book_of({make_block(BlockKind::body, {a, b, c, d}), make_block(BlockKind::body, {e})}));
  const Part document(read_part(output, "word/document.xml"));
  const auto id = [&](const std::string& text) {
    const auto found = document.values("//w:r[w:t='" + text + "']/w:rPr/w:eastAsianLayout/@w:id");
    return found.empty() ? std::string("none") : found[0];
  };
  EXPECT_EQ(id("甲"), id("乙"));
  EXPECT_EQ(id("丙"), "none");
  EXPECT_NE(id("丁"), id("甲"));
  EXPECT_NE(id("戊"), id("丁"));
}

TEST_F(Marks, BlockLayoutsBecomeIndentsAndAlignment) {
  const auto layout = [](auto set) {
    BlockLayout l;
    set(l);
    return l;
  };
  // The kit's page: 11906 twips tall less two margins of 1134 holds 45
  // characters of the body's 210 twips down a vertical line.
  const struct {
    const char* name;
    BlockKind kind;
    BlockLayout layout;
    std::string properties;  // of the paragraph, but its style
  } cases[] = {
      {"none", BlockKind::body, {}, ""},
      {"no first-line indent, overriding the style's", BlockKind::body,
       layout([](BlockLayout& l) { l.first_indent = 0; }), "ind[firstLineChars=0 firstLine=0]"},
      {"first line above the others", BlockKind::body, layout([](BlockLayout& l) {
         l.first_indent = 2;
         l.wrap_indent = 3;
       }),
       "ind[leftChars=300 left=630 hangingChars=100 hanging=210]"},
      {"first line below the others", BlockKind::body, layout([](BlockLayout& l) {
         l.first_indent = 3;
         l.wrap_indent = 1;
       }),
       "ind[leftChars=100 left=210 firstLineChars=200 firstLine=420]"},
      {"later lines alone", BlockKind::body, layout([](BlockLayout& l) { l.wrap_indent = 2; }),
       "ind[leftChars=200 left=420]"},
      {"in a heading's characters", BlockKind::section,
       layout([](BlockLayout& l) { l.wrap_indent = 1; }), "ind[leftChars=100 left=280]"},
      {"at the foot", BlockKind::body, layout([](BlockLayout& l) { l.foot = 0; }),
       "ind[rightChars=0 right=0] jc[val=right]"},
      {"three above the foot", BlockKind::body, layout([](BlockLayout& l) { l.foot = 3; }),
       "ind[rightChars=300 right=630] jc[val=right]"},
      {"lines of 20", BlockKind::body, layout([](BlockLayout& l) { l.line_chars = 20; }),
       "ind[rightChars=2500 right=5250]"},
      {"lines of 20, two above their foot", BlockKind::body, layout([](BlockLayout& l) {
         l.line_chars = 20;
         l.foot = 2;
       }),
       "ind[rightChars=2700 right=5670] jc[val=right]"},
      {"lines longer than the page's", BlockKind::body,
       layout([](BlockLayout& l) { l.line_chars = 100; }), ""},
      {"indents beyond reason", BlockKind::body,
       layout([](BlockLayout& l) { l.first_indent = 1000000; }),
       "ind[firstLineChars=20000 firstLine=42000]"},
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Block block = make_block(cases[i].kind, {plain_span("例" + std::to_string(i))});
    block.layout = cases[i].layout;
    blocks.push_back(block);
  }
  const fs::path output = write(book_of(blocks));
  const Part document(read_part(output, "word/document.xml"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto properties = document.nodes("//w:p[w:r/w:t='例" + std::to_string(i) + "']/w:pPr");
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(describe(properties[0], "pStyle"), cases[i].properties);
  }
}

TEST_F(Marks, PageBreaksAndCentredPagesBecomeBreaksAndSections) {
  const auto centred = [](std::string text) {
    BlockLayout layout;
    layout.centred_page = true;
    return body(std::move(text), layout);
  };
  const struct {
    const char* name;
    std::vector<Block> blocks;
    // From the paragraph "A" on: each paragraph's text and what ends it.
    std::vector<std::string> paragraphs;
    std::string last_section;  // what the body's own section properties add
  } cases[] = {
      {"every kind",
       {body("A"), page_break(PageBreak::column), body("B"), page_break(PageBreak::recto),
        body("C"), page_break(PageBreak::spread), body("D"), page_break(PageBreak::page),
        centred("E"), body("E2"), page_break(PageBreak::page), body("F")},
       {"A", "<br column>", "B <section nextPage>", "C <section oddPage>", "D",
        "<section evenPage>", "E", "E2 <section nextPage center>", "F"},
       ""},
      {"a centred page on an odd page to the end",
       {body("A"), page_break(PageBreak::recto), centred("B"), body("C")},
       {"A <section nextPage>", "B", "C"},
       "type[val=oddPage] vAlign[val=center]"},
      {"a centred page ended by a column break",
       {body("A"), page_break(PageBreak::page), centred("B"), page_break(PageBreak::column),
        body("C")},
       {"A", "<section nextPage>", "B <section nextPage center>", "C"},
       "type[val=nextColumn]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = write(book_of(c.blocks));
    const std::string xml = read_part(output, "word/document.xml");
    const Part document(xml);
    std::vector<std::string> paragraphs;
    for (xmlNode* p :
         document.nodes("/w:document/w:body/w:p[w:r/w:t='A'] | "
                        "/w:document/w:body/w:p[w:r/w:t='A']/following-sibling::w:p")) {
      std::string text;
      for (xmlNode* t : document.nodes("w:r/w:t", p)) {
        xmlChar* value = xmlNodeGetContent(t);
        text += reinterpret_cast<const char*>(value);
        xmlFree(value);
      }
      std::string ending;
      for (xmlNode* br : document.nodes("w:r/w:br", p)) {
        ending = "<br " + w_value(br, "type") + ">";
      }
      for (xmlNode* section : document.nodes("w:pPr/w:sectPr", p)) {
        // A copy of the template's page setup, its layout beside it.
        EXPECT_EQ(
            describe(section, "type"),
            "pgSz[w=8391 h=11906] pgMar[top=1134 right=1134 bottom=1134 left=1134 "
            "header=567 footer=567 gutter=0] cols[space=425]" +
                std::string(document.nodes("w:vAlign", section).empty() ? ""
                                                                        : " vAlign[val=center]") +
                " textDirection[val=tbRl] docGrid[type=lines linePitch=360]");
        ending = "<section";
        for (xmlNode* layout : document.nodes("w:type | w:vAlign", section)) {
          ending += " " + w_value(layout, "val");
        }
        ending += ">";
      }
      paragraphs.push_back(text.empty() ? ending : ending.empty() ? text : text + " " + ending);
    }
    EXPECT_EQ(paragraphs, c.paragraphs);
    const auto last = document.nodes("/w:document/w:body/w:sectPr");
    ASSERT_EQ(last.size(), 1u);
    std::string added;
    for (xmlNode* layout : document.nodes("w:type | w:vAlign", last[0])) {
      added += (added.empty() ? "" : " ") +
               std::string(reinterpret_cast<const char*>(layout->name)) +
               "[val=" + w_value(layout, "val") + "]";
    }
    EXPECT_EQ(added, c.last_section);
    // The copies use the document's own namespace declarations.
    EXPECT_EQ(xml.find("<w:sectPr xmlns"), std::string::npos);
  }
}

TEST_F(Marks, CaptionAndColophonStylesAreAddedOnlyWhenUsed) {
  const fs::path kit = kit_template();
  // The kit's template as it was before it had a colophon style of its own,
  // and that template with a caption style of its own, which stays as it is.
  const fs::path older = temp_ / "older.docx";
  const fs::path own = temp_ / "own.docx";
  Parts parts = read_package(kit);
  for (auto& [name, content] : parts) {
    if (name == "word/styles.xml") {
      const auto start = content.find(
          "<w:style w:type=\"paragraph\" w:customStyle=\"1\" "
          "w:styleId=\"VelnorColophon\">");
      ASSERT_NE(start, std::string::npos);
      content.erase(start, content.find("</w:style>", start) + 10 - start);
    }
  }
  write_package(older, parts);
  for (auto& [name, content] : parts) {
    if (name == "word/styles.xml") {
      content.insert(content.rfind("</w:styles>"),
                     "<w:style w:type=\"paragraph\" w:styleId=\"MyCaption\">"
                     "<w:name w:val=\"Velnor Caption\"/></w:style>");
    }
  }
  write_package(own, parts);
  const auto caption = [] { return make_block(BlockKind::caption, {plain_span("図の説明")}); };
  const auto colophon = [] { return make_block(BlockKind::colophon, {plain_span("底本：")}); };
  const struct {
    const char* name;
    fs::path template_path;
    std::vector<Block> blocks;
    std::vector<std::string> added;  // the names of the styles added, in order
    std::vector<std::string> used;   // each paragraph's style name
  } cases[] = {
      {"neither", kit, {body("本文")}, {}, {"Velnor Body"}},
      {"a caption",
       kit,
       {caption(), caption()},
       {"Velnor Caption"},
       {"Velnor Caption", "Velnor Caption"}},
      {"the colophon, in the kit's own style",
       kit,
       {body("本文"), colophon(), colophon()},
       {},
       {"Velnor Body", "Velnor Colophon", "Velnor Colophon"}},
      {"the colophon, in an older template",
       older,
       {body("本文"), colophon(), colophon()},
       {"Velnor Colophon"},
       {"Velnor Body", "Velnor Colophon", "Velnor Colophon"}},
      {"both",
       older,
       {caption(), colophon()},
       {"Velnor Caption", "Velnor Colophon"},
       {"Velnor Caption", "Velnor Colophon"}},
      {"the template's own caption style",
       own,
       {caption(), colophon()},
       {"Velnor Colophon"},
       {"Velnor Caption", "Velnor Colophon"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = write(book_of(c.blocks), c.template_path);
    const std::string before = read_part(c.template_path, "word/styles.xml");
    const std::string after = read_part(output, "word/styles.xml");
    if (c.added.empty()) {
      EXPECT_EQ(after, before);
    }
    const Part template_styles(before);
    const Part styles(after);
    std::vector<std::string> added;
    for (const std::string& name : styles.values("//w:style/w:name/@w:val")) {
      if (template_styles.values("//w:style[w:name/@w:val='" + name + "']").empty()) {
        added.push_back(name);
      }
    }
    EXPECT_EQ(added, c.added);
    for (const std::string& name : c.added) {
      // Smaller than the body's 21 half-points by one step, on the body's
      // style, without its first-line indent; captions centred like pictures.
      const std::string style = "//w:style[w:name/@w:val='" + name + "']";
      EXPECT_EQ(
          styles.values(style + "/@w:styleId"),
          std::vector<std::string>{name == "Velnor Caption" ? "VelnorCaption" : "VelnorColophon"});
      EXPECT_EQ(styles.values(style + "/w:basedOn/@w:val"), std::vector<std::string>{"VelnorBody"});
      EXPECT_EQ(describe(styles.nodes(style + "/w:rPr").at(0)), "sz[val=18] szCs[val=18]");
      EXPECT_EQ(describe(styles.nodes(style + "/w:pPr").at(0)),
                "ind[firstLineChars=0 firstLine=0]" +
                    std::string(name == "Velnor Caption" ? " jc[val=center]" : ""));
    }
    const Part document(read_part(output, "word/document.xml"));
    std::vector<std::string> used;
    // The book's paragraphs are the last ones.
    for (const std::string& id :
         document.values("/w:document/w:body/w:p[position() > last() - " +
                         std::to_string(c.used.size()) + "]/w:pPr/w:pStyle/@w:val")) {
      const auto names = styles.values("//w:style[@w:styleId='" + id + "']/w:name/@w:val");
      used.push_back(names.empty() ? "?" + id : names[0]);
    }
    EXPECT_EQ(used, c.used);
  }
}

TEST_F(Marks, ContentsEntriesHoldTheHeadingsTextAlone) {
  Span ruby = span_of("午后");
  ruby.kind = SpanKind::ruby;
  ruby.reading = "ごご";
  ruby.bold = true;
  ruby.emphasis = EmphasisMark::sesame;
  Span digits = span_of("12");
  digits.upright = true;
  Span wavy = span_of("の授業");
  wavy.side_line = SideLine::wavy;
  wavy.size_steps = 2;
  Book book = book_of({make_block(BlockKind::chapter, {span_of("一、"), ruby, digits, wavy}),
                       body("本文"), make_block(BlockKind::section, {span_of("節")})});
  book.table_of_contents = true;
  const fs::path output = write(book);
  const Part document(read_part(output, "word/document.xml"));
  // The entries: plain runs of the text a reader sees, digits kept upright.
  EXPECT_EQ(document.values("//w:hyperlink"), (std::vector<std::string>{"一、午后12の授業", "節"}));
  EXPECT_TRUE(document.nodes("//w:hyperlink//w:ruby").empty());
  std::vector<std::string> properties;
  for (xmlNode* run : document.nodes("//w:hyperlink/w:r")) {
    const auto found = document.nodes("w:rPr", run);
    properties.push_back(describe(found.empty() ? nullptr : found[0]));
  }
  EXPECT_EQ(properties, (std::vector<std::string>{"", "", "eastAsianLayout[vert=1]", "", ""}));
  // The heading itself keeps its marks.
  EXPECT_EQ(document.values("//w:p[w:bookmarkStart]//w:rt"), std::vector<std::string>{"ごご"});
  EXPECT_EQ(document.values("//w:p[w:bookmarkStart]//w:u/@w:val"),
            std::vector<std::string>{"wave"});
}
