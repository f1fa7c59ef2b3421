#include "document_layer/media_cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "document_layer/relationships.hpp"
#include "foundation/failure.hpp"
#include "foundation/utf8.hpp"
#include "package_names.hpp"
#include "xml_support.hpp"

namespace document_layer {

using foundation::Failure;
using foundation::ZipEntry;
using foundation::ZipReader;
namespace kind = foundation::kind;

void ReferencedIds::feed(std::string_view piece) {
  if (done_) {
    return;
  }
  pending_.append(piece);
  scan(false);
}

std::unordered_set<std::string> ReferencedIds::finish() {
  if (!done_) {
    scan(true);
  }
  return std::move(ids_);
}

namespace {

bool is_proper_prefix(std::string_view text, std::string_view of) {
  return text.size() < of.size() && of.starts_with(text);
}

}  // namespace

void ReferencedIds::scan(bool at_end) {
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
    } else if (!at_end && (is_proper_prefix(rest, "embed=\"") || is_proper_prefix(rest, "id=\""))) {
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

namespace {

constexpr std::string_view DOCUMENT_PART = "word/document.xml";
constexpr std::string_view DOCUMENT_RELS_PART = "word/_rels/document.xml.rels";
constexpr std::string_view CONTENT_TYPES_PART = "[Content_Types].xml";
constexpr std::string_view MEDIA_FOLDER = "word/media/";

// The relationships parts of a package are small (a book with a thousand
// pictures has a main relationships part of about 150 KB); together they may
// not exceed one part's bound, however many a hostile package holds.
constexpr std::uint64_t MAX_RELATIONSHIPS_BYTES = foundation::MAX_PART_BYTES;

const ZipEntry& required_entry(const ZipReader& package, std::string_view name) {
  const ZipEntry* entry = package.find(name);
  if (entry == nullptr) {
    throw Failure(kind::document,
                  "パッケージに " + std::string(name) + " がありません: " + package.description());
  }
  return *entry;
}

std::string utf8_text(const ZipEntry& entry,
                      const std::function<std::string(const ZipEntry&)>& part_text) {
  std::string text = part_text(entry);
  if (text.size() > foundation::MAX_PART_BYTES) {
    throw Failure(kind::document, "パッケージの部品が大きすぎます（上限 " +
                                      std::to_string(foundation::MAX_PART_BYTES) +
                                      " バイト）: " + entry.name);
  }
  if (const auto offset = foundation::utf8::first_invalid_byte(text)) {
    throw Failure(kind::decode, entry.name + " を UTF-8 として読めません（" +
                                    std::to_string(*offset + 1) + " バイト目）");
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         ascii_lower(text.substr(text.size() - lower_suffix.size())) == lower_suffix;
}

// The folder (empty for the package's root, else ending in '/') whose parts
// the relationships part `name` describes: "_rels/.rels" describes the
// package itself, "word/_rels/header1.xml.rels" the part word/header1.xml.
// Nothing when `name` is not a relationships part's name.
std::optional<std::string> source_folder(std::string_view name) {
  if (!ends_with_ascii_case_insensitive(name, ".rels")) {
    return std::nullopt;
  }
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view folder = name.substr(0, slash + 1);
  if (!ends_with_ascii_case_insensitive(folder, "_rels/") ||
      (folder.size() > 6 && folder[folder.size() - 7] != '/')) {
    return std::nullopt;
  }
  return std::string(folder.substr(0, folder.size() - 6));
}

// The entry name a relationship's Target names, resolved against the source's
// folder as a relative URI reference is against its base: "media/a.png" from
// "word/" is "word/media/a.png", "../media/a.png" from "word/glossary/" too,
// "/word/media/a.png" from anywhere. Nothing for a target that is no part of
// the package (a URI with a scheme or an authority) or names no part.
std::optional<std::string> resolve_target(std::string_view folder, std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));  // a part name holds neither
  const std::size_t colon = target.find(':');
  if (target.empty() || target.starts_with("//") ||
      (colon != std::string_view::npos && colon < target.find('/'))) {
    return std::nullopt;
  }
  const std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                                   : std::string(folder) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (segment != "." && !(segment.empty() && slash != std::string_view::npos)) {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  std::string resolved;
  for (const std::string_view segment : segments) {
    resolved.append(resolved.empty() ? "" : "/").append(segment);
  }
  if (resolved.empty()) {
    return std::nullopt;
  }
  return resolved;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A part name percent-encodes what a ZIP entry name holds as it is ("image 1.png"
// is the part image%201.png).
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Entry names compare as part names do, without regard to ASCII case. A name
// is recorded both as written and percent-decoded: whichever way the package
// spells its entry, a targeted entry is then never taken for an unused one.
void add_part_name(std::unordered_set<std::string>& names, std::string_view name) {
  names.insert(ascii_lower(name));
  names.insert(ascii_lower(percent_decoded(name)));
}

bool names_match(const std::unordered_set<std::string>& names, std::string_view name) {
  return names.contains(ascii_lower(name)) || names.contains(ascii_lower(percent_decoded(name)));
}

void add_targets(std::unordered_set<std::string>& targets, std::string_view folder,
                 const RelationshipsPart& part) {
  for (const Relationship& relationship : part.relationships()) {
    if (relationship.external) {
      continue;
    }
    if (const auto name = resolve_target(folder, relationship.target)) {
      add_part_name(targets, *name);
    }
  }
}

// Byte ranges of the root element's child elements in well-formed XML, in
// document order. Attribute values may hold '>'; comments, processing
// instructions and CDATA sections may hold anything.
std::vector<std::pair<std::size_t, std::size_t>> child_element_spans(std::string_view text,
                                                                     const std::string& part_name) {
  const auto fail = [&] {
    throw Failure(kind::document, part_name + " の要素の区切りを読み取れません");
  };
  const auto past = [&](std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    if (found == std::string_view::npos) {
      fail();
    }
    return found + end.size();
  };
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t depth = 0;
  std::size_t child_start = 0;
  for (std::size_t position = text.find('<'); position != std::string_view::npos;
       position = text.find('<', position)) {
    const std::string_view rest = text.substr(position);
    if (rest.starts_with("<!--")) {
      position = past(position + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      position = past(position + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      position = past(position + 2, "?>");
    } else if (rest.starts_with("<!")) {
      fail();  // a DOCTYPE, which the parser has refused already
    } else if (rest.starts_with("</")) {
      position = past(position + 2, ">");
      if (depth == 0) {
        fail();
      }
      if (--depth == 1) {
        spans.emplace_back(child_start, position);
      }
    } else {
      std::size_t end = position + 1;
      char quote = 0;
      for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote != 0) {
          quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end == text.size()) {
        fail();
      }
      const bool empty_element = text[end - 1] == '/';
      if (depth == 1) {
        child_start = position;
      }
      if (!empty_element) {
        ++depth;
      } else if (depth == 1) {
        spans.emplace_back(position, end + 1);
      }
      position = end + 1;
    }
  }
  return spans;
}

// The content types part without the Override elements of `dropped` parts, or
// nothing when it has none of them. An Override that might name a part that
// stays (`kept`) stays too: a part without a content type is worse than a
// content type without a part.
std::optional<std::string> without_overrides(const std::string& text, const std::string& part_name,
                                             const std::unordered_set<std::string>& dropped,
                                             const std::unordered_set<std::string>& kept) {
  const xml::DocPtr doc = xml::parse(text, part_name);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) {
    return std::nullopt;
  }
  std::vector<bool> remove;
  bool any = false;
  for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) {
      continue;
    }
    const auto name = xml::is_element(child, CONTENT_TYPES_NS, "Override")
                          ? xml::attribute(child, "PartName")
                          : std::nullopt;
    const std::string_view entry_name =
        name && name->starts_with('/') ? std::string_view(*name).substr(1) : std::string_view();
    remove.push_back(!entry_name.empty() && names_match(dropped, entry_name) &&
                     !names_match(kept, entry_name));
    any = any || remove.back();
  }
  if (!any) {
    return std::nullopt;
  }
  const auto spans = child_element_spans(text, part_name);
  if (spans.size() != remove.size()) {
    throw Failure(kind::document, part_name + " の要素の区切りを読み取れません");
  }
  std::string rest;
  rest.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (remove[i]) {
      rest.append(text, from, spans[i].first - from);
      from = spans[i].second;
    }
  }
  rest.append(text, from);
  return rest;
}

}  // namespace

MediaCleanup plan_media_cleanup(const ZipReader& package,
                                const std::function<std::string(const ZipEntry&)>& part_text,
                                const std::unordered_set<std::string>& referenced_ids) {
  required_entry(package, DOCUMENT_PART);
  const ZipEntry& main_rels_entry = required_entry(package, DOCUMENT_RELS_PART);
  std::uint64_t relationships_bytes = 0;
  const auto relationships_text = [&](const ZipEntry& entry) {
    std::string text = utf8_text(entry, part_text);
    relationships_bytes += text.size();
    if (relationships_bytes > MAX_RELATIONSHIPS_BYTES) {
      throw Failure(kind::document, "関係の部品が合わせて大きすぎます（上限 " +
                                        std::to_string(MAX_RELATIONSHIPS_BYTES) +
                                        " バイト）: " + package.description());
    }
    return text;
  };

  MediaCleanup plan;
  auto main_relationships =
      RelationshipsPart::parse(relationships_text(main_rels_entry), main_rels_entry.name);
  const std::size_t removed = main_relationships.remove_if([&](const Relationship& relationship) {
    return relationship.target.starts_with("media/") &&
           (!relationship.id || !referenced_ids.contains(*relationship.id));
  });
  if (removed > 0) {
    plan.main_relationships = main_relationships.serialize();
  }

  // A picture stays as long as some part still shows it: the book's pictures
  // in the body, a logo in the template's header or footer.
  std::unordered_set<std::string> targeted;
  add_targets(targeted, "word/", main_relationships);
  for (const ZipEntry& entry : package.entries()) {
    if (&entry == &main_rels_entry) {
      continue;
    }
    if (const auto folder = source_folder(entry.name)) {
      add_targets(targeted, *folder,
                  RelationshipsPart::parse(relationships_text(entry), entry.name));
    }
  }

  for (const ZipEntry& entry : package.entries()) {
    if (entry.name.starts_with(MEDIA_FOLDER) && !names_match(targeted, entry.name)) {
      plan.dropped_parts.insert(entry.name);
    }
  }

  const ZipEntry* content_types = package.find(CONTENT_TYPES_PART);
  if (!plan.dropped_parts.empty() && content_types != nullptr) {
    std::unordered_set<std::string> dropped;
    std::unordered_set<std::string> kept;
    for (const ZipEntry& entry : package.entries()) {
      add_part_name(plan.dropped_parts.contains(entry.name) ? dropped : kept, entry.name);
    }
    plan.content_types =
        without_overrides(utf8_text(*content_types, part_text), content_types->name, dropped, kept);
  }
  return plan;
}

}  // namespace document_layer
