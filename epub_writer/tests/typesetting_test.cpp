// How annotated text is set, read back: the markup of every span property, the
// classes and styles of block layouts and page breaks, centred pages and the
// spine, the reading in parentheses for readers without ruby, the converter's
// own stylesheet and its rules, and books without annotations left as they were.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>
#include <set>

#include "epub_reader.hpp"
#include "foundation/failure.hpp"

using namespace epub_test;
using book_model::Block;
using book_model::BlockKind;
using book_model::EmphasisMark;
using book_model::PageBreak;
using book_model::Script;
using book_model::SideLine;
using book_model::Span;
using book_model::Spans;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

const std::string FIXED_SHEET = "EPUB/style/typesetting.css";
const std::string BOOK_SHEET = "EPUB/style/vertical_book.css";

Span text(std::string value, const std::function<void(Span&)>& set = {}) {
  Span span = book_model::plain_span(std::move(value));
  if (set) {
    set(span);
  }
  return span;
}

Span ruby(std::string base, std::string reading, const std::function<void(Span&)>& set = {}) {
  Span span = text(std::move(base), set);
  span.kind = book_model::SpanKind::ruby;
  span.reading = std::move(reading);
  return span;
}

Block block(BlockKind kind, Spans spans, const std::function<void(Block&)>& set = {}) {
  Block made = book_model::make_block(kind, std::move(spans));
  if (set) {
    set(made);
  }
  return made;
}

Block paragraph(std::string value, const std::function<void(Block&)>& set = {}) {
  return block(BlockKind::body, {text(std::move(value))}, set);
}

Block page_break(PageBreak kind = PageBreak::page) {
  return block(BlockKind::page_break, {}, [kind](Block& b) { b.page_break = kind; });
}

const auto centred = [](Block& b) { b.layout.centred_page = true; };

// The book "題" with these blocks for its body.
book_model::Book book_with(std::vector<Block> blocks) {
  book_model::Book book = book_of("# 題\n");
  book.blocks = std::move(blocks);
  return book;
}

bool has_part(const Epub& epub, const std::string& name) {
  for (const auto& [part_name, content] : epub.parts) {
    if (part_name == name) {
      return true;
    }
  }
  return false;
}

std::string without_comments(std::string css) {
  for (std::size_t open; (open = css.find("/*")) != std::string::npos;) {
    css.erase(open, css.find("*/", open) + 2 - open);
  }
  return css;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \n\t");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(" \n\t") - first + 1));
}

struct Rule {
  std::vector<std::string> selectors;
  std::vector<std::string> declarations;  // "property: value", in order
};

// The rules of a stylesheet without nested blocks, read apart from the writer.
std::vector<Rule> rules_of(const std::string& stylesheet) {
  const std::string css = without_comments(stylesheet);
  std::vector<Rule> rules;
  std::size_t at = 0;
  for (std::size_t open; (open = css.find('{', at)) != std::string::npos;) {
    const std::size_t close = css.find('}', open);
    std::string prelude = css.substr(at, open - at);
    // An at-rule such as @charset ends with a semicolon before the selectors.
    if (const std::size_t semicolon = prelude.rfind(';'); semicolon != std::string::npos) {
      prelude.erase(0, semicolon + 1);
    }
    Rule rule;
    std::size_t from = 0;
    for (std::size_t comma; (comma = prelude.find(',', from)) != std::string::npos;
         from = comma + 1) {
      rule.selectors.push_back(trimmed(std::string_view(prelude).substr(from, comma - from)));
    }
    rule.selectors.push_back(trimmed(std::string_view(prelude).substr(from)));
    const std::string body = css.substr(open + 1, close - open - 1);
    from = 0;
    for (std::size_t semicolon; (semicolon = body.find(';', from)) != std::string::npos;
         from = semicolon + 1) {
      rule.declarations.push_back(trimmed(std::string_view(body).substr(from, semicolon - from)));
    }
    rules.push_back(std::move(rule));
    at = close + 1;
  }
  return rules;
}

// Every declaration of the rules whose selector list holds `selector`, in order.
std::vector<std::string> declarations_for(const std::vector<Rule>& rules,
                                          const std::string& selector) {
  std::vector<std::string> out;
  for (const Rule& rule : rules) {
    if (std::find(rule.selectors.begin(), rule.selectors.end(), selector) != rule.selectors.end()) {
      out.insert(out.end(), rule.declarations.begin(), rule.declarations.end());
    }
  }
  return out;
}

