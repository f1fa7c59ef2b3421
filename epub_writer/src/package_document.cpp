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

void append_meta(std::string& out, std::string_view property, std::string_view value,
                 std::string_view attributes = {}) {
  out += "<meta property=\"";
  out += property;
  out += '"';
  out += attributes;
  out += '>';
  append_escaped(out, value);
  out += "</meta>\n";
}

void append_element(std::string& out, std::string_view name,
                    const std::optional<std::string>& value) {
  if (!value) {
    return;
  }
  out += '<';
  out += name;
  out += '>';
  append_escaped(out, *value);
  out += "</";
  out += name;
  out += ">\n";
}

// Publisher, date of publication, description, series and edition, each when given.
void append_book_info(std::string& out, const book_model::BookInfo& info) {
  append_element(out, "dc:publisher", info.publisher);
  append_element(out, "dc:date", info.date);
  append_element(out, "dc:description", info.description);
  if (info.series) {
    append_meta(out, "belongs-to-collection", *info.series, " id=\"collection\"");
    append_meta(out, "collection-type", "series", " refines=\"#collection\"");
    if (info.volume) {
      append_meta(out, "group-position", std::to_string(*info.volume), " refines=\"#collection\"");
    }
  }
  if (info.edition) {
    // schema: is a prefix every EPUB 3 reading system knows without declaring it.
    append_meta(out, "schema:bookEdition", *info.edition);
  }
}

// What a reader who cannot see the page, or reads by other means, may expect
// (EPUB Accessibility 1.1, schema.org's accessibility properties). A picture
// without a description leaves its content to the eye: then text alone is not
// said to be enough. No conformance to WCAG is claimed: the author's
// stylesheet and descriptions decide it, and nothing here checks them.
void append_accessibility(std::string& out, const Layout& layout) {
  const bool visual = layout.cover != nullptr || layout.image_blocks > 0;
  const bool all_described = layout.undescribed_images == 0;
  append_meta(out, "schema:accessMode", "textual");
  if (visual) {
    append_meta(out, "schema:accessMode", "visual");
  }
  if (!visual || all_described) {
    append_meta(out, "schema:accessModeSufficient", "textual");
  }
  if (visual) {
    append_meta(out, "schema:accessModeSufficient", "textual,visual");
  }
  for (const std::string_view feature :
       {"structuralNavigation", "tableOfContents", "readingOrder"}) {
    append_meta(out, "schema:accessibilityFeature", feature);
  }
  if (layout.ruby) {
    append_meta(out, "schema:accessibilityFeature", "rubyAnnotations");
  }
  if (visual && all_described) {
    append_meta(out, "schema:accessibilityFeature", "alternativeText");
  }
  append_meta(out, "schema:accessibilityHazard", "none");
  std::string summary =
      "縦書きで右から左へ読み進める、リフロー型の電子書籍です。目次から章と節へ移動でき、"
      "見出しは章と節の階層を示し、読み上げの順序は本文の順序と同じです。";
  if (layout.ruby) {
    summary += "漢字の読みはルビで示し、ルビを表示できない環境では括弧に入れて示します。";
  }
  if (layout.cover != nullptr) {
    summary += "表紙の画像には書名を代替テキストとして付けています。";
  }
  if (layout.image_blocks > 0) {
    summary += all_described ? "挿絵にはすべて内容を説明する代替テキストがあります。"
                             : "説明のない挿絵があり、その内容は文字では伝わりません。";
  }
  summary += "点滅、音声、動きのある内容は含みません。";
  append_meta(out, "schema:accessibilitySummary", summary);
}

// Readers of EPUB 2, and stores that still read it (Google Play picks the
// opening page from it, Kindle the start of the text), find the book's pages
// here: the contents page, or the navigation document when the book has none;
// the text starts with the body, or with the title page when there is none.
void append_guide(std::string& out, const Layout& layout) {
  const auto reference = [&out](std::string_view type, std::string_view title,
                                std::string_view href) {
    out += "<reference type=\"";
    out += type;
    out += "\" title=\"";
    append_escaped(out, title);
    out += "\" href=\"";
    append_escaped(out, href);
    out += "\"/>\n";
  };
  const auto in_text = [](const ContentDocument& doc) {
    return std::string(TEXT_FOLDER) + doc.file_name;
  };
  const ContentDocument* title_page = nullptr;
  const ContentDocument* contents = nullptr;
  const ContentDocument* text = nullptr;
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::title_page && title_page == nullptr) {
      title_page = &doc;
    } else if (doc.role == DocumentRole::contents && contents == nullptr) {
      contents = &doc;
    } else if ((doc.role == DocumentRole::opening || doc.role == DocumentRole::chapter) &&
               text == nullptr) {
      text = &doc;
    }
  }
  out += "<guide>\n";
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::cover) {
      reference("cover", doc.title, in_text(doc));
    }
  }
  if (title_page != nullptr) {
    reference("title-page", "扉", in_text(*title_page));
  }
  if (contents != nullptr) {
    reference("toc", contents->title, in_text(*contents));
  } else {
    reference("toc", CONTENTS_HEADING, NAVIGATION_HREF);
  }
  if (const ContentDocument* start = text != nullptr ? text : title_page) {
    reference("text", "本文", in_text(*start));
  }
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::colophon) {
      reference("colophon", doc.title, in_text(doc));
    }
  }
  out += "</guide>\n";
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
  append_book_info(out, metadata.info);
  out += "<dc:language>ja</dc:language>\n";
  append_accessibility(out, layout);
  out += "<meta property=\"dcterms:modified\">";
  append_escaped(out, metadata.modified);
  // Kindle reads the writing mode from this EPUB 2 form of meta, and older
  // readers and store thumbnails the cover.
  out +=
      "</meta>\n"
      "<meta name=\"primary-writing-mode\" content=\"vertical-rl\"/>\n";
  if (layout.cover != nullptr) {
    out += "<meta name=\"cover\" content=\"";
    append_escaped(out, cover_image_id(layout));
    out += "\"/>\n";
  }
  out += "</metadata>\n<manifest>\n";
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
    const bool cover = layout.cover != nullptr && file_name == layout.cover_file_name;
    append_item(
        out, file_name.substr(0, file_name.find('.')), std::string(IMAGES_FOLDER) + file_name,
        book_model::media_type(layout.pictures[i].header.format), cover ? "cover-image" : "");
  }
  if (layout.cover != nullptr && layout.cover_stored_apart) {
    append_item(out, cover_image_id(layout), std::string(IMAGES_FOLDER) + layout.cover_file_name,
                book_model::media_type(layout.cover->header.format), "cover-image");
  }
  out += "</manifest>\n<spine toc=\"ncx\" page-progression-direction=\"rtl\">\n";
  for (const ContentDocument& doc : layout.documents) {
    out += "<itemref idref=\"";
    append_escaped(out, doc.id);
    out += '"';
    out += spread_property(doc);
    out += "/>\n";
  }
  out += "</spine>\n";
  append_guide(out, layout);
  out += "</package>\n";
  return out;
}

}  // namespace epub_writer
