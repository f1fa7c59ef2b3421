#include "styles.hpp"

#include <unordered_set>

namespace docx_reader {

namespace {

// Deeper chains of w:basedOn are no style sheet's: a hostile one ends here.
constexpr int MAX_STYLE_CHAIN = 64;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

StyleRole role_of_name(const std::string& name) {
  // Word's and LibreOffice's own names (Word keeps English names for its
  // built-in styles in every language), and ours.
  if (name == "title" || name == "velnor title" || name == "表題") {
    return StyleRole::title;
  }
  if (name == "subtitle" || name == "velnor subtitle" || name == "副題") {
    return StyleRole::subtitle;
  }
  if (name == "velnor author") {
    return StyleRole::author;
  }
  if (name == "caption" || name == "velnor caption") {
    return StyleRole::caption;
  }
  if (name == "velnor colophon") {
    return StyleRole::colophon;
  }
  return StyleRole::none;
}

// "heading 1" … and 見出し 1 …, with the digit half- or full-width: a heading
// style saved without its outline level.
std::optional<int> level_of_name(const std::string& name) {
  for (const std::string_view prefix : {"heading ", "heading", "見出し ", "見出し", "見出し　"}) {
    if (!name.starts_with(prefix)) {
      continue;
    }
    const std::string_view digit = std::string_view(name).substr(prefix.size());
    for (int level = 1; level <= 9; ++level) {
      const std::string half(1, static_cast<char>('0' + level));
      // Full-width digits are U+FF11 … U+FF19: EF BC 91 … EF BC 99.
      const std::string full = {'\xEF', '\xBC', static_cast<char>(0x90 + level)};
      if (digit == half || digit == full) {
        return level - 1;
      }
    }
  }
  return std::nullopt;
}

std::optional<int> outline_value(const xmlNode* paragraph_properties) {
  const xmlNode* level = w_child(paragraph_properties, "outlineLvl");
  if (level == nullptr) {
    return std::nullopt;
  }
  const std::string value = w_attribute(level, "val").value_or("");
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
    return value[0] - '0';
  }
  return std::nullopt;
}

}  // namespace

Styles::Styles(const xmlDoc* styles_part) {
  const xmlNode* root = xmlDocGetRootElement(styles_part);
  for (const xmlNode* node = root == nullptr ? nullptr : root->children; node != nullptr;
       node = node->next) {
    if (is_w(node, "docDefaults")) {
      default_half_points_ =
          read_run_marks(w_child(w_child(node, "rPrDefault"), "rPr")).half_points;
      continue;
    }
    if (!is_w(node, "style")) {
      continue;
    }
    const std::optional<std::string> id = w_attribute(node, "styleId");
    if (!id || styles_.contains(*id)) {
      continue;
    }
    Style style;
    if (const xmlNode* name = w_child(node, "name")) {
      style.name = lower_ascii(w_attribute(name, "val").value_or(""));
    }
    if (const xmlNode* based_on = w_child(node, "basedOn")) {
      style.based_on = w_attribute(based_on, "val");
    }
    const xmlNode* paragraph_properties = w_child(node, "pPr");
    style.outline_level = outline_value(paragraph_properties);
    if (const xmlNode* page_break = w_child(paragraph_properties, "pageBreakBefore")) {
      style.page_break_before = toggle_on(page_break);
    }
    style.marks = read_run_marks(w_child(node, "rPr"));
    const std::string type = w_attribute(node, "type").value_or("paragraph");
    style.paragraph = type == "paragraph";
    const std::string is_default = w_attribute(node, "default").value_or("0");
    if (type == "paragraph" && default_paragraph_.empty() &&
        (is_default == "1" || is_default == "true" || is_default == "on")) {
      default_paragraph_ = *id;
    }
    styles_.emplace(*id, std::move(style));
  }
}

template <class Visit>
void Styles::walk(const std::string& id, Visit&& visit) const {
  std::unordered_set<std::string> seen;
  std::optional<std::string> next = id;
  for (int step = 0; next && step < MAX_STYLE_CHAIN; ++step) {
    const auto found = styles_.find(*next);
    if (found == styles_.end() || !seen.insert(*next).second) {
      return;
    }
    if (visit(found->second)) {
      return;
    }
    next = found->second.based_on;
  }
}

bool Styles::has_paragraph_style(std::string_view name) const {
  const std::string wanted = lower_ascii(std::string(name));
  for (const auto& [id, style] : styles_) {
    if (style.paragraph && style.name == wanted) {
      return true;
    }
  }
  return false;
}

StyleRole Styles::role(const std::string& id) const {
  StyleRole role = StyleRole::none;
  walk(id, [&](const Style& style) {
    role = role_of_name(style.name);
    return role != StyleRole::none;
  });
  return role;
}

std::optional<int> Styles::outline_level(const std::string& id) const {
  std::optional<int> level;
  walk(id, [&](const Style& style) {
    level = style.outline_level ? style.outline_level : level_of_name(style.name);
    return level.has_value();
  });
  // Level 9 is Word's "body text".
  return level && *level < 9 ? level : std::nullopt;
}

bool Styles::page_break_before(const std::string& id) const {
  std::optional<bool> page_break;
  walk(id, [&](const Style& style) {
    page_break = style.page_break_before;
    return page_break.has_value();
  });
  return page_break.value_or(false);
}

RunMarks Styles::character_marks(const std::string& id) const {
  RunMarks marks;
  walk(id, [&](const Style& style) {
    marks.fill_from(style.marks);
    return false;
  });
  return marks;
}

unsigned Styles::half_points(const std::string& id) const {
  std::optional<unsigned> size;
  walk(id, [&](const Style& style) {
    size = style.marks.half_points;
    return size.has_value();
  });
  return size.value_or(default_half_points_.value_or(20));
}

}  // namespace docx_reader
