#pragma once

// libxml2 owners and the one safe way package XML is parsed: this layer and
// the Word manuscript reader both parse through here. Users link libxml2.

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "foundation/failure.hpp"

namespace document_layer::xml {

struct DocFreer {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct StringFreer {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
struct XPathContextFreer {
  void operator()(xmlXPathContext* context) const noexcept { xmlXPathFreeContext(context); }
};
struct XPathObjectFreer {
  void operator()(xmlXPathObject* object) const noexcept { xmlXPathFreeObject(object); }
};

struct BufferFreer {
  void operator()(xmlBuffer* buffer) const noexcept { xmlBufferFree(buffer); }
};

using BufferPtr = std::unique_ptr<xmlBuffer, BufferFreer>;
using DocPtr = std::unique_ptr<xmlDoc, DocFreer>;
using StringPtr = std::unique_ptr<xmlChar, StringFreer>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, XPathContextFreer>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectFreer>;

// Parses one package part. No network, no DTD loading, no entity substitution; a
// part that declares a DOCTYPE is refused, since package parts never carry one.
// Throws Failure (DocumentError) naming the part and what is wrong.
DocPtr parse(std::string_view bytes, const std::string& part_name);

// Parses one package part without building a tree: `produce` is called once and
// hands the part's bytes, piece by piece, to the function it receives; the
// SAX2 callbacks of `handler` see them. Each callback gets the parser context as
// its first argument, with `state` in its _private member. The safety is
// parse()'s: no network, no DTD, no entities, a DOCTYPE refused. Throws Failure
// (DocumentError) naming the part when it is not well-formed.
using PieceSource = std::function<void(const std::function<void(std::string_view)>&)>;
void parse_in_pieces(xmlSAXHandler handler, void* state, const std::string& part_name,
                     const PieceSource& produce);

// The whole document as UTF-8 bytes, with its XML declaration.
std::string serialize(xmlDoc* doc);

// The same bytes as serialize(), in pieces of about SERIALIZED_PIECE_BYTES: the
// serialiser writes straight into them, so a large document is neither copied
// whole nor grown by reallocation.
inline constexpr std::size_t SERIALIZED_PIECE_BYTES = 1 << 20;
std::vector<std::string> serialize_in_pieces(xmlDoc* doc);

// serialize_in_pieces, with the serialised form of `marker` (a processing
// instruction in the tree, written "<?name?>") replaced by `spliced`, which is
// moved into the result as whole pieces.
std::vector<std::string> serialize_in_pieces(xmlDoc* doc, std::string_view marker,
                                             std::vector<std::string>&& spliced);

// Appends the serialised form of `nodes`, in order, exactly as they would be
// written inside their document, to `out`: pieces of about
// SERIALIZED_PIECE_BYTES.
void serialize_nodes(const std::vector<xmlNode*>& nodes, std::vector<std::string>& out);

inline const xmlChar* to_xml(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}
inline const char* from_xml(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}

// True when `node` is an element with this namespace and local name.
bool is_element(const xmlNode* node, std::string_view ns, std::string_view name) noexcept;

// The value of the attribute `name` (in no namespace), if the element has one.
std::optional<std::string> attribute(const xmlNode* node, const char* name);

}  // namespace document_layer::xml
