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
  title_page,  // title, subtitle, author and the reading guidance
  contents,    // the contents page, where the book has its contents block
  opening,     // text that no chapter heading precedes
  chapter,     // one chapter heading and everything up to the next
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
  std::size_t chapter_count = 0;
  std::size_t block_count = 0;  // blocks written as elements
  std::size_t char_count = 0;   // code points a reader sees in them
  // The book asks for what only the fixed stylesheet sets (typesetting.hpp).
  bool typesetting = false;
};

// The heading of the navigation document's table of contents.
inline constexpr std::string_view CONTENTS_HEADING = "目次";
// The label of a heading or title in which a reader would see nothing.
inline constexpr std::string_view UNTITLED = "（無題）";

// The title page is the first blocks of `front`, the book's front matter, up to
// the first that belongs to none (title, subtitle, author, guidance, page
// breaks). A contents block is a page of its own; the rest of the front matter
// and the book's body are cut before every chapter heading, and around every
// centred page (from its first block up to the next page break), whose
// document takes the id of the one it is cut from with "_2", "_3" … after it,
// as does the rest after it. `front` must outlive the layout. Throws
// Failure (RuntimeError) for more than MAX_CHAPTERS chapters or centred pages,
// or an image block naming a picture the book does not hold.
Layout lay_out(const book_model::Book& book, std::span<const book_model::Block> front);

// The id of the n-th section of the book.
std::string section_id(std::size_t n);

// "picture-001.png": the file name, inside IMAGES_FOLDER, of the book's picture
// at `index`; its stem is its manifest id.
std::string picture_file_name(std::size_t index, const book_model::Picture& picture);

// The text a reader sees in `spans`, trimmed; UNTITLED when that is empty.
std::string label_of(const book_model::Spans& spans);

}  // namespace epub_writer
