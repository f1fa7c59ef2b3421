#include "pictures.hpp"

#include <cstdlib>

#include "foundation/failure.hpp"
#include "document_layer/relationships.hpp"
#include "package_names.hpp"
#include "xml_support.hpp"

namespace document_layer {

using foundation::Failure;
namespace kind = foundation::kind;

namespace {

constexpr const char* WP_NS =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* PIC_NS = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* IMAGE_RELATIONSHIP =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* RELATIONSHIPS_CONTENT_TYPE =
    "application/vnd.openxmlformats-package.relationships+xml";
constexpr std::int64_t EMU_PER_TWIP = 635;

[[noreturn]] void fail(const std::string& message) {
  throw Failure(kind::document, message);
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return lower;
}

// A measure of ST_TwipsMeasure or ST_SignedTwipsMeasure in twips, by its
// magnitude: a whole number of twips, or a decimal with mm, cm, in, pt, pc or pi.
std::optional<std::int64_t> twips(std::string_view text) {
  if (text.starts_with('-')) {
    text.remove_prefix(1);
  }
  // Nine digits before the point bound the result far below overflow.
  std::size_t at = 0;
  double number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 9) {
    number = number * 10 + (text[at++] - '0');
  }
  if (at == 0) {
    return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
      number += (text[at++] - '0') * scale;
      scale /= 10;
    }
    if (at == start) {
      return std::nullopt;
    }
  }
  const std::string_view unit = text.substr(at);
  double per_unit = 0;
  if (unit.empty()) {
    return text.find('.') == std::string_view::npos ? std::optional(std::int64_t(number))
                                                    : std::nullopt;
  } else if (unit == "in") {
    per_unit = 1440;
  } else if (unit == "cm") {
    per_unit = 1440 / 2.54;
  } else if (unit == "mm") {
    per_unit = 144 / 2.54;
  } else if (unit == "pt") {
    per_unit = 20;
  } else if (unit == "pc" || unit == "pi") {
    per_unit = 240;
  } else {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number * per_unit + 0.5);
}

const xmlNode* w_child(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (xml::is_element(child, W_NS, name)) {
      return child;
    }
  }
  return nullptr;
}

std::int64_t measure_of(const xmlNode* element, const char* attribute, const char* shown) {
  xml::StringPtr value(xmlGetNsProp(element, xml::to_xml(attribute), xml::to_xml(W_NS.data())));
  const std::optional<std::int64_t> measured =
      value ? twips(xml::from_xml(value.get())) : std::nullopt;
  if (!measured) {
    fail(std::string("テンプレートのページ設定の ") + shown +
         " を読めないため、挿絵の大きさを決められません");
  }
  return *measured;
}

xmlNs* namespace_for(xmlNode* run, xmlNode* drawing, const char* href, const char* prefix) {
  if (xmlNs* bound = xmlSearchNs(run->doc, run, xml::to_xml(prefix));
      bound != nullptr && xml::from_xml(bound->href) == std::string_view(href)) {
    return bound;
  }
  // Declared once on the root when the prefix is free there; the cleanup
  // finds the picture's relationship by the text r:embed, so the prefixes are
  // always the customary ones.
  xmlNode* root = xmlDocGetRootElement(run->doc);
  xmlNode* holder = xmlSearchNs(run->doc, root, xml::to_xml(prefix)) == nullptr ? root : drawing;
  xmlNs* declared = xmlNewNs(holder, xml::to_xml(href), xml::to_xml(prefix));
  if (declared == nullptr) {
    throw std::bad_alloc();
  }
  return declared;
}

xmlNode* child(xmlNode* parent, xmlNs* ns, const char* name) {
  xmlNode* element = xmlNewDocNode(parent->doc, ns, xml::to_xml(name), nullptr);
  if (element == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(parent, element);
  return element;
}

void set(xmlNode* element, const char* name, const std::string& value) {
  if (xmlNewProp(element, xml::to_xml(name), xml::to_xml(value.c_str())) == nullptr) {
    throw std::bad_alloc();
  }
}

void set_extent(xmlNode* element, const InlinePicture& picture) {
  set(element, "cx", std::to_string(picture.width));
  set(element, "cy", std::to_string(picture.height));
}

void describe(xmlNode* properties, unsigned id, const std::string& name,
              std::string_view description) {
  set(properties, "id", std::to_string(id));
  set(properties, "name", name);
  if (!description.empty()) {
    set(properties, "descr", std::string(description));
  }
}

}  // namespace