// Whether a selector of `rules` names the class `name`.
bool styles_class(const std::vector<Rule>& rules, const std::string& name) {
  const std::regex names_it("\\." + name + "(?![A-Za-z0-9_-])");
  for (const Rule& rule : rules) {
    for (const std::string& selector : rule.selectors) {
      if (std::regex_search(selector, names_it)) {
        return true;
      }
    }
  }
  return false;
}

// Every class token of the class attributes in `markup`.
std::set<std::string> classes_in(const std::string& markup) {
  std::set<std::string> out;
  const std::regex attribute("class=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    const std::string value = (*it)[1];
    std::size_t from = 0;
    for (std::size_t space; (space = value.find(' ', from)) != std::string::npos;
         from = space + 1) {
      out.insert(value.substr(from, space - from));
    }
    out.insert(value.substr(from));
  }
  return out;
}

std::set<std::string> classes_in(const Xml& doc) {
  std::set<std::string> out;
  for (const std::string& value : doc.values("//@class")) {
    const std::set<std::string> tokens = classes_in("class=\"" + value + "\"");
    out.insert(tokens.begin(), tokens.end());
  }
  return out;
}

struct SpanCase {
  const char* name;
  Spans spans;
  std::string markup;  // the children of the paragraph, as serialised
  bool fixed_sheet;    // whether the book needs the converter's stylesheet
};

