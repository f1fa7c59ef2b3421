#include "document_layer/document.hpp"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <map>
#include <random>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core_properties.hpp"
#include "document_layer/media_cleanup.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/utf8.hpp"
#include "foundation/zip_archive.hpp"
#include "package_names.hpp"
#include "pictures.hpp"
#include "text_checks.hpp"
#include "xml_support.hpp"

namespace document_layer {

using foundation::display_path;
using foundation::Failure;
using foundation::replace_file;
using foundation::ZipEntry;
using foundation::ZipReader;
using foundation::ZipWriter;
namespace kind = foundation::kind;
namespace utf8 = foundation::utf8;

namespace {

constexpr std::string_view MAIN_PART = "word/document.xml";
constexpr std::string_view STYLES_PART = "word/styles.xml";
constexpr std::string_view CONTENT_TYPES_PART = "[Content_Types].xml";
constexpr std::string_view DOCUMENT_CONTENT_TYPE =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

[[noreturn]] void fail(const std::string& message) {
  throw Failure(kind::document, message);
}

bool is_w(const xmlNode* node, std::string_view name) noexcept {
  return xml::is_element(node, W_NS, name);
}

std::optional<std::string> w_attribute(const xmlNode* node, const char* name) {
  xml::StringPtr text(xmlGetNsProp(node, xml::to_xml(name), xml::to_xml(W_NS.data())));
  if (!text) {
    return std::nullopt;
  }
  return std::string(xml::from_xml(text.get()));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The content type the package declares for its main part: an Override for
// the part wins over the Default of its extension (part names ignore case).
std::string main_part_content_type(const ZipReader& package) {
  const ZipEntry* entry = package.find(CONTENT_TYPES_PART);
  if (entry == nullptr) {
    fail("DOCX 文書ではありません（[Content_Types].xml がありません）: " + package.description());
  }
  xml::DocPtr types = xml::parse(package.read(*entry), std::string(CONTENT_TYPES_PART));
  std::optional<std::string> by_default;
  for (const xmlNode* child = xmlDocGetRootElement(types.get())->children; child != nullptr;
       child = child->next) {
    if (xml::is_element(child, CONTENT_TYPES_NS, "Override")) {
      if (equals_ignoring_ascii_case(xml::attribute(child, "PartName").value_or(""),
                                     "/" + std::string(MAIN_PART))) {
        return xml::attribute(child, "ContentType").value_or("");
      }
    } else if (xml::is_element(child, CONTENT_TYPES_NS, "Default") && !by_default) {
      if (equals_ignoring_ascii_case(xml::attribute(child, "Extension").value_or(""), "xml")) {
        by_default = xml::attribute(child, "ContentType").value_or("");
      }
    }
  }
  return by_default.value_or("");
}

void check_main_part_is_a_document(const ZipReader& package) {
  const std::string type = main_part_content_type(package);
  if (type != DOCUMENT_CONTENT_TYPE) {
    fail("Word 文書（.docx）ではありません（本文の種類: " + (type.empty() ? "なし" : type) +
         "）: " + package.description());
  }
}

xmlNode* new_w_child(xmlNode* parent, const char* name) {
  xmlNode* child = xmlNewDocNode(parent->doc, parent->ns, xml::to_xml(name), nullptr);
  if (child == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(parent, child);
  return child;
}

// The run's properties (w:rPr), made as its first child when it has none: the
// schema puts them before the run's content.
xmlNode* run_properties(xmlNode* run) {
  if (is_w(run->children, "rPr")) {
    return run->children;
  }
  xmlNode* properties = xmlNewDocNode(run->doc, run->ns, xml::to_xml("rPr"), nullptr);
  if (properties == nullptr) {
    throw std::bad_alloc();
  }
  if (run->children != nullptr) {
    xmlAddPrevSibling(run->children, properties);
  } else {
    xmlAddChild(run, properties);
  }
  return properties;
}

xmlNode* new_w_value(xmlNode* parent, const char* name, const std::string& value) {
  xmlNode* child = new_w_child(parent, name);
  xmlNewNsProp(child, parent->ns, xml::to_xml("val"), xml::to_xml(value.c_str()));
  return child;
}

// The order the schema gives the children of run properties (EG_RPrBase),
// paragraph properties (CT_PPr) and section properties (CT_SectPr). The
// transitional schema lets run properties come in any order, but Word and
// the strict schema keep this one.
// clang-format off
constexpr std::string_view RUN_PROPERTIES[] = {
    "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike",
    "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden",
    "color", "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr",
    "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish",
    "oMath"};
constexpr std::string_view PARAGRAPH_PROPERTIES[] = {
    "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr",
    "suppressLineNumbers", "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap",
    "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd",
    "snapToGrid", "spacing", "ind", "contextualSpacing", "mirrorIndents", "suppressOverlap", "jc",
    "textDirection", "textAlignment", "textboxTightWrap", "outlineLvl", "divId", "cnfStyle",
    "rPr", "sectPr", "pPrChange"};
constexpr std::string_view SECTION_PROPERTIES[] = {
    "headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz", "pgMar",
    "paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote",
    "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings",
    "sectPrChange"};
// clang-format on

std::optional<std::size_t> rank_in(std::span<const std::string_view> order, const xmlNode* node) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (is_w(node, order[i])) {
      return i;
    }
  }
  return std::nullopt;
}

// Links `child` into `parent` before the first child that the schema's
// `order` puts after it; children it does not know stay where they are.
void insert_in_order(xmlNode* parent, std::span<const std::string_view> order, xmlNode* child) {
  const std::optional<std::size_t> wanted = rank_in(order, child);
  for (xmlNode* sibling = parent->children; sibling != nullptr; sibling = sibling->next) {
    const std::optional<std::size_t> rank = rank_in(order, sibling);
    if (wanted && rank && *rank > *wanted) {
      xmlAddPrevSibling(sibling, child);
      return;
    }
  }
  xmlAddChild(parent, child);
}

// The child `name` of a properties element, made in its place when missing.
xmlNode* property(xmlNode* parent, std::span<const std::string_view> order, const char* name) {
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (is_w(child, name)) {
      return child;
    }
  }
  xmlNode* child = xmlNewDocNode(parent->doc, parent->ns, xml::to_xml(name), nullptr);
  if (child == nullptr) {
    throw std::bad_alloc();
  }
  insert_in_order(parent, order, child);
  return child;
}

void set_w_attribute(xmlNode* element, const char* name, const std::string& value) {
  if (xmlSetNsProp(element, element->ns, xml::to_xml(name), xml::to_xml(value.c_str())) ==
      nullptr) {
    throw std::bad_alloc();
  }
}

xmlNode* run_property(xmlNode* run, const char* name) {
  return property(run_properties(run), RUN_PROPERTIES, name);
}

// The paragraph's properties (w:pPr), made as its first child when it has none.
xmlNode* paragraph_properties(xmlNode* paragraph) {
  if (is_w(paragraph->children, "pPr")) {
    return paragraph->children;
  }
  xmlNode* properties = xmlNewDocNode(paragraph->doc, paragraph->ns, xml::to_xml("pPr"), nullptr);
  if (properties == nullptr) {
    throw std::bad_alloc();
  }
  if (paragraph->children != nullptr) {
    xmlAddPrevSibling(paragraph->children, properties);
  } else {
    xmlAddChild(paragraph, properties);
  }
  return properties;
}

// Fills a run with `text`: text elements, with w:br for line breaks and w:tab for tabs.
void fill_run(xmlNode* run, std::string_view text);

void add_text_element(xmlNode* run, std::string_view text) {
  xmlNode* element = new_w_child(run, "t");
  if (starts_or_ends_with_blank(text)) {
    xmlSetProp(element, xml::to_xml("xml:space"), xml::to_xml("preserve"));
  }
  xmlNode* content = xmlNewDocTextLen(run->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                      static_cast<int>(text.size()));
  if (content == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(element, content);
}

void append_run_text(const xmlNode* run, std::string& text);

// A ruby reads as its base; its reading is an aside, not text of the line.
void append_ruby_base_text(const xmlNode* ruby, std::string& text) {
  for (const xmlNode* part = ruby->children; part != nullptr; part = part->next) {
    if (is_w(part, "rubyBase")) {
      for (const xmlNode* run = part->children; run != nullptr; run = run->next) {
        if (is_w(run, "r")) {
          append_run_text(run, text);
        }
      }
    }
  }
}

void append_run_text(const xmlNode* run, std::string& text) {
  for (const xmlNode* child = run->children; child != nullptr; child = child->next) {
    if (is_w(child, "ruby")) {
      append_ruby_base_text(child, text);
    } else if (is_w(child, "t")) {
      xml::StringPtr content(xmlNodeGetContent(child));
      if (content) {
        text += xml::from_xml(content.get());
      }
    } else if (is_w(child, "tab")) {
      text += '\t';
    } else if (is_w(child, "cr")) {
      text += '\n';
    } else if (is_w(child, "br")) {
      const std::string type = w_attribute(child, "type").value_or("textWrapping");
      if (type == "textWrapping") {
        text += '\n';
      }
    }
  }
}

std::string paragraph_text(const xmlNode* paragraph) {
  std::string text;
  for (const xmlNode* child = paragraph->children; child != nullptr; child = child->next) {
    if (is_w(child, "r")) {
      append_run_text(child, text);
    } else if (is_w(child, "hyperlink")) {
      for (const xmlNode* run = child->children; run != nullptr; run = run->next) {
        if (is_w(run, "r")) {
          append_run_text(run, text);
        }
      }
    }
  }
  return text;
}

const xmlNode* w_child(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* child = parent == nullptr ? nullptr : parent->children; child != nullptr;
       child = child->next) {
    if (is_w(child, name)) {
      return child;
    }
  }
  return nullptr;
}

// The w:sz of a properties element's w:rPr, in half-points.
std::optional<unsigned> run_size(const xmlNode* properties_parent) {
  const xmlNode* size = w_child(w_child(properties_parent, "rPr"), "sz");
  if (size == nullptr) {
    return std::nullopt;
  }
  const std::string value = w_attribute(size, "val").value_or("");
  unsigned half_points = 0;
  for (const char c : value) {
    if (c < '0' || c > '9' || half_points > 100000) {
      return std::nullopt;
    }
    half_points = half_points * 10 + static_cast<unsigned>(c - '0');
  }
  return value.empty() || half_points == 0 ? std::nullopt : std::optional(half_points);
}

struct StyleSheet {
  struct Style {
    std::optional<std::string> based_on;
    std::optional<unsigned> half_points;
  };
  // Paragraph styles by display name; the first definition of a name wins.
  std::unordered_map<std::string, std::string> ids_by_name;
  std::unordered_map<std::string, Style> by_id;
  std::optional<unsigned> default_half_points;
};

StyleSheet read_style_sheet(const ZipReader& package) {
  const ZipEntry* entry = package.find(STYLES_PART);
  if (entry == nullptr) {
    fail("テンプレートにスタイル定義（word/styles.xml）がありません: " + package.description());
  }
  xml::DocPtr styles = xml::parse(package.read(*entry), std::string(STYLES_PART));
  StyleSheet sheet;
  for (const xmlNode* style = xmlDocGetRootElement(styles.get())->children; style != nullptr;
       style = style->next) {
    if (is_w(style, "docDefaults")) {
      sheet.default_half_points = run_size(w_child(style, "rPrDefault"));
      continue;
    }
    if (!is_w(style, "style")) {
      continue;
    }
    const std::optional<std::string> id = w_attribute(style, "styleId");
    if (!id) {
      continue;
    }
    const xmlNode* based_on = w_child(style, "basedOn");
    sheet.by_id.emplace(
        *id, StyleSheet::Style{based_on == nullptr ? std::nullopt : w_attribute(based_on, "val"),
                               run_size(style)});
    // A style without w:type is a paragraph style.
    if (w_attribute(style, "type").value_or("paragraph") != "paragraph") {
      continue;
    }
    if (const xmlNode* name = w_child(style, "name")) {
      if (std::optional<std::string> value = w_attribute(name, "val")) {
        sheet.ids_by_name.emplace(std::move(*value), *id);
      }
    }
  }
  return sheet;
}

// Follows the SAX2 events of word/document.xml and counts what paragraph_text()
// would read: runs directly in a body paragraph or in its hyperlinks, and the
// runs of a ruby's base inside them; in a run, the text of w:t, one character
// for w:tab and w:cr, and one for a w:br that is a line break (no w:type, or
// "textWrapping").
struct BodyCounter {
  static constexpr int NONE = -1;
  int depth = 0;
  bool root_is_document = false;
  bool body_seen = false;
  int body = NONE;  // depth of each open element of interest, or NONE
  int paragraph = NONE;
  int hyperlink = NONE;
  int run = NONE;
  int ruby = NONE;
  int ruby_base = NONE;
  int base_run = NONE;
  int text = NONE;
  BodyCounts counts;

