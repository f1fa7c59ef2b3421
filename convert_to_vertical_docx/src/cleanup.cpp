#include "convert_to_vertical_docx/cleanup.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

#include "document_layer/media_cleanup.hpp"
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
constexpr std::string_view CONTENT_TYPES_PART = "[Content_Types].xml";

// The ids the main part refers to, read in pieces so that a long book's main
// part is never held twice; fails when the part is missing or not UTF-8.
std::unordered_set<std::string> referenced_ids(const ZipReader& package) {
  const ZipEntry* entry = package.find(DOCUMENT_PART);
  if (entry == nullptr) {
    throw Failure(foundation::kind::document, "パッケージに " + std::string(DOCUMENT_PART) +
                                                  " がありません: " + package.description());
  }
  foundation::utf8::PieceChecker checker;
  document_layer::ReferencedIds ids;
  const auto fail_decode = [&](std::size_t offset) {
    throw Failure(foundation::kind::decode, entry->name + " を UTF-8 として読めません（" +
                                                std::to_string(offset + 1) + " バイト目）");
  };
  package.read_in_pieces(*entry, [&](std::string_view piece) {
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
  const document_layer::MediaCleanup plan = document_layer::plan_media_cleanup(
      package, [&](const ZipEntry& entry) { return package.read(entry); }, referenced_ids(package));

  foundation::ZipWriter writer;
  for (const ZipEntry& entry : package.entries()) {
    if (plan.dropped_parts.contains(entry.name)) {
      continue;
    }
    if (entry.name == DOCUMENT_RELS_PART && plan.main_relationships) {
      writer.add(entry, *plan.main_relationships);
    } else if (entry.name == CONTENT_TYPES_PART && plan.content_types) {
      writer.add(entry, *plan.content_types);
    } else {
      writer.copy(package, entry);  // untouched parts keep their exact bytes
    }
  }
  foundation::replace_file(file_path, writer.finish());
}

}  // namespace convert_to_vertical_docx