TEST(EpubTypesetting, EverySpanPropertyHasItsMarkup) {
  const auto mark = [](EmphasisMark m, bool left = false) {
    return [m, left](Span& s) {
      s.emphasis = m;
      s.emphasis_left = left;
    };
  };
  const auto line = [](SideLine l, bool left = false) {
    return [l, left](Span& s) {
      s.side_line = l;
      s.side_line_left = left;
    };
  };
  const auto size = [](int steps) { return [steps](Span& s) { s.size_steps = steps; }; };
  const auto note = [](Span& s) { s.two_lines = true; };
  const auto bold = [](Span& s) { s.bold = true; };
  const SpanCase cases[] = {
      {"sesame marks on the right, as notation gives them",
       {text("強", mark(EmphasisMark::sesame))},
       "<span class=\"sesame\">強</span>",
       false},
      {"upright, as notation gives it",
       {text("12", [](Span& s) { s.upright = true; })},
       "<span class=\"upright\">12</span>",
       false},
      {"sesame marks on the left",
       {text("強", mark(EmphasisMark::sesame, true))},
       "<span class=\"sesame emphasis-left\">強</span>",
       true},
      {"white sesame",
       {text("点", mark(EmphasisMark::white_sesame))},
       "<span class=\"white-sesame\">点</span>",
       true},
      {"black circles",
       {text("点", mark(EmphasisMark::black_circle))},
       "<span class=\"black-circle\">点</span>",
       true},
      {"white circles on the left",
       {text("点", mark(EmphasisMark::white_circle, true))},
       "<span class=\"white-circle emphasis-left\">点</span>",
       true},
      {"black triangles",
       {text("点", mark(EmphasisMark::black_triangle))},
       "<span class=\"black-triangle\">点</span>",
       true},
      {"white triangles",
       {text("点", mark(EmphasisMark::white_triangle))},
       "<span class=\"white-triangle\">点</span>",
       true},
      {"double circles",
       {text("点", mark(EmphasisMark::double_circle))},
       "<span class=\"double-circle\">点</span>",
       true},
      {"bullseyes",
       {text("点", mark(EmphasisMark::bullseye))},
       "<span class=\"bullseye\">点</span>",
       true},
      {"saltires",
       {text("点", mark(EmphasisMark::saltire))},
       "<span class=\"saltire\">点</span>",
       true},
      {"left without marks is nothing",
       {text("字", [](Span& s) { s.emphasis_left = true; })},
       "字",
       false},
      {"a solid side line",
       {text("線", line(SideLine::solid))},
       "<span class=\"side-line-solid\">線</span>",
       true},
      {"a double side line on the left",
       {text("線", line(SideLine::double_line, true))},
       "<span class=\"side-line-double side-line-left\">線</span>",
       true},
      {"a chain line",
       {text("線", line(SideLine::chain))},
       "<span class=\"side-line-chain\">線</span>",
       true},
      {"a dashed line",
       {text("線", line(SideLine::dashed))},
       "<span class=\"side-line-dashed\">線</span>",
       true},
      {"a wavy line",
       {text("線", line(SideLine::wavy))},
       "<span class=\"side-line-wavy\">線</span>",
       true},
      {"italic", {text("斜", [](Span& s) { s.italic = true; })}, "<i>斜</i>", true},
      {"superscript",
       {text("上", [](Span& s) { s.script = Script::superscript; })},
       "<sup>上</sup>",
       true},
      {"subscript",
       {text("下", [](Span& s) { s.script = Script::subscript; })},
       "<sub>下</sub>",
       true},
      {"two steps larger", {text("大", size(2))}, "<span class=\"larger-2\">大</span>", true},
      {"one step smaller", {text("小", size(-1))}, "<span class=\"smaller-1\">小</span>", true},
      {"sizes beyond the steps are the last step",
       {text("大", size(9)), text("小", size(-100)),
        text("極", size(std::numeric_limits<int>::min()))},
       "<span class=\"larger-5\">大</span><span class=\"smaller-5\">小</span>"
       "<span class=\"smaller-5\">極</span>",
       true},
      {"ruby on the left",
       {ruby("漢字", "かんじ", [](Span& s) { s.ruby_left = true; })},
       "<ruby class=\"ruby-left\">漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby>",
       true},
      {"left on plain text is no ruby",
       {text("字", [](Span& s) { s.ruby_left = true; })},
       "字",
       false},
      {"marks over ruby",
       {ruby("漢字", "かんじ", mark(EmphasisMark::black_circle))},
       "<span class=\"black-circle\"><ruby>漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby></span>",
       true},
      {"everything on one span, outermost first",
       {text("12",
             [](Span& s) {
               s.script = Script::superscript;
               s.italic = true;
               s.emphasis = EmphasisMark::saltire;
               s.side_line = SideLine::wavy;
               s.upright = true;
               s.size_steps = 1;
             })},
       "<sup><i><span class=\"saltire side-line-wavy upright larger-1\">12</span></i></sup>",
       true},
      {"a note within the line in parentheses",
       {text("前"), text("注", note), text("後")},
       "前<span class=\"two-lines\">（注）</span>後",
       true},
      {"one note over several spans, bold inside it",
       {text("a", note), text("b", [](Span& s) { s.two_lines = s.bold = true; }),
        ruby("c", "d", note)},
       "<span "
       "class=\"two-lines\">（a<b>b</b><ruby>c<rp>（</rp><rt>d</rt><rp>）</rp></ruby>）</span>",
       true},
      {"bold running into a note closes before it",
       {text("太", bold), text("注", [](Span& s) { s.two_lines = s.bold = true; }),
        text("太", bold)},
       "<b>太</b><span class=\"two-lines\">（<b>注</b>）</span><b>太</b>",
       true},
      {"a note in brackets of its own takes no parentheses",
       {text("〔注〕", note), text("と"), text("（注）", note)},
       "<span class=\"two-lines\">〔注〕</span>と<span class=\"two-lines\">（注）</span>",
       true},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub = written(
        dir.path(),
        book_with({block(BlockKind::chapter, {text("章")}), block(BlockKind::body, c.spans)}),
        test_options());
    const Xml chapter = epub.xml("EPUB/text/chapter-001.xhtml");
    EXPECT_EQ(chapter.inner_markup("//x:p"), std::vector<std::string>{c.markup});
    EXPECT_EQ(has_part(epub, FIXED_SHEET), c.fixed_sheet);
    if (c.fixed_sheet) {
      const std::vector<Rule> rules = rules_of(epub.part(FIXED_SHEET));
      for (const std::string& name : classes_in(c.markup)) {
        EXPECT_TRUE(styles_class(rules, name)) << "no rule for ." << name;
      }
    }
  }
}

struct RuleCase {
  const char* selector;
  std::vector<std::string> declarations;  // each among the selector's declarations
};

