#include "document_layer/relationships.hpp"

#include <libxml/tree.h>

#include "foundation/failure.hpp"
#include "xml_support.hpp"

namespace document_layer {

using foundation::Failure;
namespace kind = foundation::kind;

struct RelationshipsPart::Owner {
  xml::DocPtr doc;
};

RelationshipsPart::RelationshipsPart(std::unique_ptr<Owner> owner) : owner_(std::move(owner)) {}
RelationshipsPart::RelationshipsPart(RelationshipsPart&&) noexcept = default;
RelationshipsPart& RelationshipsPart::operator=(RelationshipsPart&&) noexcept = default;
RelationshipsPart::~RelationshipsPart() = default;

RelationshipsPart RelationshipsPart::parse(std::string_view text, const std::string& part_name) {
  auto owner = std::make_unique<Owner>();
  owner->doc = xml::parse(text, part_name);
  if (xmlDocGetRootElement(owner->doc.get()) == nullptr) {
    throw Failure(kind::document, "関係の部品にルート要素がありません: " + part_name);
  }
  return RelationshipsPart(std::move(owner));
}

namespace {

Relationship relationship_of(const xmlNode* element) {
  return Relationship{xml::attribute(element, "Id"),
                      xml::attribute(element, "Target").value_or(std::string()),
                      xml::attribute(element, "TargetMode") == "External"};
}

// Comments and processing instructions anywhere under `node` are dropped from
// the rewritten part.
void remove_comments_and_instructions(xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      remove_comments_and_instructions(child);
    }
    child = next;
  }
}

// Writes the relationships namespace as the default namespace when the part
// gave it a prefix and no other default namespace is declared on the root.
void make_relationships_namespace_default(xmlNode* root) {
  xmlNs* relationships = nullptr;
  for (xmlNs* ns = root->nsDef; ns != nullptr; ns = ns->next) {
    if (ns->prefix == nullptr) {
      return;
    }
    if (ns->href != nullptr && RELS_NS == xml::from_xml(ns->href)) {
      relationships = ns;
    }
  }
  if (relationships != nullptr) {
    xmlFree(const_cast<xmlChar*>(relationships->prefix));
    relationships->prefix = nullptr;
  }
}

}  // namespace

std::vector<Relationship> RelationshipsPart::relationships() const {
  std::vector<Relationship> found;
  for (const xmlNode* child = xmlDocGetRootElement(owner_->doc.get())->children; child != nullptr;
       child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      found.push_back(relationship_of(child));
    }
  }
  return found;
}

std::size_t RelationshipsPart::remove_if(const std::function<bool(const Relationship&)>& remove) {
  std::size_t removed = 0;
  xmlNode* root = xmlDocGetRootElement(owner_->doc.get());
  for (xmlNode* child = root->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_ELEMENT_NODE && remove(relationship_of(child))) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
      ++removed;
    }
    child = next;
  }
  return removed;
}

std::string RelationshipsPart::serialize() {
  xmlNode* root = xmlDocGetRootElement(owner_->doc.get());
  remove_comments_and_instructions(root);
  make_relationships_namespace_default(root);
  xml::BufferPtr buffer(xmlBufferCreate());
  if (!buffer || xmlNodeDump(buffer.get(), owner_->doc.get(), root, 0, 0) < 0) {
    throw Failure(kind::document, "関係の部品を書き出せません");
  }
  std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n";
  text.append(xml::from_xml(xmlBufferContent(buffer.get())),
              static_cast<std::size_t>(xmlBufferLength(buffer.get())));
  return text;
}

}  // namespace document_layer
