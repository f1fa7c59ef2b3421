#include "xml_support.hpp"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <climits>

#include "foundation/failure.hpp"

namespace document_layer::xml {

using foundation::Failure;
namespace kind = foundation::kind;

namespace {

struct ParserContextFreer {
  void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};

// Set by the DOCTYPE hook of the parse running on this thread.
thread_local bool doctype_seen = false;

void refuse_doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  doctype_seen = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

// A tree costs about a hundred bytes a node, so a few bytes of markup such as
// "<w:p/>" become twenty times their size in memory: a small, highly
// compressible part could exhaust the machine. Elements, attributes, comments
// and processing instructions are counted against this budget while the tree
// is built (text nodes are at most one per element). A novel of five million
// characters used as a template holds about 300,000 of them; the budget bounds
// a tree near 300 MB.
constexpr std::size_t MAX_TREE_NODES = 2'000'000;

// The budget of the parse running on this thread, and whether it ran out.
thread_local std::size_t nodes_left = 0;
thread_local bool too_many_nodes = false;

bool spend_nodes(void* context, std::size_t count) {
  if (too_many_nodes || count > nodes_left) {
    too_many_nodes = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
    return false;
  }
  nodes_left -= count;
  return true;
}

void counted_start_element(void* context, const xmlChar* local_name, const xmlChar* prefix,
                           const xmlChar* uri, int namespace_count, const xmlChar** namespaces,
                           int attribute_count, int defaulted_count, const xmlChar** attributes) {
  if (spend_nodes(context, 1 + static_cast<std::size_t>(attribute_count) +
                               static_cast<std::size_t>(namespace_count))) {
    xmlSAX2StartElementNs(context, local_name, prefix, uri, namespace_count, namespaces,
                          attribute_count, defaulted_count, attributes);
  }
}

void counted_comment(void* context, const xmlChar* text) {
  if (spend_nodes(context, 1)) {
    xmlSAX2Comment(context, text);
  }
}

void counted_processing_instruction(void* context, const xmlChar* target, const xmlChar* data) {
  if (spend_nodes(context, 1)) {
    xmlSAX2ProcessingInstruction(context, target, data);
  }
}

// libxml2 would print to the console otherwise; our messages carry the text.
void ignore_error(void*, xmlError*) {}

constexpr int PARSE_OPTIONS =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

[[noreturn]] void fail_not_well_formed(xmlParserCtxt* context, const std::string& part_name) {
  std::string detail = "整形式ではありません";
  if (const xmlError* error = xmlCtxtGetLastError(context);
      error != nullptr && error->message != nullptr) {
    detail = "行 " + std::to_string(error->line) + ": " + error->message;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) {
      detail.pop_back();
    }
  }
  throw Failure(kind::document, "XML として読めません: " + part_name + "（" + detail + "）");
}

[[noreturn]] void fail_doctype(const std::string& part_name) {
  throw Failure(kind::document,
                "XML の部品に DOCTYPE 宣言があるため読み込みを拒否しました: " + part_name);
}

}  // namespace

DocPtr parse(std::string_view bytes, const std::string& part_name) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw Failure(kind::document, "XML の部品が大きすぎます: " + part_name);
  }
  xmlSetStructuredErrorFunc(nullptr, ignore_error);
  std::unique_ptr<xmlParserCtxt, ParserContextFreer> context(xmlNewParserCtxt());
  if (!context) {
    throw Failure(kind::document, "XML パーサーを用意できません");
  }
  context->sax->internalSubset = refuse_doctype;
  context->sax->startElementNs = counted_start_element;
  context->sax->comment = counted_comment;
  context->sax->processingInstruction = counted_processing_instruction;
  doctype_seen = false;
  too_many_nodes = false;
  nodes_left = MAX_TREE_NODES;
  // HUGE lifts libxml2's 10 MB cap on one text node: a long manuscript paragraph
  // is one text. What reaches the parser is already bounded by the package reader.
  DocPtr doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()),
                               part_name.c_str(), nullptr, PARSE_OPTIONS));
  if (doctype_seen) {
    fail_doctype(part_name);
  }
  if (too_many_nodes) {
    throw Failure(kind::document, "XML の部品の要素が多すぎます（上限 " +
                                      std::to_string(MAX_TREE_NODES) + "）: " + part_name);
  }
  if (!doc || !context->wellFormed) {
    fail_not_well_formed(context.get(), part_name);
  }
  return doc;
}

void parse_in_pieces(xmlSAXHandler handler, void* state, const std::string& part_name,
                     const PieceSource& produce) {
  xmlSetStructuredErrorFunc(nullptr, ignore_error);
  handler.initialized = XML_SAX2_MAGIC;
  handler.internalSubset = refuse_doctype;
  // Without user data of its own, every callback receives the parser context.
  std::unique_ptr<xmlParserCtxt, ParserContextFreer> context(
      xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, part_name.c_str()));
  if (!context) {
    throw Failure(kind::document, "XML パーサーを用意できません");
  }
  xmlCtxtUseOptions(context.get(), PARSE_OPTIONS);
  context->_private = state;
  doctype_seen = false;
  const auto check = [&](int status) {
    if (doctype_seen) {
      fail_doctype(part_name);
    }
    if (status != XML_ERR_OK || !context->wellFormed) {
      fail_not_well_formed(context.get(), part_name);
    }
  };
  produce([&](std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t size = std::min<std::size_t>(piece.size(), INT_MAX);
      check(xmlParseChunk(context.get(), piece.data(), static_cast<int>(size), 0));
      piece.remove_prefix(size);
    }
  });
  check(xmlParseChunk(context.get(), nullptr, 0, 1));
}