  static BodyCounter& of(void* context) {
    return *static_cast<BodyCounter*>(static_cast<xmlParserCtxt*>(context)->_private);
  }
  static bool is_w_name(const xmlChar* uri, const xmlChar* local_name, std::string_view name) {
    return uri != nullptr && W_NS == xml::from_xml(uri) && name == xml::from_xml(local_name);
  }
  // The value of w:type among SAX2 attributes (name, prefix, URI, value, end).
  static std::optional<std::string_view> w_type(int count, const xmlChar** attributes) {
    for (int i = 0; i < count; ++i) {
      const xmlChar** attribute = attributes + 5 * i;
      if (is_w_name(attribute[2], attribute[0], "type")) {
        return std::string_view(xml::from_xml(attribute[3]),
                                static_cast<std::size_t>(attribute[4] - attribute[3]));
      }
    }
    return std::nullopt;
  }

  static void start(void* context, const xmlChar* local_name, const xmlChar*, const xmlChar* uri,
                    int, const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
    BodyCounter& c = of(context);
    ++c.depth;
    const auto is = [&](std::string_view name) { return is_w_name(uri, local_name, name); };
    if (c.depth == 1) {
      c.root_is_document = is("document");
    } else if (c.depth == 2 && c.root_is_document && !c.body_seen && is("body")) {
      c.body_seen = true;
      c.body = c.depth;
    } else if (c.body != NONE && c.depth == c.body + 1 && is("p")) {
      c.paragraph = c.depth;
      ++c.counts.paragraphs;
    } else if (c.paragraph != NONE && c.depth == c.paragraph + 1 && is("hyperlink")) {
      c.hyperlink = c.depth;
    } else if (c.paragraph != NONE && c.run == NONE &&
               (c.depth == c.paragraph + 1 ||
                (c.hyperlink != NONE && c.depth == c.hyperlink + 1)) &&
               is("r")) {
      c.run = c.depth;
    } else if (c.run != NONE && c.base_run == NONE && c.depth == c.run + 1 && is("ruby")) {
      c.ruby = c.depth;
    } else if (c.ruby != NONE && c.depth == c.ruby + 1 && is("rubyBase")) {
      c.ruby_base = c.depth;
    } else if (c.ruby_base != NONE && c.base_run == NONE && c.depth == c.ruby_base + 1 && is("r")) {
      c.base_run = c.depth;
    } else if ((c.base_run != NONE && c.depth == c.base_run + 1) ||
               (c.base_run == NONE && c.run != NONE && c.depth == c.run + 1)) {
      if (is("t")) {
        c.text = c.depth;
      } else if (is("tab") || is("cr")) {
        ++c.counts.chars;
      } else if (is("br") &&
                 w_type(attribute_count, attributes).value_or("textWrapping") == "textWrapping") {
        ++c.counts.chars;
      }
    }
  }

