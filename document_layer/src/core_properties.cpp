// docProps/core.xml: what a reader's library shows of the book.

#include "core_properties.hpp"

#include <libxml/tree.h>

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
  std::string id = "rIdCore";
  for (int n = 2; package_relationships.find("\"" + id + "\"") != std::string_view::npos; ++n) {
    id = "rIdCore" + std::to_string(n);
  }
  return with_child(
      package_relationships, "_rels/.rels", RELS_NS, "Relationship",
      {{"Id", id}, {"Type", CORE_RELATIONSHIP_TYPE}, {"Target", std::string(CORE_PART)}});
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
