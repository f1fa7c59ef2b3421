/*
 * Builds EPUB archives in memory for the tests by two routes. One reads a manuscript, the sample
 * on disk or a generated novel, into a book and hands it to the EPUB writer. The other takes a
 * list of parts, writes the container, manifest and spine around them and zips the result, so a
 * test can declare a part it does not store, or store it under another name. Part values are
 * passed by value and moved along, so helpers can be nested. No state is kept between calls.
 */
#include "books.hpp"

#include <chrono>

#include "epub_writer/epub_writer.hpp"
#include "foundation/zip_archive.hpp"
#include "test_support.hpp"

namespace preview_test {

book_model::Book book_of(const std::string& manuscript) {
  book_model::ReadOptions options;
  options.notation = true;
  options.table_of_contents = true;
  return book_model::read_book(manuscript, options);
}

std::string epub_of(const book_model::Book& book, bool reading_guide) {
  epub_writer::EpubOptions options;
  options.reading_guide = reading_guide;
  options.stylesheet = test_support::kit_stylesheet();
  // A constant time instead of the clock's, so the modification time does not differ from one run
  // to the next.
  options.modified = std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000}};
  return epub_writer::make_epub(book, options).bytes;
}

std::string sample_manuscript() {
  return test_support::read_bytes(std::filesystem::path(VDOCX_SOURCE_DIR) / "examples" / "sample" /
                                  "book.md");
}

std::string sample_epub() {
  return epub_of(book_of(sample_manuscript()), true);
}

// `chapters` must not be zero, as it divides. 40'000 characters in 2 chapters give 40'000 / 2 / 2
// / 51 = 196 paragraphs a section. The divisions round down and the headings are not counted, so
// the length is only near `chars`; a very small `chars` leaves headings alone.
std::string novel(std::size_t chars, std::size_t chapters) {
  // Paragraphs as a novel has them: kanji, kana, punctuation, a ruby and an
  // upright number: 51 characters a reader sees (the ruby's reading aside).
  const std::string paragraph =
      "港を見下ろす|"
      "坂《さか》の上に、古い木造の家がある。朝になると窓の向こうで灯台が12回ゆっくりと"
      "白く光を落とす。\n";
  const std::size_t paragraph_chars = 51;
  const std::size_t per_section = chars / chapters / 2 / paragraph_chars;
  std::string text = "# 長い小説\n";
  for (std::size_t chapter = 1; chapter <= chapters; ++chapter) {
    text += "# 第" + std::to_string(chapter) + "章\n";
    for (int section = 1; section <= 2; ++section) {
      text += "## 節" + std::to_string(section) + "\n";
      for (std::size_t i = 0; i < per_section; ++i) {
        text += paragraph;
      }
    }
  }
  return text;
}

namespace {

void add(foundation::ZipWriter& zip, const std::string& name, std::string content,
         foundation::ZipWriter::Method method = foundation::ZipWriter::Method::deflated) {
  // Filled by push_back because an initializer list would copy the content instead of moving it.
  std::vector<std::string> pieces;
  pieces.push_back(std::move(content));
  zip.add_new(name, std::move(pieces), method);
}

}  // namespace

Part document(std::string href, std::string content, bool in_spine) {
  Part part;
  part.href = std::move(href);
  part.media_type = "application/xhtml+xml";
  part.content = std::move(content);
  part.in_spine = in_spine;
  return part;
}

Part resource(std::string href, std::string media_type, std::string content) {
  Part part;
  part.href = std::move(href);
  part.media_type = std::move(media_type);
  part.content = std::move(content);
  return part;
}

Part navigation(std::string href, std::string content) {
  Part part = document(std::move(href), std::move(content), false);
  part.properties = "nav";
  return part;
}

// Keeps its place in the manifest, but handmade_epub writes no archive entry for it.
Part missing(std::string href, std::string media_type) {
  Part part = resource(std::move(href), std::move(media_type), "");
  part.in_archive = false;
  return part;
}

Part stored_as(Part part, std::string name) {
  part.name = std::move(name);
  return part;
}

// Hrefs, title and `extra_manifest` go into the XML unescaped, so they must already be valid
// there. Ids count all the parts, not just those in the spine: with a navigation document first,
// the first spine document is p1.
std::string handmade_epub(const std::vector<Part>& parts, const std::string& title,
                          const std::string& extra_manifest) {
  std::string manifest;
  std::string spine;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const std::string id = "p" + std::to_string(i);
    manifest += "<item id=\"" + id + "\" href=\"" + part.href + "\" media-type=\"" +
                part.media_type + "\"" +
                (part.properties.empty() ? "" : " properties=\"" + part.properties + "\"") + "/>\n";
    if (part.in_spine) {
      spine += "<itemref idref=\"" + id + "\"/>\n";
    }
  }
  foundation::ZipWriter zip;
  // An EPUB's mimetype has to be the archive's first entry and stored uncompressed, so this comes
  // before every other add.
  add(zip, "mimetype", "application/epub+zip", foundation::ZipWriter::Method::stored);
  add(zip, "META-INF/container.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"OPS/package.opf\" "
      "media-type=\"application/oebps-package+xml\"/></rootfiles></container>\n");
  add(zip, "OPS/package.opf",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"id\" xml:lang=\"ja\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:identifier id=\"id\">urn:uuid:00000000-0000-4000-8000-000000000000</dc:identifier>"
      "<dc:title>" +
          title +
          "</dc:title><dc:language>ja</dc:language></metadata>\n"
          "<manifest>\n" +
          manifest + extra_manifest + "</manifest>\n<spine page-progression-direction=\"rtl\">\n" +
          spine + "</spine>\n</package>\n");
  for (const Part& part : parts) {
    if (part.in_archive) {
      // A part with href text/%E7%AB%A0.xhtml and name text/章.xhtml is declared by the first and
      // stored as OPS/text/章.xhtml.
      add(zip, "OPS/" + (part.name.empty() ? part.href : part.name), part.content);
    }
  }
  return zip.finish();
}

// `title`, `body` and `head` are inserted as markup, without escaping; they have to be well-formed
// XML.
std::string xhtml(const std::string& title, const std::string& body, const std::string& head) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"ja\" lang=\"ja\">\n"
         "<head><meta charset=\"UTF-8\"/><title>" +
         title + "</title>" + head + "</head>\n<body>" + body + "</body>\n</html>\n";
}

}  // namespace preview_test