  static void end(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    BodyCounter& c = of(context);
    for (int* open : {&c.text, &c.base_run, &c.ruby_base, &c.ruby, &c.run, &c.hyperlink,
                      &c.paragraph, &c.body}) {
      if (*open == c.depth) {
        *open = NONE;
      }
    }
    --c.depth;
  }

  static void characters(void* context, const xmlChar* text, int length) {
    BodyCounter& c = of(context);
    if (c.text == NONE) {
      return;
    }
    for (int i = 0; i < length; ++i) {
      c.counts.chars += (text[i] & 0xC0) != 0x80 ? 1 : 0;  // one per lead byte
    }
  }
};

}  // namespace

BodyCounts count_body_paragraphs(const std::filesystem::path& path) {
  const ZipReader package = ZipReader::open(path);
  check_main_part_is_a_document(package);
  const ZipEntry* entry = package.find(MAIN_PART);
  if (entry == nullptr) {
    fail("DOCX 文書ではありません（word/document.xml がありません）: " + display_path(path));
  }
  xmlSAXHandler handler{};
  handler.startElementNs = BodyCounter::start;
  handler.endElementNs = BodyCounter::end;
  handler.characters = BodyCounter::characters;
  handler.cdataBlock = BodyCounter::characters;
  // Blank text is text here, as in the tree parse (libxml2 keeps blanks).
  handler.ignorableWhitespace = BodyCounter::characters;
  BodyCounter counter;
  xml::parse_in_pieces(handler, &counter, std::string(MAIN_PART),
                       [&](const auto& feed) { package.read_in_pieces(*entry, feed); });
  if (!counter.root_is_document) {
    fail("word/document.xml のルートが w:document ではありません: " + display_path(path));
  }
  if (!counter.body_seen) {
    fail("word/document.xml に本文（w:body）がありません: " + display_path(path));
  }
  return counter.counts;
}

std::string Element::local_name() const {
  return node_ == nullptr ? std::string() : std::string(xml::from_xml(node_->name));
}

void Run::set_bold() {
  run_property(node_, "b");
}

void Run::set_italic() {
  run_property(node_, "i");
}

void Run::set_emphasis(EmphasisMark mark) {
  const char* value = "comma";
  switch (mark) {
    case EmphasisMark::dot:
      value = "dot";
      break;
    case EmphasisMark::comma:
      break;
    case EmphasisMark::circle:
      value = "circle";
      break;
    case EmphasisMark::under_dot:
      value = "underDot";
      break;
  }
  set_w_attribute(run_property(node_, "em"), "val", value);
}

void Run::set_underline(Underline line) {
  const char* value = "single";
  switch (line) {
    case Underline::single:
      break;
    case Underline::double_line:
      value = "double";
      break;
    case Underline::dotted:
      value = "dotted";
      break;
    case Underline::dash:
      value = "dash";
      break;
    case Underline::wave:
      value = "wave";
      break;
  }
  set_w_attribute(run_property(node_, "u"), "val", value);
}

