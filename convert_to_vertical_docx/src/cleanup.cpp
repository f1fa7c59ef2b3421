#include "convert_to_vertical_docx/cleanup.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/utf8.hpp"
#include "foundation/zip_archive.hpp"

namespace convert_to_vertical_docx {

namespace {

using foundation::Failure;
using foundation::ZipEntry;
using foundation::ZipReader;

constexpr std::string_view DOCUMENT_PART = "word/document.xml";
constexpr std::string_view DOCUMENT_RELS_PART = "word/_rels/document.xml.rels";
constexpr std::string_view MEDIA_FOLDER = "word/media/";

const ZipEntry& required_entry(const ZipReader& package, std::string_view name) {
  const ZipEntry* entry = package.find(name);
  if (entry == nullptr) {
    throw Failure(foundation::kind::document,
                  "パッケージに " + std::string(name) + " がありません: " + package.description());
  }
  return *entry;
}

std::string read_utf8_part(const ZipReader& package, const ZipEntry& entry) {
  std::string text = package.read(entry);
  if (const auto offset = foundation::utf8::first_invalid_byte(text)) {
    throw Failure(foundation::kind::decode, entry.name + " を UTF-8 として読めません（" +
                                                    std::to_string(*offset) + " バイト目）");
  }
  return text;
}

// Finds every value of r:embed="…" and r:id="…" in text that arrives in pieces,
// as the pattern r:(?:embed|id)="([^"]+)" would find them in the whole text
// (left to right, a match resuming after its closing quote). Only an unfinished
// candidate is kept between pieces, never the whole part.
class ReferencedIds {
 public:
  void feed(std::string_view piece) {
    if (done_) {
      return;
    }
    pending_.append(piece);
    scan(false);
  }
  std::unordered_set<std::string> finish() {
    if (!done_) {
      scan(true);
    }
    return std::move(ids_);
  }

 private:
  static bool is_proper_prefix(std::string_view text, std::string_view of) {
    return text.size() < of.size() && of.starts_with(text);
  }

  void scan(bool at_end) {
    const std::string_view text = pending_;
    std::size_t position = 0;
    std::size_t keep_from = 0;
    for (;;) {
      const std::size_t found = text.find("r:", position);
      if (found == std::string_view::npos) {
        // A last "r" may begin the next piece's match.
        keep_from = std::max(position, text.empty() ? 0 : text.size() - 1);
        break;
      }
      const std::string_view rest = text.substr(found + 2);
      std::size_t value = std::string_view::npos;
      if (rest.starts_with("embed=\"")) {
        value = found + 2 + 7;
      } else if (rest.starts_with("id=\"")) {
        value = found + 2 + 4;
      } else if (!at_end &&
                 (is_proper_prefix(rest, "embed=\"") || is_proper_prefix(rest, "id=\""))) {
        keep_from = found;  // the next piece decides
        break;
      }
      if (value == std::string_view::npos) {
        position = found + 2;
        continue;
      }
      const std::size_t quote = text.find('"', std::max(value, quote_search_from_));
      if (quote == std::string_view::npos) {
        if (at_end) {
          done_ = true;  // no closing quote anywhere further: nothing more can match
          return;
        }
        keep_from = found;
        // The kept text starts with this candidate and holds no quote after its
        // value's start: the next scan looks for one only in what arrives.
        quote_search_from_ = text.size() - found;
        break;
      }
      quote_search_from_ = 0;
      if (quote == value) {
        position = found + 2;  // an empty value does not match
        continue;
      }
      ids_.emplace(text.substr(value, quote - value));
      position = quote + 1;
    }
    pending_.erase(0, keep_from);
  }

  std::string pending_;
  std::size_t quote_search_from_ = 0;  // in pending_, when a value waits for its quote
  bool done_ = false;
  std::unordered_set<std::string> ids_;
};

// The ids the main part refers to, read in pieces; fails as read_utf8_part
// does when the part is not UTF-8.
std::unordered_set<std::string> referenced_ids(const ZipReader& package, const ZipEntry& entry) {
  foundation::utf8::PieceChecker checker;
  ReferencedIds ids;
  const auto fail_decode = [&](std::size_t offset) {
    throw Failure(foundation::kind::decode, entry.name + " を UTF-8 として読めません（" +
                                                    std::to_string(offset) + " バイト目）");
  };
  package.read_in_pieces(entry, [&](std::string_view piece) {
    if (const auto offset = checker.feed(piece)) {
      fail_decode(*offset);
    }
    ids.feed(piece);
  });
  if (const auto offset = checker.finish()) {
    fail_decode(*offset);
  }
  return ids.finish();
}

}  // namespace

void cleanup_docx(const std::filesystem::path& file_path) {
  const ZipReader package = ZipReader::open(file_path);
  const ZipEntry& rels_entry = required_entry(package, DOCUMENT_RELS_PART);
  const auto referenced = referenced_ids(package, required_entry(package, DOCUMENT_PART));
  const std::string rels_text = read_utf8_part(package, rels_entry);

  auto relationships =
      document_layer::RelationshipsPart::parse(rels_text, std::string(DOCUMENT_RELS_PART));
  const std::size_t removed =
      relationships.remove_if([&](const document_layer::Relationship& relationship) {
        return relationship.target.starts_with("media/") &&
               (!relationship.id || !referenced.contains(*relationship.id));
      });
  // The media the body still shows (the book's pictures) stay; the rest
  // belonged to the template's sample content.
  std::unordered_set<std::string> kept_media;
  for (const document_layer::Relationship& relationship : relationships.relationships()) {
    if (relationship.target.starts_with("media/")) {
      kept_media.insert("word/" + relationship.target);
    }
  }

  foundation::ZipWriter writer;
  for (const ZipEntry& entry : package.entries()) {
    if (entry.name.starts_with(MEDIA_FOLDER) && !kept_media.contains(entry.name)) {
      continue;
    }
    if (&entry == &rels_entry && removed > 0) {
      writer.add(entry, relationships.serialize());
    } else {
      writer.copy(package, entry);  // unchanged relationships keep their exact bytes
    }
  }
  foundation::replace_file(file_path, writer.finish());
}

}  // namespace convert_to_vertical_docx
