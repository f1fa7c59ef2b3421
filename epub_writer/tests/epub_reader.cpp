#include "epub_reader.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>

namespace epub_test {

namespace {

struct DocFreer {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct ContextFreer {
  void operator()(xmlXPathContext* context) const noexcept { xmlXPathFreeContext(context); }
};
struct ObjectFreer {
  void operator()(xmlXPathObject* object) const noexcept { xmlXPathFreeObject(object); }
};
struct BufferFreer {
  void operator()(xmlBuffer* buffer) const noexcept { xmlBufferFree(buffer); }
};
struct StringFreer {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

const xmlChar* x(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

}  // namespace

struct Xml::State {
  std::unique_ptr<xmlDoc, DocFreer> doc;
  std::unique_ptr<xmlXPathContext, ContextFreer> context;

  std::unique_ptr<xmlXPathObject, ObjectFreer> select(const std::string& xpath) const {
    std::unique_ptr<xmlXPathObject, ObjectFreer> found(
        xmlXPathEvalExpression(x(xpath.c_str()), context.get()));
    if (!found || found->type != XPATH_NODESET) {
      throw std::runtime_error("not a node set: " + xpath);
    }
    return found;
  }
};

Xml::Xml(const std::string& text) : state_(std::make_unique<State>()) {
  state_->doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!state_->doc) {
    ADD_FAILURE() << "not well-formed XML:\n" << text.substr(0, 2000);
    throw std::runtime_error("not well-formed XML");
  }
  state_->context.reset(xmlXPathNewContext(state_->doc.get()));
  const std::pair<const char*, const char*> prefixes[] = {
      {"opf", "http://www.idpf.org/2007/opf"},
      {"dc", "http://purl.org/dc/elements/1.1/"},
      {"x", "http://www.w3.org/1999/xhtml"},
      {"epub", "http://www.idpf.org/2007/ops"},
      {"ncx", "http://www.daisy.org/z3986/2005/ncx/"},
      {"c", "urn:oasis:names:tc:opendocument:xmlns:container"},
  };
  for (const auto& [prefix, uri] : prefixes) {
    xmlXPathRegisterNs(state_->context.get(), x(prefix), x(uri));
  }
}

Xml::~Xml() = default;
Xml::Xml(Xml&&) noexcept = default;

std::vector<std::string> Xml::values(const std::string& xpath) const {
  const auto found = state_->select(xpath);
  std::vector<std::string> out;
  const xmlNodeSet* nodes = found->nodesetval;
  for (int i = 0; nodes != nullptr && i < nodes->nodeNr; ++i) {
    std::unique_ptr<xmlChar, StringFreer> text(xmlNodeGetContent(nodes->nodeTab[i]));
    out.emplace_back(text ? reinterpret_cast<const char*>(text.get()) : "");
  }
  return out;
}

std::string Xml::value(const std::string& xpath) const {
  const std::vector<std::string> all = values(xpath);
  return all.empty() ? std::string() : all.front();
}

std::size_t Xml::count(const std::string& xpath) const {
  return values(xpath).size();
}

std::vector<std::string> Xml::names(const std::string& xpath) const {
  const auto found = state_->select(xpath);
  std::vector<std::string> out;
  const xmlNodeSet* nodes = found->nodesetval;
  for (int i = 0; nodes != nullptr && i < nodes->nodeNr; ++i) {
    out.emplace_back(reinterpret_cast<const char*>(nodes->nodeTab[i]->name));
  }
  return out;
}

std::vector<std::string> Xml::inner_markup(const std::string& xpath) const {
  const auto found = state_->select(xpath);
  std::vector<std::string> out;
  const xmlNodeSet* nodes = found->nodesetval;
  for (int i = 0; nodes != nullptr && i < nodes->nodeNr; ++i) {
    std::unique_ptr<xmlBuffer, BufferFreer> buffer(xmlBufferCreate());
    for (xmlNode* child = nodes->nodeTab[i]->children; child != nullptr; child = child->next) {
      xmlNodeDump(buffer.get(), state_->doc.get(), child, 0, 0);
    }
    out.emplace_back(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())));
  }
  return out;
}

const std::string& Epub::part(const std::string& name) const {
  for (const auto& [part_name, content] : parts) {
    if (part_name == name) {
      return content;
    }
  }
  ADD_FAILURE() << "no part " << name;
  throw std::runtime_error("no part " + name);
}

Epub read_epub(const fs::path& path) {
  Epub epub;
  epub.bytes = test_support::read_bytes(path);
  epub.headers = test_support::local_headers(epub.bytes);
  epub.parts = test_support::read_package(path);
  return epub;
}

epub_writer::EpubOptions test_options() {
  epub_writer::EpubOptions options;
  options.stylesheet = kit_stylesheet();
  options.modified = TEST_TIME;
  return options;
}

book_model::Book book_of(const std::string& manuscript, bool notation, bool table_of_contents,
                         std::optional<std::string> author) {
  book_model::ReadOptions reading;
  reading.notation = notation;
  reading.table_of_contents = table_of_contents;
  reading.author = std::move(author);
  return book_model::read_book(manuscript, reading);
}

Epub written(const fs::path& dir, const book_model::Book& book,
             const epub_writer::EpubOptions& options) {
  static int count = 0;
  const fs::path path = dir / ("book" + std::to_string(++count) + ".epub");
  test_support::write_bytes(path, epub_writer::make_epub(book, options).bytes);
  keep_for_epubcheck(path);
  return read_epub(path);
}

std::vector<std::string> spine_files(const Epub& epub) {
  const Xml opf = epub.xml("EPUB/package.opf");
  std::vector<std::string> files;
  for (const std::string& idref : opf.values("//opf:spine/opf:itemref/@idref")) {
    files.push_back("EPUB/" + opf.value("//opf:manifest/opf:item[@id='" + idref + "']/@href"));
  }
  return files;
}

}  // namespace epub_test