void Run::set_vertical_align(VerticalAlign align) {
  set_w_attribute(run_property(node_, "vertAlign"), "val",
                  align == VerticalAlign::superscript ? "superscript" : "subscript");
}

void Run::set_half_points(unsigned half_points) {
  set_w_attribute(run_property(node_, "sz"), "val", std::to_string(half_points));
  set_w_attribute(run_property(node_, "szCs"), "val", std::to_string(half_points));
}

void Run::set_upright() {
  set_w_attribute(run_property(node_, "eastAsianLayout"), "vert", "1");
}

void Run::set_two_lines(unsigned group) {
  xmlNode* layout = run_property(node_, "eastAsianLayout");
  set_w_attribute(layout, "id", std::to_string(group));
  set_w_attribute(layout, "combine", "1");
  set_w_attribute(layout, "combineBrackets", "none");
}

void Run::add_page_break() {
  xmlNode* page_break = new_w_child(node_, "br");
  xmlNewNsProp(page_break, node_->ns, xml::to_xml("type"), xml::to_xml("page"));
}

void Run::add_column_break() {
  set_w_attribute(new_w_child(node_, "br"), "type", "column");
}

Run RunContainer::add_run(std::string_view text) {
  check_xml_text(text);
  xmlNode* run = new_w_child(node_, "r");
  fill_run(run, text);
  return Run(run);
}

Run RunContainer::add_ruby(std::string_view base, std::string_view reading,
                           unsigned base_half_points, unsigned reading_half_points) {
  check_xml_text(base);
  check_xml_text(reading);
  xmlNode* ruby = new_w_child(new_w_child(node_, "r"), "ruby");
  xmlNode* layout = new_w_child(ruby, "rubyPr");
  new_w_value(layout, "rubyAlign", "distributeSpace");
  new_w_value(layout, "hps", std::to_string(reading_half_points));
  // How far the reading sits above the base's baseline: just under the base's height.
  new_w_value(layout, "hpsRaise",
              std::to_string(base_half_points > 3 ? base_half_points - 3 : base_half_points));
  new_w_value(layout, "hpsBaseText", std::to_string(base_half_points));
  new_w_value(layout, "lid", "ja-JP");
  xmlNode* reading_run = new_w_child(new_w_child(ruby, "rt"), "r");
  xmlNode* reading_properties = run_properties(reading_run);
  new_w_value(reading_properties, "sz", std::to_string(reading_half_points));
  new_w_value(reading_properties, "szCs", std::to_string(reading_half_points));
  fill_run(reading_run, reading);
  xmlNode* base_run = new_w_child(new_w_child(ruby, "rubyBase"), "r");
  fill_run(base_run, base);
  return Run(base_run);
}

void Paragraph::start_bookmark(unsigned id, std::string_view name) {
  check_xml_text(name);
  xmlNode* start = new_w_child(node_, "bookmarkStart");
  xmlNewNsProp(start, node_->ns, xml::to_xml("id"), xml::to_xml(std::to_string(id).c_str()));
  xmlNewNsProp(start, node_->ns, xml::to_xml("name"), xml::to_xml(std::string(name).c_str()));
}

void Paragraph::end_bookmark(unsigned id) {
  xmlNode* end = new_w_child(node_, "bookmarkEnd");
  xmlNewNsProp(end, node_->ns, xml::to_xml("id"), xml::to_xml(std::to_string(id).c_str()));
}

Hyperlink Paragraph::add_hyperlink(std::string_view anchor) {
  check_xml_text(anchor);
  xmlNode* link = new_w_child(node_, "hyperlink");
  xmlNewNsProp(link, node_->ns, xml::to_xml("anchor"), xml::to_xml(std::string(anchor).c_str()));
  xmlNewNsProp(link, node_->ns, xml::to_xml("history"), xml::to_xml("1"));
  return Hyperlink(link);
}

namespace {

void add_field_char(xmlNode* paragraph, const char* type) {
  xmlNode* mark = new_w_child(new_w_child(paragraph, "r"), "fldChar");
  xmlNewNsProp(mark, paragraph->ns, xml::to_xml("fldCharType"), xml::to_xml(type));
}

}  // namespace

void Paragraph::begin_field(std::string_view instruction) {
  check_xml_text(instruction);
  add_field_char(node_, "begin");
  xmlNode* text = new_w_child(new_w_child(node_, "r"), "instrText");
  xmlSetProp(text, xml::to_xml("xml:space"), xml::to_xml("preserve"));
  xmlNode* content = xmlNewDocTextLen(node_->doc, xml::to_xml(std::string(instruction).c_str()),
                                      static_cast<int>(instruction.size()));
  if (content == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(text, content);
  add_field_char(node_, "separate");
}

void Paragraph::end_field() {
  add_field_char(node_, "end");
}

void Paragraph::set_centered() {
  set_w_attribute(property(paragraph_properties(node_), PARAGRAPH_PROPERTIES, "jc"), "val",
                  "center");
}

void Paragraph::set_end_aligned() {
  // "right" rather than "end": the transitional value that every reader of
  // Word documents knows; in a vertical line it is the foot.
  set_w_attribute(property(paragraph_properties(node_), PARAGRAPH_PROPERTIES, "jc"), "val",
                  "right");
}

void Paragraph::set_indent(const Indent& indent) {
  xmlNode* element = property(paragraph_properties(node_), PARAGRAPH_PROPERTIES, "ind");
  // Word reads the character counts (in hundredths) and prefers them; other
  // readers take the twips.
  const auto set = [&](const char* chars_name, const char* twips_name, int chars) {
    set_w_attribute(element, chars_name, std::to_string(chars * 100));
    set_w_attribute(element, twips_name,
                    std::to_string(static_cast<long long>(chars) * indent.char_twips));
  };
  if (indent.start) {
    set("leftChars", "left", *indent.start);
  }
  if (indent.end) {
    set("rightChars", "right", *indent.end);
  }
  if (indent.first_line) {
    if (*indent.first_line >= 0) {
      set("firstLineChars", "firstLine", *indent.first_line);
    } else {
      set("hangingChars", "hanging", -*indent.first_line);
    }
  }
}

namespace {

void fill_run(xmlNode* run, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != '\t') {
      continue;
    }
    if (i > start) {
      add_text_element(run, text.substr(start, i - start));
    }
    new_w_child(run, c == '\t' ? "tab" : "br");
    start = i + 1;
  }
  if (start < text.size()) {
    add_text_element(run, text.substr(start));
  }
}

}  // namespace

