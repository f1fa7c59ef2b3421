#include "package_document.hpp"

#include "content_documents.hpp"
#include "markup.hpp"
#include "navigation.hpp"
#include "stylesheet_resources.hpp"
#include "typesetting.hpp"

namespace epub_writer {

std::string container_document() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      "<rootfiles>\n<rootfile full-path=\"";
  out += PACKAGE_FOLDER;
  out += PACKAGE_DOCUMENT_NAME;
  out +=
      "\" media-type=\"application/oebps-package+xml\"/>\n"
      "</rootfiles>\n</container>\n";
  return out;
}

namespace {

void append_item(std::string& out, std::string_view id, std::string_view href,
                 std::string_view media_type, std::string_view properties = {}) {
  out += "<item id=\"";
  append_escaped(out, id);
  out += "\" href=\"";
  append_escaped(out, href);
  out += "\" media-type=\"";
  out += media_type;
  out += '"';
  if (!properties.empty()) {
    out += " properties=\"";
    out += properties;
    out += '"';
  }
  out += "/>\n";
}

// Where a document whose first page is a recto or opens a spread is placed in
// a spread: pages turn from right to left, so the odd pages, the rectos, lie on
// the left, and a spread's first page on the right.
std::string_view spread_property(const ContentDocument& doc) {
  if (doc.opening_break == book_model::PageBreak::recto) {
    return " properties=\"page-spread-left\"";
  }
  if (doc.opening_break == book_model::PageBreak::spread) {
    return " properties=\"page-spread-right\"";
  }
  return {};
}

}  // namespace

std::string package_document(const Layout& layout, const PackageMetadata& metadata) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\" xml:lang=\"ja\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"book-id\">";
  append_escaped(out, metadata.identifier);
  out += "</dc:identifier>\n<dc:title>";
  append_escaped(out, layout.title);
  out += "</dc:title>\n";
  if (metadata.author) {
    out += "<dc:creator id=\"creator\">";
    append_escaped(out, *metadata.author);
    out +=
        "</dc:creator>\n"
        "<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
  }
  out += "<dc:language>ja</dc:language>\n<meta property=\"dcterms:modified\">";
  append_escaped(out, metadata.modified);
  // Kindle reads the writing mode from this EPUB 2 form of meta.
  out +=
      "</meta>\n"
      "<meta name=\"primary-writing-mode\" content=\"vertical-rl\"/>\n"
      "</metadata>\n<manifest>\n";
  append_item(out, "nav", NAVIGATION_HREF, "application/xhtml+xml", "nav");
  append_item(out, "ncx", NCX_HREF, "application/x-dtbncx+xml");
  if (layout.typesetting) {
    append_item(out, "typesetting", TYPESETTING_HREF, "text/css");
  }
  append_item(out, "style", STYLESHEET_HREF, "text/css");
  for (const StylesheetResource& resource : layout.stylesheet_resources) {
    append_item(out, "style-" + resource.href.substr(0, resource.href.find('.')),
                std::string(STYLESHEET_FOLDER) + resource.href, resource.media_type);
  }
  for (const ContentDocument& doc : layout.documents) {
    append_item(out, doc.id, std::string(TEXT_FOLDER) + doc.file_name, "application/xhtml+xml");
  }
  for (std::size_t i = 0; i < layout.pictures.size(); ++i) {
    const std::string file_name = picture_file_name(i, layout.pictures[i]);
    append_item(out, file_name.substr(0, file_name.find('.')),
                std::string(IMAGES_FOLDER) + file_name,
                book_model::media_type(layout.pictures[i].header.format));
  }
  out += "</manifest>\n<spine toc=\"ncx\" page-progression-direction=\"rtl\">\n";
  for (const ContentDocument& doc : layout.documents) {
    out += "<itemref idref=\"";
    append_escaped(out, doc.id);
    out += '"';
    out += spread_property(doc);
    out += "/>\n";
  }
  out += "</spine>\n</package>\n";
  return out;
}

}  // namespace epub_writer
