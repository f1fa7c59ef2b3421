#pragma once

// An EPUB held in memory as the preview reads it: which parts it serves and
// with which media types, the reading order of its content documents and the
// entries of its table of contents. Parts stay compressed in the archive until
// the view asks for one; nothing is written to disk.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zip_archive.hpp"

namespace book_preview {

// One entry of the book's table of contents (its navigation document's toc),
// led by 「表紙」 when the landmarks name a cover document the toc leaves out.
struct ContentsEntry {
  QString label;          // the link's text, white space collapsed
  int depth = 0;          // 0 for a chapter, 1 for its sections, ...
  std::size_t spine = 0;  // the content document it leads to, as an index into spine()
  QString fragment;       // the element in it, or empty for its start
};

// A part the preview serves: a manifest item found in the archive.
struct PackagePart {
  QByteArray media_type;  // as the package document declares it
  std::size_t entry = 0;  // index into the archive's entries
};

class PreviewPackage {
 public:
  // Reads the container, the package document and the navigation document of
  // `epub`. Throws Failure (DocumentError) for bytes that are no EPUB, a
  // package document that cannot be read, no content document in the spine,
  // or a spine item the archive does not hold.
  static PreviewPackage read(std::string epub);

  // The paths of the spine's content documents, in reading order, each as the
  // part's path from the archive's root with a leading "/" ("/EPUB/text/title.xhtml").
  const std::vector<QString>& spine() const noexcept { return spine_; }
  const std::vector<ContentsEntry>& contents() const noexcept { return contents_; }
  // dc:title; empty when the package has none.
  const QString& title() const noexcept { return title_; }

  // The manifest item at `path` (as spine() writes paths), or nullptr: the
  // container, the mimetype file and anything not declared are never served.
  const PackagePart* part(const QString& path) const;
  // Every part served, by path.
  const std::map<QString, PackagePart>& parts() const noexcept { return parts_; }
  // The part's bytes, decompressed (at most foundation::MAX_PART_BYTES).
  QByteArray content(const PackagePart& part) const;
  // The decompressed size of the spine's document at `index`: what the
  // preview guesses a document's pages from before it has laid it out.
  std::uint64_t document_bytes(std::size_t index) const;
  // The index into spine() of the document at `path`, if it is one.
  std::optional<std::size_t> spine_index(const QString& path) const;

 private:
  explicit PreviewPackage(foundation::ZipReader zip) : zip_(std::move(zip)) {}
  void read_contents(const QString& nav_path);

  foundation::ZipReader zip_;
  std::map<QString, PackagePart> parts_;
  std::vector<QString> spine_;
  std::vector<ContentsEntry> contents_;
  QString title_;
};

// The path a reference `href` found in the part at `base_path` names, with a
// leading "/", or nothing when it leaves the package (another scheme, a host)
// or is empty. `fragment` receives its fragment, if any.
std::optional<QString> resolve_reference(const QString& base_path, const QString& href,
                                         QString* fragment = nullptr);

}  // namespace book_preview
