#pragma once

// The parts of a Word document's package the reader needs, found the way
// Word finds them: through the package's relationships.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "document_layer/xml_support.hpp"
#include "foundation/zip_archive.hpp"

namespace docx_reader {

namespace xml = document_layer::xml;

// Both spellings of each vocabulary: Transitional, as Word and LibreOffice
// save by default, and Strict, which Word offers as "Strict Open XML".
inline constexpr std::string_view W_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view W_STRICT_NS = "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view R_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view R_STRICT_NS =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view A_STRICT_NS = "http://purl.oclc.org/ooxml/drawingml/main";
inline constexpr std::string_view WP_NS =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view WP_STRICT_NS =
    "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
inline constexpr std::string_view MC_NS =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view DC_NS = "http://purl.org/dc/elements/1.1/";

// An element of either spelling of a vocabulary.
bool is_in(const xmlNode* node, std::string_view ns, std::string_view strict_ns,
           std::string_view name) noexcept;
inline bool is_w(const xmlNode* node, std::string_view name) noexcept {
  return is_in(node, W_NS, W_STRICT_NS, name);
}
// The first element child of `parent` that is w:`name`, or nullptr.
const xmlNode* w_child(const xmlNode* parent, std::string_view name) noexcept;
// An attribute in the WordprocessingML namespace (w:val, w:type …).
std::optional<std::string> w_attribute(const xmlNode* node, const char* name);
// An attribute in the relationships namespace (r:embed, r:id).
std::optional<std::string> r_attribute(const xmlNode* node, const char* name);
// The text of an element's text children, in order.
std::string element_text(const xmlNode* node);

struct Relationship {
  std::string type;
  std::string target;  // a part name when internal: no leading slash, resolved
  bool external = false;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

// An opened package that is a Word document.
class Package {
 public:
  // Refuses a binary Word file, a password-protected document, what is no ZIP,
  // and a package without a main document, each with a message for the author.
  static Package open(std::string_view bytes);

  const foundation::ZipReader& zip() const { return zip_; }
  const std::string& main_part() const { return main_part_; }
  // The part parsed, or nothing when the package has no such part.
  xml::DocPtr parse(const std::string& part_name) const;
  // The relationships of `part_name` (its _rels/ part); none when it has none.
  Relationships relationships_of(const std::string& part_name) const;
  // The target of the first internal relationship whose type ends with
  // `type_suffix` (such as "/styles"), or `fallback`.
  static std::string part_of_type(const Relationships& relationships, std::string_view type_suffix,
                                  std::string fallback);

 private:
  Package(foundation::ZipReader zip, std::string main_part)
      : zip_(std::move(zip)), main_part_(std::move(main_part)) {}
  foundation::ZipReader zip_;
  std::string main_part_;
};

}  // namespace docx_reader
