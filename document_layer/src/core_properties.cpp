// docProps/core.xml: what a reader's library shows of the book; and
// docProps/custom.xml, the custom properties, for what the core properties
// have no place for.

#include "core_properties.hpp"

#include <libxml/tree.h>

#include <variant>

#include "document_layer/relationships.hpp"
#include "foundation/failure.hpp"
#include "package_names.hpp"
#include "text_checks.hpp"
#include "xml_support.hpp"

namespace document_layer {

using foundation::Failure;
namespace kind = foundation::kind;

namespace {

constexpr const char* CORE_CONTENT_TYPE =
    "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* CORE_RELATIONSHIP_TYPE =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr const char* CUSTOM_CONTENT_TYPE =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
constexpr std::string_view CUSTOM_RELATIONSHIP_TYPE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
constexpr std::string_view CUSTOM_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
constexpr const char* VT_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// The format identifier of every user-defined property (FMTID_UserDefinedProperties).
constexpr const char* USER_DEFINED_FMTID = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";
// Property identifiers 0 and 1 are reserved: user-defined ones start at 2.
constexpr int FIRST_PID = 2;

std::string escaped(std::string_view text) {
  check_xml_text(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string w3cdtf(std::time_t time) {
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &time);
#else
  gmtime_r(&time, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Appends <name attributes…/> to the root of a package part in its namespace.
std::string with_child(std::string_view part, const std::string& part_name, std::string_view ns,
                       const char* name,
                       const std::vector<std::pair<const char*, std::string>>& attributes) {
  xml::DocPtr doc = xml::parse(part, part_name);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!xml::is_element(root, ns, xml::from_xml(root->name))) {
    throw Failure(kind::document, part_name + " のルート要素が正しくありません");
  }
  xmlNode* child = xmlNewDocNode(doc.get(), root->ns, xml::to_xml(name), nullptr);
  if (child == nullptr) {
    throw std::bad_alloc();
  }
  for (const auto& [attribute, value] : attributes) {
    xmlNewProp(child, xml::to_xml(attribute), xml::to_xml(value.c_str()));
  }
  xmlAddChild(root, child);
  return xml::serialize(doc.get());
}

// _rels/.rels with one more relationship, under an Id made from `base` that
// the part does not use yet.
std::string with_package_relationship(std::string_view package_relationships,
                                      const std::string& base, std::string_view type,
                                      std::string_view target) {
  std::string id = base;
  for (int n = 2; package_relationships.find("\"" + id + "\"") != std::string_view::npos; ++n) {
    id = base + std::to_string(n);
  }
  return with_child(package_relationships, "_rels/.rels", RELS_NS, "Relationship",
                    {{"Id", id}, {"Type", std::string(type)}, {"Target", std::string(target)}});
}

xmlNode* new_child(xmlDoc* doc, xmlNode* parent, xmlNs* ns, const char* name) {
  xmlNode* child = xmlNewDocNode(doc, ns, xml::to_xml(name), nullptr);
  if (child == nullptr) {
    throw std::bad_alloc();
  }
  xmlAddChild(parent, child);
  return child;
}

}  // namespace

std::string core_properties_xml(const CoreProperties& properties) {
  const std::string time = w3cdtf(properties.modified);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  xml += "<dc:title>" + escaped(properties.title) + "</dc:title>";
  if (properties.creator) {
    xml += "<dc:creator>" + escaped(*properties.creator) + "</dc:creator>";
  }
  if (properties.description) {
    xml += "<dc:description>" + escaped(*properties.description) + "</dc:description>";
  }
  if (properties.identifier) {
    xml += "<dc:identifier>" + escaped(*properties.identifier) + "</dc:identifier>";
  }
  xml += "<dc:language>" + escaped(properties.language) + "</dc:language>";
  xml += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + time + "</dcterms:created>";
  xml += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + time + "</dcterms:modified>";
  xml += "</cp:coreProperties>";
  return xml;
}

std::string with_core_content_type(std::string_view content_types) {
  return with_child(
      content_types, "[Content_Types].xml", CONTENT_TYPES_NS, "Override",
      {{"PartName", "/" + std::string(CORE_PART)}, {"ContentType", CORE_CONTENT_TYPE}});
}

std::string with_core_relationship(std::string_view package_relationships) {
  return with_package_relationship(package_relationships, "rIdCore", CORE_RELATIONSHIP_TYPE,
                                   CORE_PART);
}

std::optional<std::string> custom_properties_part(std::string_view package_relationships) {
  xml::DocPtr doc = xml::parse(package_relationships, "_rels/.rels");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  for (const xmlNode* child = root == nullptr ? nullptr : root->children; child != nullptr;
       child = child->next) {
    if (!xml::is_element(child, RELS_NS, "Relationship") ||
        xml::attribute(child, "Type") != CUSTOM_RELATIONSHIP_TYPE ||
        xml::attribute(child, "TargetMode") == "External") {
      continue;
    }
    // Targets of the package's own relationships are relative to its root.
    std::string target = xml::attribute(child, "Target").value_or("");
    while (target.starts_with('/')) {
      target.erase(0, 1);
    }
    if (!target.empty()) {
      return target;
    }
  }
  return std::nullopt;
}

std::string custom_properties_xml(const std::vector<CustomProperty>& properties,
                                  std::optional<std::string_view> template_part) {
  const std::string part_name(CUSTOM_PART);
  xml::DocPtr doc =
      xml::parse(template_part.value_or(
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/"
                     "2006/custom-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/docPropsVTypes\"></Properties>"),
                 part_name);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!xml::is_element(root, CUSTOM_NS, "Properties")) {
    throw Failure(kind::document, part_name + " のルート要素が正しくありません");
  }
  // The template's properties that stay are numbered again from the first
  // identifier, ours after them: identifiers need only be unique.
  int pid = FIRST_PID;
  for (xmlNode* child = root->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (xml::is_element(child, CUSTOM_NS, "property")) {
      const std::string name = xml::attribute(child, "name").value_or("");
      bool replaced = false;
      for (const CustomProperty& property : properties) {
        replaced = replaced || same_name(name, property.name);
      }
      if (replaced) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      } else {
        xmlSetProp(child, xml::to_xml("pid"), xml::to_xml(std::to_string(pid++).c_str()));
      }
    }
    child = next;
  }
  xmlNs* vt = xmlSearchNsByHref(doc.get(), root, xml::to_xml(VT_NS));
  if (vt == nullptr) {
    vt = xmlNewNs(root, xml::to_xml(VT_NS), xml::to_xml("vt"));
    if (vt == nullptr) {
      throw std::bad_alloc();
    }
  }
  for (const CustomProperty& property : properties) {
    check_xml_text(property.name);
    xmlNode* element = new_child(doc.get(), root, root->ns, "property");
    xmlNewProp(element, xml::to_xml("fmtid"), xml::to_xml(USER_DEFINED_FMTID));
    xmlNewProp(element, xml::to_xml("pid"), xml::to_xml(std::to_string(pid++).c_str()));
    xmlNewProp(element, xml::to_xml("name"), xml::to_xml(property.name.c_str()));
    if (const auto* text = std::get_if<std::string>(&property.value)) {
      check_xml_text(*text);
      xmlNodeAddContentLen(new_child(doc.get(), element, vt, "lpwstr"), xml::to_xml(text->c_str()),
                           static_cast<int>(text->size()));
    } else {
      const std::string number = std::to_string(std::get<std::int32_t>(property.value));
      xmlNodeAddContent(new_child(doc.get(), element, vt, "i4"), xml::to_xml(number.c_str()));
    }
  }
  return xml::serialize(doc.get());
}

std::string with_custom_content_type(std::string_view content_types, std::string_view part_name) {
  const std::string name = "/" + std::string(part_name);
  {
    xml::DocPtr doc = xml::parse(content_types, "[Content_Types].xml");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    for (const xmlNode* child = root == nullptr ? nullptr : root->children; child != nullptr;
         child = child->next) {
      if (xml::is_element(child, CONTENT_TYPES_NS, "Override") &&
          same_name(xml::attribute(child, "PartName").value_or(""), name)) {
        return std::string(content_types);
      }
    }
  }
  return with_child(content_types, "[Content_Types].xml", CONTENT_TYPES_NS, "Override",
                    {{"PartName", name}, {"ContentType", CUSTOM_CONTENT_TYPE}});
}

std::string with_custom_relationship(std::string_view package_relationships,
                                     std::string_view part_name) {
  return with_package_relationship(package_relationships, "rIdCustom", CUSTOM_RELATIONSHIP_TYPE,
                                   part_name);
}

}  // namespace document_layer

namespace document_layer {

namespace {

constexpr std::string_view EXTENDED_PROPERTIES_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";

// What a template's extended properties say about the template itself: its
// name, its parts' titles, the time spent editing it and its counts, none of
// which is true of a book made from it. The company, the manager, the
// application and the link base may be the publisher's choice and stay.
bool describes_the_template(const xmlNode* node) {
  for (const std::string_view name :
       {"Template", "TotalTime", "Pages", "Words", "Characters", "CharactersWithSpaces", "Lines",
        "Paragraphs", "Notes", "Slides", "HiddenSlides", "MMClips", "TitlesOfParts", "HeadingPairs",
        "DigSig"}) {
    if (xml::is_element(node, EXTENDED_PROPERTIES_NS, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> without_template_description(std::string_view app_properties) {
  xml::DocPtr doc = xml::parse(app_properties, std::string(APP_PART));
  xmlNode* root = xmlDocGetRootElement(doc.get());
  bool removed = false;
  for (xmlNode* child = root->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (describes_the_template(child)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
      removed = true;
    }
    child = next;
  }
  if (!removed) {
    return std::nullopt;
  }
  return xml::serialize(doc.get());
}

}  // namespace document_layer