struct Document::State {
  ZipReader package;
  xml::DocPtr doc;
  xmlNode* body = nullptr;
  xml::XPathContextPtr xpath;
  std::optional<StyleSheet> styles;
  // Paragraphs already serialised, and the processing instruction that stands
  // where they belong until the package is saved.
  std::vector<std::string> flushed;
  xmlNode* flushed_marker = nullptr;
  std::string flushed_marker_name;
  bool flushed_saved = false;
  BodyCounts flushed_counts{};  // of the paragraphs already serialised
  // Parts saved with new content instead of the package's, and parts added.
  std::map<std::string, std::string, std::less<>> replaced_parts;
  std::vector<std::pair<std::string, std::string>> added_parts;
  // Pictures to store, each once; found again by a hash of their bytes.
  std::vector<MediaPart> media{};
  std::unordered_multimap<std::size_t, std::size_t> media_by_hash{};
  std::optional<std::unordered_set<std::string>> relationship_ids{};  // read when first needed
  std::optional<unsigned> last_drawing_id{};
  unsigned last_media_number = 0;

  // The part's text as it will be saved: replaced, or as the package holds it.
  std::string part_text(const ZipEntry& entry) const {
    const auto replaced = replaced_parts.find(entry.name);
    return replaced != replaced_parts.end() ? replaced->second : package.read(entry);
  }

  std::string new_relationship_id() {
    if (!relationship_ids) {
      const ZipEntry* entry = package.find(MAIN_RELATIONSHIPS_PART);
      relationship_ids = entry == nullptr
                             ? std::unordered_set<std::string>()
                             : document_layer::relationship_ids(part_text(*entry), entry->name);
    }
    for (unsigned n = 1;; ++n) {
      std::string id = "rIdImage" + std::to_string(n);
      if (relationship_ids->insert(id).second) {
        return id;
      }
    }
  }

  // Part names ignore case; a name the template already uses is skipped.
  std::string new_media_name(std::string_view extension) {
    const auto lower = [](std::string_view text) {
      std::string out(text);
      for (char& c : out) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      return out;
    };
    std::unordered_set<std::string> taken;
    for (const ZipEntry& entry : package.entries()) {
      taken.insert(lower(entry.name));
    }
    for (const auto& [name, content] : added_parts) {
      taken.insert(lower(name));
    }
    for (const MediaPart& part : media) {
      taken.insert(lower(part.name));
    }
    // Numbered on across formats, as Word numbers them.
    while (true) {
      std::string name =
          "word/media/image" + std::to_string(++last_media_number) + "." + std::string(extension);
      if (!taken.contains(lower(name))) {
        return name;
      }
    }
  }

  const MediaPart& media_part(const InlinePicture& picture) {
    const std::size_t hash = std::hash<std::string_view>{}(picture.bytes);
    const auto [first, last] = media_by_hash.equal_range(hash);
    for (auto known = first; known != last; ++known) {
      if (media[known->second].bytes == picture.bytes) {
        return media[known->second];
      }
    }
    MediaPart part{new_media_name(picture.extension), new_relationship_id(),
                   std::string(picture.content_type), std::string(picture.bytes)};
    media_by_hash.emplace(hash, media.size());
    return media.emplace_back(std::move(part));
  }

  const StyleSheet& style_sheet() {
    if (!styles) {
      styles = read_style_sheet(package);
    }
    return *styles;
  }
  const std::string& style_id(std::string_view style_name) {
    const StyleSheet& sheet = style_sheet();
    const auto found = sheet.ids_by_name.find(std::string(style_name));
    if (found == sheet.ids_by_name.end()) {
      fail("テンプレートに段落スタイルがありません: " + std::string(style_name));
    }
    return found->second;
  }
};

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::open(const std::filesystem::path& path, std::string_view role) {
  ZipReader package = ZipReader::open(path, role);
  check_main_part_is_a_document(package);
  const ZipEntry* entry = package.find(MAIN_PART);
  if (entry == nullptr) {
    fail("DOCX 文書ではありません（word/document.xml がありません）: " + display_path(path));
  }
  xml::DocPtr doc = xml::parse(package.read(*entry), std::string(MAIN_PART));
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!is_w(root, "document")) {
    fail("word/document.xml のルートが w:document ではありません: " + display_path(path));
  }
  xmlNode* body = root->children;
  while (body != nullptr && !is_w(body, "body")) {
    body = body->next;
  }
  if (body == nullptr) {
    fail("word/document.xml に本文（w:body）がありません: " + display_path(path));
  }
  xml::XPathContextPtr xpath(xmlXPathNewContext(doc.get()));
  if (!xpath || xmlXPathRegisterNs(xpath.get(), xml::to_xml("w"), xml::to_xml(W_NS.data())) != 0) {
    fail("XPath を用意できません");
  }
  auto state = std::make_unique<State>(State{std::move(package),
                                             std::move(doc),
                                             body,
                                             std::move(xpath),
                                             std::nullopt,
                                             {},
                                             nullptr,
                                             {},
                                             false,
                                             {},
                                             {},
                                             {}});
  return Document(std::move(state));
}

Element Document::body() const {
  return Element(state_->body);
}

std::vector<Element> Document::xpath(Element context, std::string_view expression) const {
  xmlXPathContext* xpath = state_->xpath.get();
  xpath->node = context.node_;
  const std::string text(expression);
  xml::XPathObjectPtr result(xmlXPathEvalExpression(xml::to_xml(text.c_str()), xpath));
  if (!result) {
    fail("XPath を評価できません: " + text);
  }
  std::vector<Element> found;
  if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNode* node = result->nodesetval->nodeTab[i];
      if (node->type == XML_ELEMENT_NODE) {
        found.push_back(Element(node));
      }
    }
  }
  return found;
}

std::vector<Element> Document::children(Element parent) const {
  std::vector<Element> found;
  for (xmlNode* child = parent.node_->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      found.push_back(Element(child));
    }
  }
  return found;
}