TEST(EpubTypesetting, TheFixedStylesheetSetsEachClassNatively) {
  TempDir dir;
  const Epub epub = written(
      dir.path(), book_with({paragraph("本文", [](Block& b) { b.layout.first_indent = 1; })}),
      test_options());
  const std::vector<Rule> rules = rules_of(epub.part(FIXED_SHEET));
  EXPECT_EQ(epub.part(FIXED_SHEET).rfind("@charset \"UTF-8\";", 0), 0u);
  const RuleCase cases[] = {
      {".sesame",
       {"-epub-text-emphasis-style: filled sesame", "text-emphasis-style: filled sesame"}},
      {".white-sesame",
       {"-epub-text-emphasis-style: open sesame", "text-emphasis-style: open sesame"}},
      {".black-circle", {"text-emphasis-style: filled circle"}},
      {".white-circle", {"text-emphasis-style: open circle"}},
      {".black-triangle", {"text-emphasis-style: filled triangle"}},
      {".white-triangle", {"text-emphasis-style: open triangle"}},
      // CSS's open double circle is ◎ (U+25CE), its filled one ◉ (U+25C9).
      {".double-circle", {"text-emphasis-style: open double-circle"}},
      {".bullseye", {"text-emphasis-style: filled double-circle"}},
      {".saltire", {"-epub-text-emphasis-style: \"×\"", "text-emphasis-style: \"×\""}},
      {".emphasis-left",
       {"-webkit-text-emphasis-position: under", "text-emphasis-position: over left"}},
      {"rt", {"text-emphasis-style: none"}},
      {".side-line-solid",
       {"text-decoration-line: underline", "text-underline-position: right",
        "-epub-text-underline-position: right"}},
      {".side-line-double", {"text-decoration-line: underline", "text-decoration-style: double"}},
      {".side-line-chain", {"text-decoration-style: dotted"}},
      {".side-line-dashed", {"text-decoration-style: dashed"}},
      {".side-line-wavy", {"text-decoration-style: wavy"}},
      {".side-line-left", {"text-underline-position: left"}},
      {"ruby.ruby-left", {"-webkit-ruby-position: after", "ruby-position: under"}},
      {".upright", {"-epub-text-combine: horizontal", "text-combine-upright: all"}},
      {"sup", {"font-size: 60%"}},
      {".larger-1", {"font-size: 120%"}},
      {".larger-5", {"font-size: 249%"}},
      {".smaller-1", {"font-size: 83%"}},
      {".smaller-5", {"font-size: 40%"}},
      {".two-lines", {"font-size: 70%"}},
      {".recto-break",
       {"page-break-before: always", "page-break-before: left", "break-before: recto"}},
      {".spread-break",
       {"page-break-before: always", "page-break-before: right", "break-before: verso"}},
      {".column-break", {"page-break-before: always", "break-before: page"}},
      {"html.centred-page", {"width: 100%", "height: 100%"}},
      {"body.centred-page", {"display: flex", "flex-direction: column"}},
      {"body.centred-page > :first-child", {"margin-right: auto"}},
      {"body.centred-page > :last-child", {"margin-left: auto"}},
      {".caption", {"text-indent: 0", "break-before: avoid", "page-break-before: avoid"}},
      {".colophon", {"text-indent: 0"}},
      {":not(.colophon) + .colophon", {"margin-right: 2em"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.selector);
    const std::vector<std::string> declarations = declarations_for(rules, c.selector);
    for (const std::string& expected : c.declarations) {
      EXPECT_NE(std::find(declarations.begin(), declarations.end(), expected), declarations.end())
          << expected;
    }
  }
  // A reader that knows the standard form of a property takes it: it comes
  // after the -epub- and -webkit- forms in every rule.
  for (const Rule& rule : rules) {
    for (std::size_t i = 0; i < rule.declarations.size(); ++i) {
      const std::string& declaration = rule.declarations[i];
      for (const std::string prefix : {"-epub-", "-webkit-"}) {
        if (declaration.rfind(prefix, 0) != 0) {
          continue;
        }
        const std::string property = declaration.substr(0, declaration.find(':'));
        std::string standard = property.substr(prefix.size()) + ":";
        if (standard == "text-combine:") {
          standard = "text-combine-upright:";
        }
        bool standard_later = false;
        bool standard_anywhere = false;
        for (std::size_t j = 0; j < rule.declarations.size(); ++j) {
          if (rule.declarations[j].rfind(standard, 0) == 0) {
            standard_anywhere = true;
            standard_later = standard_later || j > i;
          }
        }
        EXPECT_TRUE(standard_later || !standard_anywhere)
            << rule.selectors.front() << ": " << declaration;
      }
    }
  }
}

struct BlockCase {
  const char* name;
  std::vector<Block> blocks;          // after the chapter heading
  std::vector<std::string> elements;  // "tag.classes#id{style}" after the heading
};

// Each element of the body after the first as "tag.classes#id{style}".
std::vector<std::string> elements_after_heading(const Xml& doc) {
  std::vector<std::string> out;
  const std::size_t count = doc.count("/x:html/x:body/*");
  for (std::size_t i = 2; i <= count; ++i) {
    const std::string element = "/x:html/x:body/*[" + std::to_string(i) + "]";
    std::string shown = doc.names(element).front();
    if (const std::string classes = doc.value(element + "/@class"); !classes.empty()) {
      shown += "." + classes;
    }
    if (const std::string id = doc.value(element + "/@id"); !id.empty()) {
      shown += "#" + id;
    }
    if (doc.count(element + "/@style") != 0) {
      shown += "{" + doc.value(element + "/@style") + "}";
    }
    out.push_back(shown);
  }
  return out;
}

TEST(EpubTypesetting, BlockLayoutsAndPageBreaksBecomeStylesAndClasses) {
  const auto layout = [](std::optional<int> first, std::optional<int> wrap,
                         std::optional<int> foot = std::nullopt,
                         std::optional<int> line_chars = std::nullopt) {
    return [=](Block& b) {
      b.layout.first_indent = first;
      b.layout.wrap_indent = wrap;
      b.layout.foot = foot;
      b.layout.line_chars = line_chars;
    };
  };
  const BlockCase cases[] = {
      {"a first-line indent", {paragraph("字", layout(3, std::nullopt))}, {"p{text-indent:3em}"}},
      {"no first-line indent", {paragraph("字", layout(0, std::nullopt))}, {"p{text-indent:0}"}},
      {"the same indent for every line",
       {paragraph("字", layout(2, 2))},
       {"p{padding-top:2em;text-indent:0}"}},
      {"a hanging indent",
       {paragraph("字", layout(0, 3))},
       {"p{padding-top:3em;text-indent:-3em}"}},
      {"later lines deeper",
       {paragraph("字", layout(3, 4))},
       {"p{padding-top:4em;text-indent:-1em}"}},
      {"later lines only, the first keeps the book's indent",
       {paragraph("字", layout(std::nullopt, 4))},
       {"p{padding-top:4em}"}},
      {"at the foot",
       {paragraph("字", layout(std::nullopt, std::nullopt, 0))},
       {"p{text-align:end}"}},
      {"three above the foot",
       {paragraph("字", layout(std::nullopt, std::nullopt, 3))},
       {"p{text-align:end;padding-bottom:3em}"}},
      {"lines of twenty",
       {paragraph("字", layout(std::nullopt, std::nullopt, std::nullopt, 20))},
       {"p{max-height:20em}"}},
      {"all of it on a section heading",
       {block(BlockKind::section, {text("節")}, layout(1, 2, 0, 30))},
       {"h2.section#section-1{padding-top:2em;text-indent:-1em;text-align:end;max-height:30em}"}},
      {"numbers no page holds are bounded",
       {paragraph("字", layout(5000, -7, -2, 0)),
        paragraph("字", layout(-1, std::nullopt, 99999, -3))},
       {"p{padding-top:0;text-indent:1000em;text-align:end}",
        "p{text-indent:0;text-align:end;padding-bottom:1000em}"}},
      {"a caption and the colophon",
       {block(BlockKind::caption, {text("図の説明")}), paragraph("本文"),
        block(BlockKind::colophon, {text("底本：")}), block(BlockKind::colophon, {text("入力：")})},
       {"p.caption", "p", "p.colophon", "p.colophon"}},
      {"every kind of page break",
       {paragraph("一"), page_break(), paragraph("二"), page_break(PageBreak::recto),
        paragraph("三"), page_break(PageBreak::column), paragraph("四"),
        page_break(PageBreak::spread), paragraph("五")},
       {"p", "p.page-break", "p.recto-break", "p.column-break", "p.spread-break"}},
      {"a break before a heading joins its class",
       {paragraph("一"), page_break(PageBreak::recto), block(BlockKind::section, {text("節")})},
       {"p", "h2.section recto-break#section-1"}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Block> blocks = {block(BlockKind::chapter, {text("章")})};
    blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
    TempDir dir;
    const Epub epub = written(dir.path(), book_with(blocks), test_options());
    const Xml chapter = epub.xml("EPUB/text/chapter-001.xhtml");
    EXPECT_EQ(elements_after_heading(chapter), c.elements);
    EXPECT_TRUE(has_part(epub, FIXED_SHEET));
    const std::vector<Rule> rules = rules_of(epub.part(FIXED_SHEET));
    for (const std::string& name : classes_in(chapter)) {
      if (name != "chapter" && name != "section" && name != "text-page" && name != "page-break") {
        EXPECT_TRUE(styles_class(rules, name)) << "no rule for ." << name;
      }
    }
  }
}

struct DocumentsCase {
  const char* name;
  std::vector<Block> blocks;
  // After the title page, each document as "file[ @spine properties][ html.class]
  // body.class: elements" with each element as "tag.classes".
  std::vector<std::string> documents;
};

std::string shown_document(const Epub& epub, const std::string& file) {
  const Xml opf = epub.xml("EPUB/package.opf");
  const std::string href = file.substr(5);
  const std::string id = opf.value("//opf:item[@href='" + href + "']/@id");
  std::string shown = href.substr(5);
  if (const std::string properties = opf.value("//opf:itemref[@idref='" + id + "']/@properties");
      !properties.empty()) {
    shown += " @" + properties;
  }
  const Xml doc = epub.xml(file);
  if (const std::string html_class = doc.value("/x:html/@class"); !html_class.empty()) {
    shown += " html." + html_class;
  }
  shown += " body." + doc.value("/x:html/x:body/@class") + ":";
  const std::vector<std::string> names = doc.names("/x:html/x:body/*");
  for (std::size_t i = 0; i < names.size(); ++i) {
    shown += " " + names[i];
    const std::string classes = doc.value("/x:html/x:body/*[" + std::to_string(i + 1) + "]/@class");
    if (!classes.empty()) {
      shown += "." + classes;
    }
  }
  return shown;
}

TEST(EpubTypesetting, CentredPagesAndBreaksBetweenDocuments) {
  const Block one = block(BlockKind::chapter, {text("一")});
  const Block two = block(BlockKind::chapter, {text("二")});
  const DocumentsCase cases[] = {
      {"a centred page between page breaks",
       {one, paragraph("前"), page_break(), paragraph("中", centred), paragraph("続"), page_break(),
        paragraph("後")},
       {"chapter-001.xhtml body.text-page: h1.chapter p",
        "chapter-001_2.xhtml html.centred-page body.text-page centred-page: p p",
        "chapter-001_3.xhtml body.text-page: p"}},
      {"a centred page runs to the next chapter",
       {one, paragraph("中", centred), paragraph("続"), two, paragraph("後")},
       {"chapter-001.xhtml body.text-page: h1.chapter",
        "chapter-001_2.xhtml html.centred-page body.text-page centred-page: p p",
        "chapter-002.xhtml body.text-page: h1.chapter p"}},
      {"a centred chapter heading keeps the chapter's file",
       {block(BlockKind::chapter, {text("一")}, centred), page_break(), paragraph("本文")},
       {"chapter-001.xhtml html.centred-page body.text-page centred-page: h1.chapter",
        "chapter-001_2.xhtml body.text-page: p"}},
      {"a centred page before the first chapter",
       {paragraph("献辞", centred), page_break(), paragraph("前書き"), one},
       {"opening.xhtml html.centred-page body.text-page centred-page: p",
        "opening_2.xhtml body.text-page: p", "chapter-001.xhtml body.text-page: h1.chapter"}},
      {"a recto before a chapter: its document on the left",
       {one, paragraph("本文"), page_break(PageBreak::recto), two, paragraph("本文")},
       {"chapter-001.xhtml body.text-page: h1.chapter p",
        "chapter-002.xhtml @page-spread-left body.text-page: h1.chapter recto-break p"}},
      {"a new spread before a chapter: its document on the right",
       {one, paragraph("本文"), page_break(PageBreak::spread), two},
       {"chapter-001.xhtml body.text-page: h1.chapter p",
        "chapter-002.xhtml @page-spread-right body.text-page: h1.chapter spread-break"}},
      {"a page or column break before a chapter asks nothing more",
       {one, paragraph("本文"), page_break(PageBreak::column), two},
       {"chapter-001.xhtml body.text-page: h1.chapter p",
        "chapter-002.xhtml body.text-page: h1.chapter"}},
      {"a recto after a centred page",
       {one, paragraph("中", centred), page_break(PageBreak::recto), paragraph("後")},
       {"chapter-001.xhtml body.text-page: h1.chapter",
        "chapter-001_2.xhtml html.centred-page body.text-page centred-page: p",
        "chapter-001_3.xhtml @page-spread-left body.text-page: p.recto-break"}},
      {"the body opening on a recto",
       {page_break(PageBreak::recto), one, paragraph("本文")},
       {"chapter-001.xhtml @page-spread-left body.text-page: h1.chapter recto-break p"}},
  };
  for (const DocumentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub = written(dir.path(), book_with(c.blocks), test_options());
    std::vector<std::string> files = spine_files(epub);
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), "EPUB/text/title.xhtml");
    std::vector<std::string> shown;
    for (std::size_t i = 1; i < files.size(); ++i) {
      shown.push_back(shown_document(epub, files[i]));
    }
    EXPECT_EQ(shown, c.documents);
  }
}

