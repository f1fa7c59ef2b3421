#pragma once

// Leaving a template's unused pictures out of a saved package without breaking
// the pictures its other parts (headers, footers, footnotes, …) still show.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/zip_archive.hpp"

namespace document_layer {

// Finds every value of r:embed="…" and r:id="…" in text that arrives in pieces,
// as the pattern r:(?:embed|id)="([^"]+)" would find them in the whole text
// (left to right, a match resuming after its closing quote). Only an unfinished
// candidate is kept between pieces, never the whole part, so a writer can feed
// the main part as it produces it.
class ReferencedIds {
 public:
  void feed(std::string_view piece);
  // The ids found; the object is spent afterwards.
  std::unordered_set<std::string> finish();

 private:
  void scan(bool at_end);

  std::string pending_;
  std::size_t quote_search_from_ = 0;  // in pending_, when a value waits for its quote
  bool done_ = false;
  std::unordered_set<std::string> ids_;
};

// What to change in a package so that it holds no media nobody shows.
struct MediaCleanup {
  // New bytes for word/_rels/document.xml.rels, only when a relationship went.
  std::optional<std::string> main_relationships;
  // New bytes for [Content_Types].xml, only when the Override of a dropped part
  // went; every other byte of the part is as it was.
  std::optional<std::string> content_types;
  // Names of the entries to leave out of the package, as the package spells them.
  std::unordered_set<std::string> dropped_parts;
};

// Plans the cleanup of `package`, whose main part (word/document.xml) refers
// to `referenced_ids` (see ReferencedIds) as it will be saved:
//  * the main part's relationships whose Target begins with "media/" and
//    whose Id is absent or not referenced are removed;
//  * an entry under word/media/ stays when any remaining relationship of any
//    relationships part of the package (the package's own, the main part's,
//    a header's, a footer's, …) targets it, other than an external one;
//    every other entry under word/media/ goes, with its Override in the
//    content types part.
// `part_text(entry)` gives the text of a relationships part or of
// [Content_Types].xml as it will be saved, which may differ from the
// package's bytes. Throws Failure when the main part or its relationships
// part is missing, or a relationships part (or, when an Override must go,
// the content types part) is not UTF-8 or not well-formed XML.
MediaCleanup plan_media_cleanup(
    const foundation::ZipReader& package,
    const std::function<std::string(const foundation::ZipEntry&)>& part_text,
    const std::unordered_set<std::string>& referenced_ids);

}  // namespace document_layer
