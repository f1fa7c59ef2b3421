#include "convert_to_vertical_docx/cleanup.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

#include "document_layer/failure.hpp"
#include "document_layer/files.hpp"
#include "document_layer/utf8.hpp"
#include "document_layer/zip_archive.hpp"

namespace convert_to_vertical_docx {

namespace {

using document_layer::Failure;
using document_layer::ZipEntry;
using document_layer::ZipReader;

constexpr std::string_view DOCUMENT_PART = "word/document.xml";
constexpr std::string_view DOCUMENT_RELS_PART = "word/_rels/document.xml.rels";
constexpr std::string_view MEDIA_FOLDER = "word/media/";

const ZipEntry& required_entry(const ZipReader& package, std::string_view name) {
  const ZipEntry* entry = package.find(name);
  if (entry == nullptr) {
    throw Failure(document_layer::kind::document,
                  "パッケージに " + std::string(name) + " がありません: " + package.description());
  }
  return *entry;
}

std::string read_utf8_part(const ZipReader& package, const ZipEntry& entry) {
  std::string text = package.read(entry);
  if (const auto offset = document_layer::utf8::first_invalid_byte(text)) {
    throw Failure(document_layer::kind::decode, entry.name + " を UTF-8 として読めません（" +
                                                    std::to_string(*offset) + " バイト目）");
  }
  return text;
}

// Every value of r:embed="…" and r:id="…" in the main part, found textually as
// the pattern r:(?:embed|id)="([^"]+)" would find them.
std::unordered_set<std::string_view> referenced_ids(std::string_view document) {
  std::unordered_set<std::string_view> ids;
  std::size_t position = 0;
  while ((position = document.find("r:", position)) != std::string_view::npos) {
    std::size_t value = std::string_view::npos;
    const std::string_view rest = document.substr(position + 2);
    if (rest.starts_with("embed=\"")) {
      value = position + 2 + 7;
    } else if (rest.starts_with("id=\"")) {
      value = position + 2 + 4;
    }
    if (value == std::string_view::npos) {
      position += 2;
      continue;
    }
    const std::size_t end = document.find('"', value);
    if (end == std::string_view::npos) {
      break;  // no closing quote anywhere further: nothing more can match
    }
    if (end == value) {
      position += 2;  // an empty value does not match
      continue;
    }
    ids.insert(document.substr(value, end - value));
    position = end + 1;
  }
  return ids;
}

}  // namespace

void cleanup_docx(const std::filesystem::path& file_path) {
  const ZipReader package = ZipReader::open(file_path);
  const ZipEntry& rels_entry = required_entry(package, DOCUMENT_RELS_PART);
  const std::string document = read_utf8_part(package, required_entry(package, DOCUMENT_PART));
  const std::string rels_text = read_utf8_part(package, rels_entry);

  const auto referenced = referenced_ids(document);
  auto relationships =
      document_layer::RelationshipsPart::parse(rels_text, std::string(DOCUMENT_RELS_PART));
  const std::size_t removed =
      relationships.remove_if([&](const document_layer::Relationship& relationship) {
        return relationship.target.starts_with("media/") &&
               (!relationship.id || !referenced.contains(*relationship.id));
      });

  document_layer::ZipWriter writer;
  for (const ZipEntry& entry : package.entries()) {
    if (entry.name.starts_with(MEDIA_FOLDER)) {
      continue;
    }
    if (&entry == &rels_entry && removed > 0) {
      writer.add(entry, relationships.serialize());
    } else {
      writer.copy(package, entry);  // unchanged relationships keep their exact bytes
    }
  }
  document_layer::replace_file(file_path, writer.finish());
}

}  // namespace convert_to_vertical_docx