TEST(EpubTypesetting, SectionsAfterACentredPageAreFoundInTheirOwnDocument) {
  TempDir dir;
  const Epub epub =
      written(dir.path(),
              book_with({block(BlockKind::chapter, {text("一")}), paragraph("中", centred),
                         page_break(), block(BlockKind::section, {text("節")}), paragraph("本文")}),
              test_options());
  const std::vector<std::string> hrefs =
      epub.xml("EPUB/nav.xhtml").values("//x:nav[@epub:type='toc']//x:a/@href");
  EXPECT_EQ(hrefs, (std::vector<std::string>{"text/title.xhtml", "text/chapter-001.xhtml",
                                             "text/chapter-001_3.xhtml#section-1"}));
  EXPECT_EQ(epub.xml("EPUB/text/chapter-001_3.xhtml").count("//*[@id='section-1']"), 1u);
}

TEST(EpubTypesetting, TooManyCentredPagesAreRefused) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i <= epub_writer::MAX_CHAPTERS; ++i) {
    blocks.push_back(paragraph("中", centred));
    blocks.push_back(page_break());
  }
  try {
    epub_writer::make_epub(book_with(std::move(blocks)), test_options());
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "RuntimeError");
  }
}

struct RubyCase {
  const char* name;
  book_model::Book book;
  std::string part;
  std::string element;  // the element holding the ruby
  std::string text;     // its text as a reader without ruby shows it
};

