#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;

namespace document_layer {

// Namespace of package relationship parts (Open Packaging Conventions).
inline constexpr std::string_view RELS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

struct Relationship {
  std::optional<std::string> id;
  std::string target;     // empty when the element has no Target
  bool external = false;  // TargetMode="External": the target is no part of the package
};

// A parsed relationships part (a *.rels entry). Throws Failure (DocumentError)
// when the text is not well-formed XML.
class RelationshipsPart {
 public:
  static RelationshipsPart parse(std::string_view text, const std::string& part_name);
  RelationshipsPart(RelationshipsPart&&) noexcept;
  RelationshipsPart& operator=(RelationshipsPart&&) noexcept;
  ~RelationshipsPart();

  // The child elements of the root, in document order.
  std::vector<Relationship> relationships() const;
  // Removes the children for which `remove` answers true; returns how many went.
  std::size_t remove_if(const std::function<bool(const Relationship&)>& remove);
  // UTF-8 bytes: the declaration <?xml version='1.0' encoding='UTF-8'?>, a line
  // feed, then the root with the relationships namespace as default namespace.
  // Comments and processing instructions are not carried over.
  std::string serialize();

 private:
  struct Owner;
  explicit RelationshipsPart(std::unique_ptr<Owner> owner);
  std::unique_ptr<Owner> owner_;
};

}  // namespace document_layer