void Document::remove(Element element) {
  xmlUnlinkNode(element.node_);
  xmlFreeNode(element.node_);
}

void Document::move_to_end(Element element) {
  xmlNode* parent = element.node_->parent;
  xmlUnlinkNode(element.node_);
  xmlAddChild(parent, element.node_);
}

Paragraph Document::append_paragraph() {
  xmlNode* body = state_->body;
  xmlNode* paragraph = xmlNewDocNode(body->doc, body->ns, xml::to_xml("p"), nullptr);
  if (paragraph == nullptr) {
    throw std::bad_alloc();
  }
  xmlNode* last = xmlGetLastChild(body);
  if (is_w(last, "sectPr")) {
    xmlAddPrevSibling(last, paragraph);
  } else {
    xmlAddChild(body, paragraph);
  }
  return Paragraph(paragraph);
}

unsigned Document::font_half_points(std::string_view style_name) {
  constexpr unsigned WORD_DEFAULT_HALF_POINTS = 20;
  constexpr int MAX_BASE_STYLES = 64;  // a loop of basedOn ends here
  const StyleSheet& sheet = state_->style_sheet();
  std::optional<std::string> id = state_->style_id(style_name);
  for (int depth = 0; id && depth < MAX_BASE_STYLES; ++depth) {
    const auto style = sheet.by_id.find(*id);
    if (style == sheet.by_id.end()) {
      break;
    }
    if (style->second.half_points) {
      return *style->second.half_points;
    }
    id = style->second.based_on;
  }
  return sheet.default_half_points.value_or(WORD_DEFAULT_HALF_POINTS);
}

void Document::require_style(std::string_view style_name) {
  state_->style_id(style_name);
}

void Document::set_style(Paragraph paragraph, std::string_view style_name) {
  const std::string& style_id = state_->style_id(style_name);
  xmlNode* node = paragraph.node_;
  xmlNode* properties = paragraph_properties(node);
  xmlNode* style = xmlNewDocNode(node->doc, node->ns, xml::to_xml("pStyle"), nullptr);
  xmlNewNsProp(style, node->ns, xml::to_xml("val"), xml::to_xml(style_id.c_str()));
  if (properties->children != nullptr) {
    xmlAddPrevSibling(properties->children, style);
  } else {
    xmlAddChild(properties, style);
  }
}

namespace {

// Points every reference to `from` in `node` and below it at `to`.
void redirect_namespace(xmlNode* node, const xmlNs* from, xmlNs* to) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) {
      continue;
    }
    if (node->ns == from) {
      node->ns = to;
    }
    for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      if (attribute->ns == from) {
        attribute->ns = to;
      }
    }
    redirect_namespace(node->children, from, to);
  }
}

// A copy made outside the tree declares the namespaces it uses on itself;
// once linked in, the declarations its new ancestors already make go.
void drop_inherited_declarations(xmlNode* copy) {
  xmlNs** link = &copy->nsDef;
  while (*link != nullptr) {
    xmlNs* declared = *link;
    xmlNs* outer = xmlSearchNs(copy->doc, copy->parent, declared->prefix);
    if (outer != nullptr && xmlStrEqual(outer->href, declared->href)) {
      xmlNode* only = copy;
      xmlNode* after = copy->next;
      copy->next = nullptr;  // the walk stays inside the copy
      redirect_namespace(only, declared, outer);
      copy->next = after;
      *link = declared->next;
      declared->next = nullptr;
      xmlFreeNs(declared);
    } else {
      link = &declared->next;
    }
  }
}

void apply_section_layout(xmlNode* section, const SectionLayout& layout) {
  const char* start = "nextPage";
  switch (layout.start) {
    case SectionStart::next_page:
      break;
    case SectionStart::next_column:
      start = "nextColumn";
      break;
    case SectionStart::odd_page:
      start = "oddPage";
      break;
    case SectionStart::even_page:
      start = "evenPage";
      break;
  }
  // Written even for the next page: the copied properties may say otherwise.
  set_w_attribute(property(section, SECTION_PROPERTIES, "type"), "val", start);
  if (layout.centred) {
    set_w_attribute(property(section, SECTION_PROPERTIES, "vAlign"), "val", "center");
  }
}

xmlNode* body_section(xmlNode* body) {
  xmlNode* section = nullptr;
  for (xmlNode* child = body->children; child != nullptr; child = child->next) {
    if (is_w(child, "sectPr")) {
      section = child;
    }
  }
  if (section == nullptr) {
    fail("テンプレートに sectPr（ページ設定）がありません。");
  }
  return section;
}

// A style identifier made of the name's ASCII letters and digits, numbered
// on while the styles hold it already.
std::string new_style_id(std::string_view name, const StyleSheet& sheet) {
  std::string base;
  for (const char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      base += c;
    }
  }
  if (base.empty()) {
    base = "Style";
  }
  std::string id = base;
  for (unsigned n = 2; sheet.by_id.contains(id); ++n) {
    id = base + std::to_string(n);
  }
  return id;
}

}  // namespace