TEST(EpubTypesetting, EveryRubyShowsItsReadingInParenthesesWithoutRubySupport) {
  book_model::Book left_title = book_of("# 題\n");
  left_title.title_spans = {ruby("題", "だい", [](Span& s) { s.ruby_left = true; })};
  const RubyCase cases[] = {
      {"in the body", book_of("# 題\n# 章\n|漢字《かんじ》と人々《ひとびと》\n"),
       "EPUB/text/chapter-001.xhtml", "//x:p", "漢字（かんじ）と人々（ひとびと）"},
      {"in bold and marks", book_of("# 題\n# 章\n**《《強》》|太字《ふとじ》**\n"),
       "EPUB/text/chapter-001.xhtml", "//x:p", "強太字（ふとじ）"},
      {"in the book's title", book_of("# |灯台《とうだい》\n"), "EPUB/text/title.xhtml", "//x:h1",
       "『灯台（とうだい）』"},
      {"in a chapter heading", book_of("# 題\n# |春《はる》の章\n"), "EPUB/text/chapter-001.xhtml",
       "//x:h1", "春（はる）の章"},
      {"on the left, in the title", left_title, "EPUB/text/title.xhtml", "//x:h1",
       "『題（だい）』"},
  };
  for (const RubyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub = written(dir.path(), c.book, test_options());
    const Xml doc = epub.xml(c.part);
    EXPECT_EQ(doc.value(c.element), c.text);
    const std::size_t rubies = doc.count("//x:ruby");
    ASSERT_GT(rubies, 0u);
    for (std::size_t i = 1; i <= rubies; ++i) {
      const std::string ruby = "(//x:ruby)[" + std::to_string(i) + "]";
      EXPECT_EQ(doc.names(ruby + "/*"), (std::vector<std::string>{"rp", "rt", "rp"}));
      EXPECT_EQ(doc.values(ruby + "/x:rp"), (std::vector<std::string>{"（", "）"}));
    }
    // Labels are what a reader sees, never the reading.
    for (const std::string& label : epub.xml("EPUB/nav.xhtml").values("//x:a")) {
      EXPECT_EQ(label.find("（"), std::string::npos) << label;
    }
  }
}

