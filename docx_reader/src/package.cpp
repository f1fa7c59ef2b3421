#include "package.hpp"

#include <vector>

#include "foundation/failure.hpp"

namespace docx_reader {

using foundation::Failure;
namespace kind = foundation::kind;

namespace {

constexpr std::string_view PACKAGE_RELATIONSHIPS = "_rels/.rels";
constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";
constexpr std::string_view RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Every binary Office file (.doc, .xls) is an OLE compound file beginning so.
constexpr std::string_view COMPOUND_FILE_SIGNATURE = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// An encrypted Office Open XML package is a compound file too: the encrypted
// package and a stream of this name describing its encryption. Directory
// entries name their streams in UTF-16LE.
constexpr std::string_view ENCRYPTION_INFO_NAME =
    std::string_view("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);

[[noreturn]] void refuse(const std::string& message) {
  throw Failure(kind::document, message);
}

void refuse_compound_file(std::string_view bytes) {
  if (bytes.find(ENCRYPTION_INFO_NAME) != std::string_view::npos) {
    refuse(
        "パスワードで保護された Word 文書は読めません。Word で開き、「ファイル」→「情報」→"
        "「文書の保護」→「パスワードを使用して暗号化」でパスワードを空にして保存してから、"
        "もう一度変換してください。");
  }
  refuse(
      "Word 97-2003 形式（.doc）の文書は読めません。Word で開き、「名前を付けて保存」で"
      "ファイルの種類に「Word 文書 (*.docx)」を選んで保存してから、その .docx "
      "を変換してください。");
}

// A part name from a relationship's target: relative to the source part's
// folder unless it begins with "/", with "." and ".." segments resolved and
// %XX escapes decoded.
std::string resolve(std::string_view source_folder, std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto hex = [](char c) -> int {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 &&
        hex(target[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  std::string whole =
      decoded.starts_with('/') ? decoded.substr(1) : std::string(source_folder) + decoded;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) {
      end = whole.size();
    }
    const std::string segment = whole.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string name;
  for (const std::string& segment : segments) {
    name += (name.empty() ? "" : "/") + segment;
  }
  return name;
}

std::string folder_of(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(part_name.substr(0, slash + 1));
}

std::string relationships_part_of(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : part_name.substr(0, slash + 1);
  const std::string_view file =
      slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

}  // namespace

bool is_in(const xmlNode* node, std::string_view ns, std::string_view strict_ns,
           std::string_view name) noexcept {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || node->ns == nullptr ||
      node->ns->href == nullptr || name != xml::from_xml(node->name)) {
    return false;
  }
  const std::string_view href = xml::from_xml(node->ns->href);
  return href == ns || href == strict_ns;
}

const xmlNode* w_child(const xmlNode* parent, std::string_view name) noexcept {
  for (const xmlNode* child = parent == nullptr ? nullptr : parent->children; child != nullptr;
       child = child->next) {
    if (is_w(child, name)) {
      return child;
    }
  }
  return nullptr;
}

namespace {

std::optional<std::string> namespaced_attribute(const xmlNode* node, const char* name,
                                                std::string_view ns, std::string_view strict_ns) {
  for (const std::string_view space : {ns, strict_ns}) {
    xml::StringPtr text(xmlGetNsProp(node, xml::to_xml(name), xml::to_xml(space.data())));
    if (text) {
      return std::string(xml::from_xml(text.get()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> w_attribute(const xmlNode* node, const char* name) {
  return namespaced_attribute(node, name, W_NS, W_STRICT_NS);
}

std::optional<std::string> r_attribute(const xmlNode* node, const char* name) {
  return namespaced_attribute(node, name, R_NS, R_STRICT_NS);
}

std::string element_text(const xmlNode* node) {
  std::string text;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content != nullptr) {
      text += xml::from_xml(child->content);
    }
  }
  return text;
}

Package Package::open(std::string_view bytes) {
  if (bytes.starts_with(COMPOUND_FILE_SIGNATURE)) {
    refuse_compound_file(bytes);
  }
  if (bytes.size() > foundation::MAX_PACKAGE_BYTES) {
    refuse("Word 文書が大きすぎます（上限 " + std::to_string(foundation::MAX_PACKAGE_BYTES >> 20) +
           " MiB）。挿絵を小さくするか、原稿を分けて変換してください。");
  }
  if (!bytes.starts_with("PK")) {
    refuse(
        "Word 文書（.docx）ではありません。Word で開けるなら「名前を付けて保存」で「Word 文書 "
        "(*.docx)」として保存し直してください。テキストの原稿なら、読み方に md か aozora "
        "を選んでください。");
  }
  foundation::ZipReader zip = foundation::ZipReader::from_bytes(std::string(bytes), "Word 文書");
  if (zip.find(CONTENT_TYPES) == nullptr) {
    refuse(
        "Word 文書（.docx）ではありません（[Content_Types].xml がない ZIP です）。Word "
        "で作った .docx を選んでください。");
  }
  Package package(std::move(zip), "");
  const std::string main_part =
      part_of_type(package.relationships_of(""), "/officeDocument",
                   package.zip_.find("word/document.xml") != nullptr ? "word/document.xml" : "");
  if (main_part.empty() || package.zip_.find(main_part) == nullptr) {
    refuse(
        "Word 文書の本文（word/document.xml）が見つかりません。文書が壊れているおそれがあります。"
        "Word で開いて「名前を付けて保存」で .docx として保存し直してください。");
  }
  package.main_part_ = main_part;
  return package;
}

xml::DocPtr Package::parse(const std::string& part_name) const {
  const foundation::ZipEntry* entry = zip_.find(part_name);
  if (entry == nullptr) {
    return nullptr;
  }
  return xml::parse(zip_.read(*entry), part_name);
}

Relationships Package::relationships_of(const std::string& part_name) const {
  const std::string rels_name =
      part_name.empty() ? std::string(PACKAGE_RELATIONSHIPS) : relationships_part_of(part_name);
  Relationships relationships;
  const xml::DocPtr doc = parse(rels_name);
  if (!doc) {
    return relationships;
  }
  const std::string folder = folder_of(part_name);
  for (const xmlNode* child = xmlDocGetRootElement(doc.get())->children; child != nullptr;
       child = child->next) {
    if (!xml::is_element(child, RELATIONSHIPS_NS, "Relationship")) {
      continue;
    }
    const std::optional<std::string> id = xml::attribute(child, "Id");
    if (!id) {
      continue;
    }
    Relationship relationship;
    relationship.type = xml::attribute(child, "Type").value_or("");
    relationship.external = xml::attribute(child, "TargetMode").value_or("") == "External";
    const std::string target = xml::attribute(child, "Target").value_or("");
    relationship.target = relationship.external ? target : resolve(folder, target);
    relationships.emplace(*id, std::move(relationship));
  }
  return relationships;
}

std::string Package::part_of_type(const Relationships& relationships, std::string_view type_suffix,
                                  std::string fallback) {
  for (const auto& [id, relationship] : relationships) {
    if (!relationship.external && relationship.type.ends_with(type_suffix)) {
      return relationship.target;
    }
  }
  return fallback;
}

}  // namespace docx_reader
