#pragma once

// Books for the preview's tests: EPUBs made in memory, by the EPUB writer from
// a manuscript or by hand, part by part, to say exactly what they hold.

#include <string>
#include <vector>

#include "book_model/book.hpp"

namespace preview_test {

// The book of a manuscript as the window reads one (notation, a contents page).
book_model::Book book_of(const std::string& manuscript);
// The EPUB the writer makes of `book` with the kit's stylesheet, with the
// Kindle reading guide after a page break on its title page when asked.
std::string epub_of(const book_model::Book& book, bool reading_guide = false);
// The sample manuscript (examples/sample/book.md) and its EPUB for Kindle
// (with the reading guide).
std::string sample_manuscript();
std::string sample_epub();

// A made-up novel of about `chars` characters in `chapters` chapters of two
// sections each, headings included.
std::string novel(std::size_t chars, std::size_t chapters);

// One part of a handmade EPUB, under the package folder OPS/.
struct Part {
  std::string href;  // as the manifest writes it (percent-encoded where needed)
  std::string name;  // the archive's name under OPS/; empty: the same as href
  std::string media_type;
  std::string content;
  bool in_spine = false;
  std::string properties;  // "nav" for the navigation document
  bool in_archive = true;  // false: declared, but missing from the archive
};
// Parts of the usual kinds.
Part document(std::string href, std::string content, bool in_spine = true);  // XHTML
Part resource(std::string href, std::string media_type, std::string content);
Part navigation(std::string href, std::string content);
Part missing(std::string href, std::string media_type);  // declared, not in the archive
// The part stored under another name than its (percent-encoded) href.
Part stored_as(Part part, std::string name);

// An EPUB of these parts: mimetype, container, a package document titled
// `title` declaring every part (ids p0, p1 ...) and a spine of those in it, in
// their order. `extra_manifest` is written into the manifest as it is.
std::string handmade_epub(const std::vector<Part>& parts, const std::string& title = "手作りの本",
                          const std::string& extra_manifest = "");
// An XHTML content document with `body` and `head` (links, styles) markup.
std::string xhtml(const std::string& title, const std::string& body, const std::string& head = "");

}  // namespace preview_test