TEST(EpubTypesetting, TheFixedStylesheetComesBeforeTheAuthorsOwn) {
  TempDir dir;
  const std::string own = "@charset \"UTF-8\";\n.bullseye { color: red; }\n";
  write_bytes(dir / "own.css", own);
  epub_writer::EpubOptions options = test_options();
  options.stylesheet = dir / "own.css";
  const Epub epub = written(
      dir.path(),
      book_with({block(BlockKind::chapter, {text("章")}),
                 block(BlockKind::body,
                       {text("点", [](Span& s) { s.emphasis = EmphasisMark::bullseye; })})}),
      options);
  EXPECT_EQ(epub.part(BOOK_SHEET), own);
  EXPECT_FALSE(declarations_for(rules_of(epub.part(FIXED_SHEET)), ".bullseye").empty());
  const Xml opf = epub.xml("EPUB/package.opf");
  EXPECT_EQ(opf.values("//opf:item[@media-type='text/css']/@href"),
            (std::vector<std::string>{"style/typesetting.css", "style/vertical_book.css"}));
  for (const std::string& file : spine_files(epub)) {
    SCOPED_TRACE(file);
    EXPECT_EQ(epub.xml(file).values("//x:link[@rel='stylesheet']/@href"),
              (std::vector<std::string>{"../style/typesetting.css", "../style/vertical_book.css"}));
  }
}