std::string serialize(xmlDoc* doc) {
  xmlChar* raw = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &raw, &size, "UTF-8");
  StringPtr owned(raw);
  if (!owned || size < 0) {
    throw Failure(kind::document, "XML を書き出せません");
  }
  return std::string(from_xml(owned.get()), static_cast<std::size_t>(size));
}

namespace {

struct SaveContextCloser {
  void operator()(xmlSaveCtxt* context) const noexcept { xmlSaveClose(context); }
};

struct PieceSink {
  explicit PieceSink(std::vector<std::string>& out) : pieces(out) {}
  PieceSink(std::vector<std::string>& out, std::string_view cut, std::vector<std::string>* in)
      : pieces(out), marker(cut), spliced(in) {}

  std::vector<std::string>& pieces;
  bool failed = false;
  // The splice: `marker` is cut out of the written bytes and `spliced` goes in
  // its place.
  std::string_view marker;
  std::vector<std::string>* spliced = nullptr;
  std::size_t matched = 0;

  void append(std::string_view rest) {
    while (!rest.empty()) {
      if (pieces.empty() || pieces.back().size() >= SERIALIZED_PIECE_BYTES) {
        pieces.emplace_back().reserve(SERIALIZED_PIECE_BYTES);
      }
      std::string& piece = pieces.back();
      const std::size_t room = SERIALIZED_PIECE_BYTES - piece.size();
      piece.append(rest.substr(0, room));
      rest.remove_prefix(std::min(room, rest.size()));
    }
  }

  // Removes the last `count` bytes written.
  void drop_last(std::size_t count) {
    while (count > 0) {
      std::string& piece = pieces.back();
      const std::size_t cut = std::min(count, piece.size());
      piece.resize(piece.size() - cut);
      count -= cut;
      if (piece.empty()) {
        pieces.pop_back();
      }
    }
  }

  void write(std::string_view bytes) {
    if (spliced == nullptr) {
      append(bytes);
      return;
    }
    // The marker begins with '<', which occurs nowhere else in it: a mismatch
    // restarts the match at that byte.
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == marker[matched]) {
        ++matched;
      } else {
        matched = bytes[i] == marker[0] ? 1 : 0;
      }
      if (matched == marker.size()) {
        append(bytes.substr(start, i + 1 - start));
        drop_last(marker.size());
        for (std::string& piece : *spliced) {
          pieces.push_back(std::move(piece));
        }
        spliced->clear();
        spliced = nullptr;
        append(bytes.substr(i + 1));
        return;
      }
    }
    append(bytes.substr(start));
  }
};

int write_piece(void* context, const char* bytes, int length) {
  auto* sink = static_cast<PieceSink*>(context);
  try {
    sink->write(std::string_view(bytes, static_cast<std::size_t>(length)));
    return length;
  } catch (...) {
    // An exception must not cross libxml2's C frames; the caller reports it.
    sink->failed = true;
    return -1;
  }
}

using SaveContextPtr = std::unique_ptr<xmlSaveCtxt, SaveContextCloser>;

SaveContextPtr save_context(PieceSink& sink) {
  // Saving with the encoding named writes exactly what xmlDocDumpMemoryEnc
  // does (serialize()): the declaration names UTF-8, characters stay as they are.
  SaveContextPtr context(xmlSaveToIO(write_piece, nullptr, &sink, "UTF-8", 0));
  if (!context) {
    throw Failure(kind::document, "XML を書き出せません");
  }
  return context;
}

void finish_saving(SaveContextPtr context, bool written, const PieceSink& sink) {
  // Closing flushes what the save context still holds.
  const int flushed = xmlSaveClose(context.release());
  if (!written || flushed < 0 || sink.failed) {
    throw Failure(kind::document, "XML を書き出せません");
  }
}

}  // namespace

std::vector<std::string> serialize_in_pieces(xmlDoc* doc) {
  std::vector<std::string> pieces;
  PieceSink sink(pieces);
  SaveContextPtr context = save_context(sink);
  const bool written = xmlSaveDoc(context.get(), doc) >= 0;
  finish_saving(std::move(context), written, sink);
  return pieces;
}

std::vector<std::string> serialize_in_pieces(xmlDoc* doc, std::string_view marker,
                                             std::vector<std::string>&& spliced) {
  std::vector<std::string> pieces;
  PieceSink sink(pieces, marker, &spliced);
  SaveContextPtr context = save_context(sink);
  const bool written = xmlSaveDoc(context.get(), doc) >= 0;
  finish_saving(std::move(context), written, sink);
  if (sink.spliced != nullptr) {
    throw Failure(kind::document, "XML を書き出せません（本文の位置が見つかりません）");
  }
  return pieces;
}

void serialize_nodes(const std::vector<xmlNode*>& nodes, std::vector<std::string>& out) {
  PieceSink sink(out);
  SaveContextPtr context = save_context(sink);
  bool written = true;
  for (xmlNode* node : nodes) {
    written = written && xmlSaveTree(context.get(), node) >= 0;
  }
  finish_saving(std::move(context), written, sink);
}

bool is_element(const xmlNode* node, std::string_view ns, std::string_view name) noexcept {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         node->ns->href != nullptr && ns == from_xml(node->ns->href) &&
         name == from_xml(node->name);
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  StringPtr text(xmlGetNoNsProp(node, to_xml(name)));
  if (!text) {
    return std::nullopt;
  }
  return std::string(from_xml(text.get()));
}

}  // namespace document_layer::xml