void Document::add_paragraph_style(const ParagraphStyle& style) {
  check_xml_text(style.name);
  State& state = *state_;
  state.style_sheet();
  StyleSheet& sheet = *state.styles;
  if (sheet.ids_by_name.contains(style.name)) {
    return;
  }
  const std::string based_on = state.style_id(style.based_on);
  const unsigned half_points = style.half_points.value_or(font_half_points(style.based_on));
  const ZipEntry* entry = state.package.find(STYLES_PART);
  xml::DocPtr styles = xml::parse(state.part_text(*entry), std::string(STYLES_PART));
  xmlNode* root = xmlDocGetRootElement(styles.get());
  xmlNs* w = xmlSearchNsByHref(styles.get(), root, xml::to_xml(W_NS.data()));
  if (w == nullptr) {
    fail("word/styles.xml のルートが WordprocessingML の要素ではありません");
  }
  const std::string id = new_style_id(style.name, sheet);
  xmlNode* element = xmlNewDocNode(styles.get(), w, xml::to_xml("style"), nullptr);
  if (element == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(root, element);
  set_w_attribute(element, "type", "paragraph");
  set_w_attribute(element, "customStyle", "1");
  set_w_attribute(element, "styleId", id);
  new_w_value(element, "name", style.name);
  new_w_value(element, "basedOn", based_on);
  new_w_child(element, "qFormat");
  if (style.first_line_chars || style.centered) {
    xmlNode* paragraph = new_w_child(element, "pPr");
    if (style.first_line_chars) {
      xmlNode* indent = new_w_child(paragraph, "ind");
      set_w_attribute(indent, "firstLineChars", std::to_string(*style.first_line_chars * 100));
      set_w_attribute(
          indent, "firstLine",
          std::to_string(static_cast<long long>(*style.first_line_chars) * half_points * 10));
    }
    if (style.centered) {
      new_w_value(paragraph, "jc", "center");
    }
  }
  if (style.half_points) {
    xmlNode* run = new_w_child(element, "rPr");
    new_w_value(run, "sz", std::to_string(*style.half_points));
    new_w_value(run, "szCs", std::to_string(*style.half_points));
  }
  state.replaced_parts.insert_or_assign(entry->name, xml::serialize(styles.get()));
  sheet.ids_by_name.emplace(style.name, id);
  sheet.by_id.emplace(id, StyleSheet::Style{based_on, style.half_points});
}

std::optional<std::string> Document::attribute(Element element, std::string_view name) const {
  return w_attribute(element.node_, std::string(name).c_str());
}

void Document::end_section(Paragraph paragraph, const SectionLayout& layout) {
  xmlNode* properties = paragraph_properties(paragraph.node_);
  for (xmlNode* child = properties->children; child != nullptr; child = child->next) {
    if (is_w(child, "sectPr")) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
      break;
    }
  }
  xmlNode* copy = xmlDocCopyNode(body_section(state_->body), state_->doc.get(), 1);
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  insert_in_order(properties, PARAGRAPH_PROPERTIES, copy);
  drop_inherited_declarations(copy);
  apply_section_layout(copy, layout);
}

void Document::set_last_section(const SectionLayout& layout) {
  apply_section_layout(body_section(state_->body), layout);
}

TextArea Document::text_area() const {
  const xmlNode* section = nullptr;
  for (const xmlNode* child = state_->body->children; child != nullptr; child = child->next) {
    if (is_w(child, "sectPr")) {
      section = child;
    }
  }
  if (section == nullptr) {
    fail("テンプレートに sectPr（ページ設定）がないため、挿絵の大きさを決められません");
  }
  return section_text_area(section);
}

void Document::add_inline_picture(Paragraph paragraph, const InlinePicture& picture) {
  check_xml_text(picture.description);
  State& state = *state_;
  const MediaPart& part = state.media_part(picture);
  if (!state.last_drawing_id) {
    // Drawing ids are unique in the document; the template may hold some.
    state.last_drawing_id = highest_drawing_id(xmlDocGetRootElement(state.doc.get()));
  }
  const unsigned id = ++*state.last_drawing_id;
  append_inline_drawing(new_w_child(paragraph.node_, "r"), picture, part.relationship_id, id,
                        part.name.substr(part.name.rfind('/') + 1));
}

std::optional<Paragraph> Document::last_paragraph() const {
  for (xmlNode* child = xmlGetLastChild(state_->body); child != nullptr; child = child->prev) {
    if (is_w(child, "p")) {
      return Paragraph(child);
    }
  }
  return std::nullopt;
}

std::vector<std::string> Document::paragraph_texts() const {
  std::vector<std::string> texts;
  for (const xmlNode* child = state_->body->children; child != nullptr; child = child->next) {
    if (is_w(child, "p")) {
      texts.push_back(paragraph_text(child));
    }
  }
  return texts;
}

namespace {

void add_to_counts(const xmlNode* paragraph, BodyCounts& counts) {
  ++counts.paragraphs;
  counts.chars += utf8::length(paragraph_text(paragraph));
}

// A name no template can have chosen in advance, for the instruction that
// holds the place of the flushed paragraphs.
std::string new_marker_name() {
  std::random_device random;
  return "vdocx-flushed-body-" + std::to_string(random()) + "-" + std::to_string(random());
}

}  // namespace

void Document::flush_paragraphs() {
  xmlNode* body = state_->body;
  xmlNode* first = state_->flushed_marker != nullptr ? state_->flushed_marker->next : nullptr;
  if (state_->flushed_marker == nullptr) {
    first = body->children;
    while (first != nullptr && !is_w(first, "p")) {
      first = first->next;
    }
    if (first == nullptr) {
      return;
    }
    state_->flushed_marker_name = new_marker_name();
    xmlNode* marker =
        xmlNewDocPI(body->doc, xml::to_xml(state_->flushed_marker_name.c_str()), nullptr);
    if (marker == nullptr) {
      throw std::bad_alloc();
    }
    xmlAddPrevSibling(first, marker);
    state_->flushed_marker = marker;
  }
  std::vector<xmlNode*> paragraphs;
  for (xmlNode* node = first; node != nullptr && is_w(node, "p"); node = node->next) {
    paragraphs.push_back(node);
  }
  if (paragraphs.size() < 2) {
    return;
  }
  paragraphs.pop_back();  // the last one stays: a page break may look at it
  for (const xmlNode* paragraph : paragraphs) {
    add_to_counts(paragraph, state_->flushed_counts);
  }
  xml::serialize_nodes(paragraphs, state_->flushed);
  for (xmlNode* paragraph : paragraphs) {
    xmlUnlinkNode(paragraph);
    xmlFreeNode(paragraph);
  }
}

void Document::set_core_properties(const CoreProperties& properties) {
  const ZipReader& package = state_->package;
  std::string core = core_properties_xml(properties);
  if (package.find(CORE_PART) != nullptr) {
    state_->replaced_parts.insert_or_assign(std::string(CORE_PART), std::move(core));
    return;
  }
  for (auto& [name, content] : state_->added_parts) {
    if (name == CORE_PART) {
      content = std::move(core);  // added before, with its content type and relationship
      return;
    }
  }
  const ZipEntry* types = package.find("[Content_Types].xml");
  const ZipEntry* relationships = package.find("_rels/.rels");
  if (types == nullptr || relationships == nullptr) {
    fail("パッケージに [Content_Types].xml または _rels/.rels がありません: " +
         package.description());
  }
  // The texts as changed so far: the custom properties may have changed them.
  state_->replaced_parts.insert_or_assign(types->name,
                                          with_core_content_type(state_->part_text(*types)));
  state_->replaced_parts.insert_or_assign(
      relationships->name, with_core_relationship(state_->part_text(*relationships)));
  state_->added_parts.emplace_back(std::string(CORE_PART), std::move(core));
}