// Every mark of the manuscript format and all notation.
const std::string EVERY_MARK =
    "# 灯台の|坂道《さかみち》\n"
    "### **港町**の記録\n"
    "前書き。\n"
    "# 第一章　|春《はる》の便り\n"
    "## 坂の上の家\n"
    "### 覚え書き\n"
    "- 東風の日\n"
    "---\n"
    "|漢字《かんじ》と人々《ひとびと》、《《強調》》と**《《太い強調》》**。\n"
    "12月25日、本当!?　**12**と**|太字《ふとじ》**。\n"
    "# 第二章\n"
    "本文。\n";

// The classes the kit's stylesheet documents: all a book without annotations uses.
const std::set<std::string> KIT_CLASSES = {"title-page",
                                           "contents-page",
                                           "text-page",
                                           "book-title",
                                           "book-subtitle",
                                           "book-author",
                                           "guidance-heading",
                                           "guidance",
                                           "contents-heading",
                                           "chapter",
                                           "section",
                                           "sub-heading",
                                           "blank",
                                           "image",
                                           "page-break",
                                           "sesame",
                                           "upright"};

TEST(EpubTypesetting, ABookWithoutAnnotationsIsWrittenAsBefore) {
  struct Case {
    const char* name;
    book_model::Book book;
  };
  const Case cases[] = {
      {"a title only", book_of("# 題\n", false)},
      {"the sample",
       book_of(read_bytes(fs::path(VDOCX_SOURCE_DIR) / "examples" / "sample" / "book.md"))},
      {"every mark with contents and author", book_of(EVERY_MARK, true, true, "著者")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Epub epub = written(dir.path(), c.book, test_options());
    EXPECT_FALSE(has_part(epub, FIXED_SHEET));
    const Xml opf = epub.xml("EPUB/package.opf");
    EXPECT_EQ(opf.values("//opf:item[@media-type='text/css']/@href"),
              std::vector<std::string>{"style/vertical_book.css"});
    EXPECT_EQ(opf.count("//opf:itemref/@properties"), 0u);
    for (const std::string& file : spine_files(epub)) {
      SCOPED_TRACE(file);
      const Xml doc = epub.xml(file);
      EXPECT_EQ(doc.values("//x:link[@rel='stylesheet']/@href"),
                std::vector<std::string>{"../style/vertical_book.css"});
      EXPECT_EQ(doc.count("//@style"), 0u);
      EXPECT_EQ(doc.count("/x:html/@class"), 0u);
      EXPECT_EQ(doc.count("//x:i | //x:sup | //x:sub"), 0u);
      for (const std::string& name : classes_in(doc)) {
        EXPECT_TRUE(KIT_CLASSES.contains(name)) << name;
      }
    }
  }
}

}  // namespace