TextArea section_text_area(const xmlNode* section) {
  const xmlNode* size = w_child(section, "pgSz");
  const xmlNode* margins = w_child(section, "pgMar");
  if (size == nullptr || margins == nullptr) {
    fail(
        "テンプレートのページ設定に用紙の大きさ（w:pgSz）か余白（w:pgMar）がないため、"
        "挿絵の大きさを決められません");
  }
  // Text runs vertically in a tbRl section, but the area it fills is the same
  // rectangle: width across the page, height down it. The gutter adds to a margin.
  const std::int64_t width =
      measure_of(size, "w", "用紙の幅") - measure_of(margins, "left", "左余白") -
      measure_of(margins, "right", "右余白") - measure_of(margins, "gutter", "とじしろ");
  const std::int64_t height = measure_of(size, "h", "用紙の高さ") -
                              measure_of(margins, "top", "上余白") -
                              measure_of(margins, "bottom", "下余白");
  if (width <= 0 || height <= 0) {
    fail("テンプレートのページ設定では余白が用紙より大きく、挿絵を置く場所がありません");
  }
  return TextArea{width * EMU_PER_TWIP, height * EMU_PER_TWIP};
}

std::unordered_set<std::string> relationship_ids(std::string_view relationships,
                                                 const std::string& part_name) {
  const xml::DocPtr doc = xml::parse(relationships, part_name);
  std::unordered_set<std::string> ids;
  for (const xmlNode* child = xmlDocGetRootElement(doc.get())->children; child != nullptr;
       child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      if (std::optional<std::string> id = xml::attribute(child, "Id")) {
        ids.insert(std::move(*id));
      }
    }
  }
  return ids;
}

void append_inline_drawing(xmlNode* run, const InlinePicture& picture,
                           const std::string& relationship_id, unsigned drawing_id,
                           const std::string& name) {
  xmlNode* drawing = child(run, run->ns, "drawing");
  xmlNs* wp = namespace_for(run, drawing, WP_NS, "wp");
  xmlNs* a = namespace_for(run, drawing, A_NS, "a");
  xmlNs* pic = namespace_for(run, drawing, PIC_NS, "pic");
  xmlNs* r = namespace_for(run, drawing, R_NS, "r");

  xmlNode* inline_picture = child(drawing, wp, "inline");
  for (const char* distance : {"distT", "distB", "distL", "distR"}) {
    set(inline_picture, distance, "0");
  }
  set_extent(child(inline_picture, wp, "extent"), picture);
  describe(child(inline_picture, wp, "docPr"), drawing_id, "Picture " + std::to_string(drawing_id),
           picture.description);
  set(child(child(inline_picture, wp, "cNvGraphicFramePr"), a, "graphicFrameLocks"),
      "noChangeAspect", "1");

  xmlNode* data = child(child(inline_picture, a, "graphic"), a, "graphicData");
  set(data, "uri", PIC_NS);
  xmlNode* shape = child(data, pic, "pic");
  xmlNode* non_visual = child(shape, pic, "nvPicPr");
  describe(child(non_visual, pic, "cNvPr"), drawing_id, name, picture.description);
  child(non_visual, pic, "cNvPicPr");
  xmlNode* fill = child(shape, pic, "blipFill");
  xmlNode* blip = child(fill, a, "blip");
  if (xmlNewNsProp(blip, r, xml::to_xml("embed"), xml::to_xml(relationship_id.c_str())) ==
      nullptr) {
    throw std::bad_alloc();
  }
  child(child(fill, a, "stretch"), a, "fillRect");
  xmlNode* properties = child(shape, pic, "spPr");
  xmlNode* transform = child(properties, a, "xfrm");
  xmlNode* offset = child(transform, a, "off");
  set(offset, "x", "0");
  set(offset, "y", "0");
  set_extent(child(transform, a, "ext"), picture);
  xmlNode* geometry = child(properties, a, "prstGeom");
  set(geometry, "prst", "rect");
  child(geometry, a, "avLst");
}