void Document::set_custom_properties(const std::vector<CustomProperty>& properties) {
  const ZipReader& package = state_->package;
  const ZipEntry* types = package.find("[Content_Types].xml");
  const ZipEntry* relationships = package.find("_rels/.rels");
  if (types == nullptr || relationships == nullptr) {
    fail("パッケージに [Content_Types].xml または _rels/.rels がありません: " +
         package.description());
  }
  const std::optional<std::string> related =
      custom_properties_part(state_->part_text(*relationships));
  const std::string name = related.value_or(std::string(CUSTOM_PART));
  for (auto& [added, content] : state_->added_parts) {
    if (added == name) {
      content = custom_properties_xml(properties, std::nullopt);
      return;
    }
  }
  if (const ZipEntry* existing = package.find(name)) {
    state_->replaced_parts.insert_or_assign(
        existing->name, custom_properties_xml(properties, state_->part_text(*existing)));
  } else {
    state_->added_parts.emplace_back(name, custom_properties_xml(properties, std::nullopt));
  }
  state_->replaced_parts.insert_or_assign(
      types->name, with_custom_content_type(state_->part_text(*types), name));
  if (!related) {
    state_->replaced_parts.insert_or_assign(
        relationships->name, with_custom_relationship(state_->part_text(*relationships), name));
  }
}

Package Document::package(const PackageOptions& options) {
  if (state_->flushed_saved) {
    fail("書き出し済みの文書はもう一度保存できません");
  }
  State& state = *state_;
  const ZipReader& package = state.package;
  // Pictures change the content types and the main part's relationships;
  // worked out here, so that packaging twice gives the same package.
  std::map<std::string, std::string, std::less<>> changed_parts;
  std::optional<std::string> new_relationships;
  if (!state.media.empty()) {
    const ZipEntry* types = package.find(CONTENT_TYPES_PART);
    const ZipEntry* relationships = package.find(MAIN_RELATIONSHIPS_PART);
    if (types == nullptr) {
      fail("パッケージに [Content_Types].xml がありません: " + package.description());
    }
    if (std::optional<std::string> types_text = with_media_content_types(
            state.part_text(*types), state.media, relationships == nullptr)) {
      changed_parts.emplace(types->name, std::move(*types_text));
    }
    if (relationships != nullptr) {
      changed_parts.emplace(relationships->name,
                            with_image_relationships(state.part_text(*relationships), state.media));
    } else {
      new_relationships = with_image_relationships(std::nullopt, state.media);
    }
  }
  for (const auto& [name, content] : state.replaced_parts) {
    changed_parts.emplace(name, content);
  }
  if (options.without_template_description) {
    if (const ZipEntry* app = package.find(APP_PART)) {
      if (std::optional<std::string> fresh = without_template_description(package.read(*app))) {
        changed_parts.insert_or_assign(app->name, std::move(*fresh));
      }
    }
  }

  Package result;
  result.counts = state.flushed_counts;
  for (const xmlNode* child = state.body->children; child != nullptr; child = child->next) {
    if (is_w(child, "p")) {
      add_to_counts(child, result.counts);
    }
  }
  std::vector<std::string> main_part;
  if (state.flushed_marker != nullptr) {
    state.flushed_saved = true;
    main_part = xml::serialize_in_pieces(state.doc.get(), "<?" + state.flushed_marker_name + "?>",
                                         std::move(state.flushed));
  } else {
    main_part = xml::serialize_in_pieces(state.doc.get());
  }

  std::unordered_set<std::string> dropped;
  if (options.drop_unreferenced_media) {
    const ZipEntry* relationships = package.find(MAIN_RELATIONSHIPS_PART);
    if (relationships == nullptr && !new_relationships) {
      fail("パッケージに " + std::string(MAIN_RELATIONSHIPS_PART) +
           " がありません: " + package.description());
    }
    // A template without relationships of its main part has no sample
    // pictures of its own to drop.
    if (relationships != nullptr) {
      ReferencedIds referenced;
      for (const std::string& piece : main_part) {
        referenced.feed(piece);
      }
      MediaCleanup cleanup = plan_media_cleanup(
          package,
          [&](const ZipEntry& entry) {
            const auto changed = changed_parts.find(entry.name);
            return changed != changed_parts.end() ? changed->second : package.read(entry);
          },
          referenced.finish());
      if (cleanup.main_relationships) {
        changed_parts.insert_or_assign(relationships->name, std::move(*cleanup.main_relationships));
      }
      if (cleanup.content_types) {
        changed_parts.insert_or_assign(std::string(CONTENT_TYPES_PART),
                                       std::move(*cleanup.content_types));
      }
      dropped = std::move(cleanup.dropped_parts);
    }
  }

  ZipWriter writer;
  for (const ZipEntry& entry : package.entries()) {
    if (entry.name == MAIN_PART) {
      writer.add(entry, std::move(main_part));
    } else if (dropped.contains(entry.name)) {
      continue;
    } else if (const auto changed = changed_parts.find(entry.name);
               changed != changed_parts.end()) {
      writer.add(entry, changed->second);
    } else {
      writer.copy(package, entry);
    }
  }
  for (const auto& [name, content] : state.added_parts) {
    // A new part takes the main part's date and compression.
    ZipEntry header = *package.find(MAIN_PART);
    header.name = name;
    writer.add(header, content);
  }
  if (new_relationships) {
    ZipEntry header = *package.find(MAIN_PART);
    header.name = std::string(MAIN_RELATIONSHIPS_PART);
    writer.add(header, *new_relationships);
  }
  for (const MediaPart& part : state.media) {
    ZipEntry header = *package.find(MAIN_PART);
    header.name = part.name;
    header.compression = 0;  // stored: PNG, JPEG and GIF are compressed already
    writer.add(header, part.bytes);
  }
  result.bytes = writer.finish();
  return result;
}

void Document::save(const std::filesystem::path& path) {
  replace_file(path, package().bytes);
}

}  // namespace document_layer
