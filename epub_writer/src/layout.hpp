#pragma once

// How the book is cut into the publication's content documents, and what its
// tables of contents list. Every part of the package is written from this.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"
#include "stylesheet_resources.hpp"

namespace epub_writer {

enum class DocumentRole {
  cover,       // the front cover, shown whole
  title_page,  // title, subtitle, author and, when asked for, the reading guidance
  contents,    // the contents page, where the book has its contents block
  opening,     // text that no chapter heading precedes
  chapter,     // one chapter heading and everything up to the next, or several
               // such in a row where the book would have too many files
  colophon,    // the colophon page (奥付), last
};

// Content documents lie in this folder of the package folder; they link to
// each other by file name alone. Pictures lie beside it.
inline constexpr std::string_view TEXT_FOLDER = "text/";
inline constexpr std::string_view IMAGES_FOLDER = "images/";

struct ContentDocument {
  DocumentRole role = DocumentRole::chapter;
  std::string id;         // manifest id; also the file name's stem
  std::string file_name;  // inside TEXT_FOLDER
  std::string title;      // the document's <title>
  // For the contents page, its contents block alone.
  std::span<const book_model::Block> blocks;
  // The sections of this document are numbered on from here: "section-N".
  std::size_t first_section = 1;
  // Its chapter headings are numbered on from here; one that does not open the
  // document is a chapter grouped into it, with chapter_id(n) as its id.
  std::size_t first_chapter = 1;
  // Which run of blocks `blocks` lies in (the front matter's, the body's, the
  // colophon's): only documents of one run may be joined into one file.
  std::size_t source = 0;
  // Its page is centred between its left and right edges (ページの左右中央).
  bool centred = false;
  // The break before its first block when a new page is not all it asks: a
  // recto or a new spread. Every document starts a page of its own anyway.
  std::optional<book_model::PageBreak> opening_break;
};

struct TocEntry {
  std::string label;
  std::string file_name;  // inside TEXT_FOLDER
  std::string fragment;   // an element id, or empty for the document's start
  std::vector<TocEntry> children;
};

struct Layout {
  std::string title;  // the book's title as a reader sees it, for dc:title and labels
  std::optional<std::string> subtitle;  // likewise; it sets the book apart from its other volumes
  std::optional<std::string> author;    // as a reader sees it; never blank
  std::vector<ContentDocument> documents;  // in reading order
  // Chapters with their sections beneath; a section before the first chapter
  // stands at the top.
  std::vector<TocEntry> chapters;
  // The book's pictures, each stored once under picture_file_name().
  std::span<const book_model::Picture> pictures;
  // The fonts and pictures the book's stylesheet uses, stored beside it.
  std::span<const StylesheetResource> stylesheet_resources;
  // The front cover, when the book has one, and where it is stored inside
  // IMAGES_FOLDER: one of `pictures` when the body shows the same bytes,
  // otherwise a file of its own (cover_stored_apart).
  const book_model::Picture* cover = nullptr;
  std::string cover_file_name;
  bool cover_stored_apart = false;
  std::size_t chapter_count = 0;
  std::size_t block_count = 0;  // blocks written as elements
  std::size_t char_count = 0;   // code points a reader sees in them
  // The book asks for what only the fixed stylesheet sets (typesetting.hpp).
  bool typesetting = false;
  // What the accessibility metadata states: ruby anywhere in the book, and
  // the pictures the body shows (each time shown) and those without a
  // description among them.
  bool ruby = false;
  std::size_t image_blocks = 0;
  std::size_t undescribed_images = 0;
};

// The heading of the navigation document's table of contents.
inline constexpr std::string_view CONTENTS_HEADING = "目次";
// The label of a heading or title in which a reader would see nothing.
inline constexpr std::string_view UNTITLED = "（無題）";
// The labels of the cover and colophon pages in the navigation.
inline constexpr std::string_view COVER_LABEL = "表紙";
inline constexpr std::string_view COLOPHON_LABEL = "奥付";

// A cover page comes first when the book has a cover. The title page is the
// first blocks of `front`, the book's front matter, up to the first that
// belongs to none (title, subtitle, author, guidance, page breaks). A contents
// block is a page of its own; the rest of the front matter and the book's body
// are cut before every chapter heading, and around every centred page (from its
// first block up to the next page break), whose document takes the id of the
// one it is cut from with "_2", "_3" … after it, as does the rest after it.
// `back`, when not empty, is the colophon page, last. Where that would make
// more than MAX_XHTML_FILES files with the navigation document, chapters in a
// row (text documents that are not centred pages) are joined, as few to a file
// as it takes, and the tables of contents point into the joined files. `front`
// and `back` must outlive the layout. Throws Failure (RuntimeError) for more
// than MAX_CHAPTERS chapters or centred pages, or an image block naming a
// picture the book does not hold.
Layout lay_out(const book_model::Book& book, std::span<const book_model::Block> front,
               std::span<const book_model::Block> back = {});

// The id of the n-th section of the book.
std::string section_id(std::size_t n);

// "chapter-001": the id of the n-th chapter heading where it does not open its
// file, and the stem of the file it opens otherwise.
std::string chapter_id(std::size_t n);

// The manifest id of the front cover's picture: its file name's stem.
std::string cover_image_id(const Layout& layout);

// "picture-001.png": the file name, inside IMAGES_FOLDER, of the book's picture
// at `index`; its stem is its manifest id.
std::string picture_file_name(std::size_t index, const book_model::Picture& picture);

// The text a reader sees in `spans`, trimmed; UNTITLED when that is empty.
std::string label_of(const book_model::Spans& spans);

}  // namespace epub_writer