unsigned highest_drawing_id(const xmlNode* node) {
  unsigned highest = 0;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) {
      continue;
    }
    if (xml::is_element(child, WP_NS, "docPr")) {
      const std::string id = xml::attribute(child, "id").value_or("");
      char* end = nullptr;
      const unsigned long value = std::strtoul(id.c_str(), &end, 10);
      if (!id.empty() && *end == '\0' && value > highest && value < 0x7FFFFFFF) {
        highest = static_cast<unsigned>(value);
      }
    }
    const unsigned inner = highest_drawing_id(child);
    highest = inner > highest ? inner : highest;
  }
  return highest;
}

std::optional<std::string> with_media_content_types(std::string_view content_types,
                                                    const std::vector<MediaPart>& parts,
                                                    bool relationships_default) {
  const std::string part_name = "[Content_Types].xml";
  xml::DocPtr doc = xml::parse(content_types, part_name);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!xml::is_element(root, CONTENT_TYPES_NS, "Types")) {
    fail(part_name + " のルート要素が正しくありません");
  }
  std::vector<std::pair<std::string, std::string>> defaults;  // extension, type (lower case)
  for (const xmlNode* entry = root->children; entry != nullptr; entry = entry->next) {
    if (xml::is_element(entry, CONTENT_TYPES_NS, "Default")) {
      defaults.emplace_back(lower_ascii(xml::attribute(entry, "Extension").value_or("")),
                            lower_ascii(xml::attribute(entry, "ContentType").value_or("")));
    }
  }
  bool changed = false;
  const auto add = [&](const char* name, const char* key, const std::string& value,
                       const std::string& type) {
    changed = true;
    xmlNode* entry = child(root, root->ns, name);
    set(entry, key, value);
    set(entry, "ContentType", type);
  };
  const auto default_of = [&](const std::string& extension) -> const std::string* {
    for (const auto& [known, type] : defaults) {
      if (known == extension) {
        return &type;
      }
    }
    return nullptr;
  };
  if (relationships_default && default_of("rels") == nullptr) {
    add("Default", "Extension", "rels", RELATIONSHIPS_CONTENT_TYPE);
    defaults.emplace_back("rels", RELATIONSHIPS_CONTENT_TYPE);
  }
  const auto override_of = [&](const std::string& part_name) -> xmlNode* {
    for (xmlNode* entry = root->children; entry != nullptr; entry = entry->next) {
      if (xml::is_element(entry, CONTENT_TYPES_NS, "Override") &&
          lower_ascii(xml::attribute(entry, "PartName").value_or("")) == lower_ascii(part_name)) {
        return entry;
      }
    }
    return nullptr;
  };
  for (const MediaPart& part : parts) {
    const std::string extension = lower_ascii(part.name.substr(part.name.rfind('.') + 1));
    // An Override left for a part the template no longer holds would win over
    // any Default.
    if (xmlNode* stale = override_of("/" + part.name)) {
      xmlSetProp(stale, xml::to_xml("ContentType"), xml::to_xml(part.content_type.c_str()));
      changed = true;
    } else if (const std::string* type = default_of(extension)) {
      if (*type != lower_ascii(part.content_type)) {
        add("Override", "PartName", "/" + part.name, part.content_type);
      }
    } else {
      add("Default", "Extension", extension, part.content_type);
      defaults.emplace_back(extension, lower_ascii(part.content_type));
    }
  }
  return changed ? std::optional(xml::serialize(doc.get())) : std::nullopt;
}

std::string with_image_relationships(std::optional<std::string_view> relationships,
                                     const std::vector<MediaPart>& parts) {
  const std::string part_name(MAIN_RELATIONSHIPS_PART);
  xml::DocPtr doc = xml::parse(
      relationships.value_or(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"),
      part_name);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!xml::is_element(root, RELS_NS, "Relationships")) {
    fail(part_name + " のルート要素が正しくありません");
  }
  for (const MediaPart& part : parts) {
    xmlNode* relationship = child(root, root->ns, "Relationship");
    set(relationship, "Id", part.relationship_id);
    set(relationship, "Type", IMAGE_RELATIONSHIP);
    // Targets are relative to the main part's folder, word/.
    set(relationship, "Target", part.name.substr(std::string_view("word/").size()));
  }
  return xml::serialize(doc.get());
}

}  // namespace document_layer
