#include "docx_reader/docx_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "book_model/front_matter.hpp"
#include "book_model/manuscript.hpp"
#include "book_model/picture.hpp"
#include "foundation/failure.hpp"
#include "package.hpp"
#include "run_marks.hpp"
#include "styles.hpp"

namespace docx_reader {

namespace {

using book_model::Block;
using book_model::BlockKind;
using book_model::BlockLayout;
using book_model::Book;
using book_model::PageBreak;
using book_model::Span;
using book_model::Spans;
using foundation::Failure;
namespace kind = foundation::kind;

// Elements inside elements deeper than this hold no manuscript's text; a
// hostile document's nesting ends here instead of in the stack.
constexpr int MAX_NESTING = 256;
// One step of the book's character sizes, as docx_writer scales them.
constexpr double SIZE_STEP = 1.2;
constexpr int MAX_SIZE_STEPS = 8;

constexpr std::string_view CONTENTS_HEADING = "目次";
constexpr std::string_view OPEN_BRACKET = "『";
constexpr std::string_view CLOSE_BRACKET = "』";

bool is_mc(const xmlNode* node, std::string_view name) {
  return is_in(node, MC_NS, MC_NS, name);
}

// The field instruction of a table of contents: "TOC" and its switches.
bool is_contents_instruction(std::string_view instruction) {
  while (!instruction.empty() && (instruction.front() == ' ' || instruction.front() == '\t')) {
    instruction.remove_prefix(1);
  }
  if (instruction.size() < 3) {
    return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if ((instruction[i] & ~0x20) != "TOC"[i]) {
      return false;
    }
  }
  return instruction.size() == 3 || instruction[3] == ' ' || instruction[3] == '\t';
}

// A content control Word fills with a table of contents.
bool is_contents_control(const xmlNode* sdt) {
  const xmlNode* gallery = w_child(w_child(w_child(sdt, "sdtPr"), "docPartObj"), "docPartGallery");
  return gallery != nullptr && w_attribute(gallery, "val").value_or("") == "Table of Contents";
}

// The character count of a w:ind attribute in hundredths of a character.
std::optional<int> hundredths(const xmlNode* indent, const char* name) {
  const std::optional<std::string> value = w_attribute(indent, name);
  if (!value) {
    return std::nullopt;
  }
  char* end = nullptr;
  const long number = std::strtol(value->c_str(), &end, 10);
  if (end == value->c_str() || number < -100000 || number > 100000) {
    return std::nullopt;
  }
  return static_cast<int>(std::lround(static_cast<double>(number) / 100.0));
}

// A twips attribute as characters of `char_twips` each.
std::optional<int> twips_as_chars(const xmlNode* indent, const char* name, unsigned char_twips) {
  const std::optional<std::string> value = w_attribute(indent, name);
  if (!value || char_twips == 0) {
    return std::nullopt;
  }
  char* end = nullptr;
  const long number = std::strtol(value->c_str(), &end, 10);
  if (end == value->c_str() || number < -1000000 || number > 1000000) {
    return std::nullopt;
  }
  return static_cast<int>(std::lround(static_cast<double>(number) / char_twips));
}

// Characters from the count attribute (Word's, in hundredths), else from the
// twips one (what other editors write).
std::optional<int> indent_chars(const xmlNode* indent, const char* chars_name,
                                const char* twips_name, unsigned char_twips) {
  if (const std::optional<int> chars = hundredths(indent, chars_name)) {
    return chars;
  }
  return twips_as_chars(indent, twips_name, char_twips);
}

// A section as the reader needs it: how it begins and whether its pages are
// centred.
struct Section {
  std::optional<PageBreak> start;  // nothing: continuous, on the same page
  bool centred = false;
};

Section read_section(const xmlNode* properties) {
  Section section;
  section.start = PageBreak::page;
  if (const xmlNode* type = w_child(properties, "type")) {
    const std::string value = w_attribute(type, "val").value_or("nextPage");
    if (value == "continuous") {
      section.start = std::nullopt;
    } else if (value == "nextColumn") {
      section.start = PageBreak::column;
    } else if (value == "oddPage") {
      section.start = PageBreak::recto;
    } else if (value == "evenPage") {
      section.start = PageBreak::spread;
    }
  }
  if (const xmlNode* align = w_child(properties, "vAlign")) {
    section.centred = w_attribute(align, "val").value_or("") == "center";
  }
  return section;
}

// What a paragraph holds, in order: runs of text, breaks and pictures.
struct Item {
  enum class Type { span, page_break, image } type = Type::span;
  Span span;
  std::size_t run = 0;  // the run a span came from: spans of one run join
  PageBreak page_break = PageBreak::page;
  std::size_t picture = 0;
};

struct ParagraphContent {
  std::vector<Item> items;
  // Something in it is no text of the book (a field's instruction, a contents
  // field's entries, hidden text): emptied of it, it is not a blank line.
  bool held_hidden = false;
};

class Reader {
 public:
  Reader(const Package& package, const book_model::ReadOptions& options)
      : package_(package), options_(options) {}

  Book read() {
    const xml::DocPtr document = parsed_main_part();
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!is_w(root, "document")) {
      throw Failure(kind::document,
                    "Word 文書ではありません（本文の部品 " + package_.main_part() +
                        " が WordprocessingML の文書ではありません）。Excel や PowerPoint "
                        "のファイルでなく、Word で保存した .docx を選んでください。");
    }
    const xmlNode* body = w_child(root, "body");
    if (body == nullptr) {
      throw Failure(kind::document,
                    "Word 文書に本文（w:body）がありません。Word で開いて "
                    ".docx として保存し直してください。");
    }
    relationships_ = package_.relationships_of(package_.main_part());
    const std::string styles_part =
        Package::part_of_type(relationships_, "/styles", "word/styles.xml");
    if (const xml::DocPtr styles = package_.parse(styles_part)) {
      styles_ = Styles(styles.get());
    }
    read_core_properties();

    survey(body, 0);
    sections_.push_back(read_section(w_child(body, "sectPr")));
    pending_centred_ = sections_.front().centred;
    read_blocks(body, 0, true);
    return finish();
  }

 private:
  // --- the whole document -------------------------------------------------

  // A book too long to be read in one piece (some 95,000 paragraphs of Word's
  // markup reach the tree's bound) says how to make it fit.
  xml::DocPtr parsed_main_part() const {
    try {
      return package_.parse(package_.main_part());
    } catch (const Failure& failure) {
      constexpr std::string_view TOO_MANY = "XML の部品の要素が多すぎます（上限 ";
      const std::string& message = failure.message();
      if (!message.starts_with(TOO_MANY)) {
        throw;
      }
      const std::string limit =
          message.substr(TOO_MANY.size(), message.find("）") - TOO_MANY.size());
      throw Failure(kind::document,
                    "Word 文書の本文の要素が多すぎます（上限 " + limit +
                        "）。本を何巻かに分けて巻ごとの Word 文書にするか、テキストファイル"
                        "（.txt）に保存して、それを原稿にしてください。");
    }
  }

  void read_core_properties() {
    const std::string core_part = Package::part_of_type(package_.relationships_of(""),
                                                        "/core-properties", "docProps/core.xml");
    const xml::DocPtr core = package_.parse(core_part);
    if (!core) {
      return;
    }
    const xmlNode* root = xmlDocGetRootElement(core.get());
    for (const xmlNode* child = root == nullptr ? nullptr : root->children; child != nullptr;
         child = child->next) {
      if (xml::is_element(child, DC_NS, "title")) {
        core_title_ = std::string(book_model::trim(element_text(child)));
      } else if (xml::is_element(child, DC_NS, "creator")) {
        core_creator_ = std::string(book_model::trim(element_text(child)));
      }
    }
  }

  // Before reading: the section breaks held in paragraphs, in order, and
  // whether any paragraph is in a title style.
  void survey(const xmlNode* parent, int depth) {
    if (depth > MAX_NESTING) {
      return;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (is_w(child, "p")) {
        const xmlNode* properties = w_child(child, "pPr");
        if (const xmlNode* section = w_child(properties, "sectPr")) {
          sections_.push_back(read_section(section));
        }
        if (styles_.role(paragraph_style(properties)) == StyleRole::title) {
          has_title_style_ = true;
        }
      } else if (is_w(child, "tbl") || is_w(child, "tr") || is_w(child, "tc") ||
                 is_w(child, "sdtContent") || is_w(child, "customXml") || is_w(child, "ins") ||
                 is_w(child, "moveTo")) {
        survey(child, depth + 1);
      } else if (is_w(child, "sdt")) {
        if (!is_contents_control(child)) {
          survey(child, depth + 1);
        }
      } else if (is_mc(child, "AlternateContent")) {
        if (const xmlNode* choice = first_choice(child)) {
          survey(choice, depth + 1);
        }
      }
    }
  }

  // What lies deeper than MAX_NESTING is left out; the author hears of it.
  void note_nesting_cut(const xmlNode* parent) {
    if (holds_text_or_picture(parent)) {
      ++nestings_cut_;
    }
  }

  // Walked without recursion: the tree below is as deep as it is hostile.
  static bool holds_text_or_picture(const xmlNode* parent) {
    const xmlNode* node = parent->children;
    while (node != nullptr && node != parent) {
      if (is_w(node, "t") || is_w(node, "drawing") || is_w(node, "pict") || is_w(node, "sym")) {
        return true;
      }
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
      while (node != parent && node->next == nullptr) {
        node = node->parent;
      }
      node = node == parent ? nullptr : node->next;
    }
    return false;
  }

  static const xmlNode* first_choice(const xmlNode* alternate) {
    for (const xmlNode* child = alternate->children; child != nullptr; child = child->next) {
      if (is_mc(child, "Choice")) {
        return child;
      }
    }
    return nullptr;
  }

  std::string paragraph_style(const xmlNode* properties) const {
    if (const xmlNode* style = w_child(properties, "pStyle")) {
      if (std::optional<std::string> id = w_attribute(style, "val")) {
        return *id;
      }
    }
    return styles_.default_paragraph_style();
  }

  // The paragraphs and tables of a body, a cell or a content control.
  void read_blocks(const xmlNode* parent, int depth, bool top_level) {
    if (depth > MAX_NESTING) {
      note_nesting_cut(parent);
      return;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (top_level && in_front_matter() && skip_front_matter(child)) {
        continue;
      }
      if (is_w(child, "p")) {
        read_paragraph(child);
      } else if (is_w(child, "tbl") || is_w(child, "tr") || is_w(child, "tc") ||
                 is_w(child, "customXml") || is_w(child, "ins") || is_w(child, "moveTo") ||
                 is_w(child, "sdtContent")) {
        read_blocks(child, depth + 1, false);
      } else if (is_w(child, "sdt")) {
        if (is_contents_control(child)) {
          book_.table_of_contents = true;
        } else {
          read_blocks(child, depth + 1, false);
        }
      } else if (is_mc(child, "AlternateContent")) {
        if (const xmlNode* choice = first_choice(child)) {
          read_blocks(choice, depth + 1, false);
        }
      }
    }
  }

  // --- the front matter of a book we wrote ---------------------------------

  bool in_front_matter() const { return book_.blocks.empty(); }

  // The reading guidance docx_writer puts after the title page, and the
  // heading of a contents page: skipped, with the paragraphs they take.
  bool skip_front_matter(const xmlNode*& node) {
    if (!is_w(node, "p")) {
      return false;
    }
    const std::string text = quick_text(node);
    if (text == CONTENTS_HEADING) {
      const xmlNode* next = next_element(node);
      if (next != nullptr &&
          (starts_contents_field(next) || (is_w(next, "sdt") && is_contents_control(next)))) {
        book_.table_of_contents = true;
        end_section(w_child(node, "pPr"));
        return true;
      }
      return false;
    }
    if (text != book_model::KINDLE_READING_GUIDANCE.front().text) {
      return false;
    }
    std::vector<const xmlNode*> lines{node};
    for (std::size_t line = 1; line < book_model::KINDLE_READING_GUIDANCE.size(); ++line) {
      const xmlNode* next = next_element(lines.back());
      if (next == nullptr || !is_w(next, "p") ||
          quick_text(next) != book_model::KINDLE_READING_GUIDANCE[line].text) {
        return false;
      }
      lines.push_back(next);
    }
    // A section may end in the guidance: before a centred page, say.
    for (const xmlNode* line : lines) {
      end_section(w_child(line, "pPr"));
    }
    node = lines.back();
    return true;
  }

  static const xmlNode* next_element(const xmlNode* node) {
    for (node = node->next; node != nullptr; node = node->next) {
      if (node->type == XML_ELEMENT_NODE) {
        return node;
      }
    }
    return nullptr;
  }

  // Whether a paragraph begins a contents field.
  static bool starts_contents_field(const xmlNode* paragraph) {
    if (!is_w(paragraph, "p")) {
      return false;
    }
    for (const xmlNode* child = paragraph->children; child != nullptr; child = child->next) {
      if (is_w(child, "fldSimple") &&
          is_contents_instruction(w_attribute(child, "instr").value_or(""))) {
        return true;
      }
      if (is_w(child, "r")) {
        if (const xmlNode* instruction = w_child(child, "instrText")) {
          return is_contents_instruction(element_text(instruction));
        }
      }
    }
    return false;
  }

  // A paragraph's text as the guidance compares it: runs, ruby bases, breaks.
  static std::string quick_text(const xmlNode* paragraph) {
    std::string text;
    append_quick_text(paragraph, text, 0);
    return text;
  }

  static void append_quick_text(const xmlNode* parent, std::string& text, int depth) {
    if (depth > 8) {
      return;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (is_w(child, "t")) {
        text += element_text(child);
      } else if (is_w(child, "tab")) {
        text += '\t';
      } else if (is_w(child, "cr")) {
        text += '\n';
      } else if (is_w(child, "br")) {
        if (w_attribute(child, "type").value_or("textWrapping") == "textWrapping") {
          text += '\n';
        }
      } else if (is_w(child, "r") || is_w(child, "hyperlink") || is_w(child, "ruby") ||
                 is_w(child, "rubyBase") || is_w(child, "ins")) {
        append_quick_text(child, text, depth + 1);
      }
    }
  }

  // --- paragraphs -------------------------------------------------------------

  void read_paragraph(const xmlNode* paragraph) {
    const xmlNode* properties = w_child(paragraph, "pPr");
    const std::string style = paragraph_style(properties);
    ParagraphContent content;
    content.items = std::move(carried_);
    carried_.clear();
    content.held_hidden = hiding_fields_ > 0;
    base_half_points_ = styles_.half_points(style);
    read_inline(paragraph, content, 0);
    content.held_hidden = content.held_hidden || hiding_fields_ > 0;

    // A deleted paragraph mark joins the paragraph to the next, as accepting
    // the deletion does.
    if (const xmlNode* mark = w_child(properties, "rPr");
        w_child(mark, "del") != nullptr || w_child(mark, "moveFrom") != nullptr) {
      carried_ = std::move(content.items);
      return;
    }

    bool page_break_before = styles_.page_break_before(style);
    if (const xmlNode* page_break = w_child(properties, "pageBreakBefore")) {
      page_break_before = toggle_on(page_break);
    }
    if (page_break_before) {
      add_page_break(PageBreak::page);
    }
    place(content, style, properties);

    end_section(properties);
  }

  // A paragraph that ends a section: the break is the next section's, whose
  // w:type says how it begins.
  void end_section(const xmlNode* properties) {
    if (w_child(properties, "sectPr") == nullptr) {
      return;
    }
    ++section_index_;
    if (section_index_ < sections_.size()) {
      const Section& next = sections_[section_index_];
      if (next.start) {
        add_page_break(*next.start);
      }
      pending_centred_ = next.centred;
    }
  }

  // The paragraph's content as the book's blocks, or as its title page.
  void place(ParagraphContent& content, const std::string& style, const xmlNode* properties) {
    const StyleRole role = styles_.role(style);
    if ((role == StyleRole::title || role == StyleRole::subtitle || role == StyleRole::author) &&
        take_title_page(role, content)) {
      return;
    }
    if (!title_ && !has_title_style_ && core_title_.empty() &&
        take_title_page(StyleRole::title, content)) {
      return;
    }
    std::optional<int> level = styles_.outline_level(style);
    if (const xmlNode* outline = w_child(properties, "outlineLvl")) {
      const std::string value = w_attribute(outline, "val").value_or("9");
      level = value.size() == 1 && value[0] >= '0' && value[0] < '9'
                  ? std::optional<int>(value[0] - '0')
                  : std::nullopt;
    }
    const BlockKind block_kind = role == StyleRole::caption    ? BlockKind::caption
                                 : role == StyleRole::colophon ? BlockKind::colophon
                                 : !level                      ? BlockKind::body
                                 : *level == 0                 ? BlockKind::chapter
                                 : *level == 1                 ? BlockKind::section
                                 : *level == 2                 ? BlockKind::sub_heading
                                                               : BlockKind::body;
    const BlockLayout layout = read_layout(properties, style);

    Spans spans;
    const std::size_t blocks_before = book_.blocks.size();
    const auto flush = [&] {
      trim_spans(spans);
      if (spans.empty()) {
        return;
      }
      Block block = book_model::make_block(block_kind, std::move(spans));
      block.layout = layout;
      add_block(std::move(block));
      spans.clear();
    };
    for (Item& item : content.items) {
      switch (item.type) {
        case Item::Type::span:
          spans.push_back(std::move(item.span));
          break;
        case Item::Type::page_break:
          flush();
          add_page_break(item.page_break);
          break;
        case Item::Type::image: {
          flush();
          Block image = book_model::make_block(BlockKind::image, {std::move(item.span)});
          image.picture = item.picture;
          add_block(std::move(image));
          break;
        }
      }
    }
    flush();
    // A paragraph with nothing to see, not even a break, is a blank line;
    // unless it ends a section, as a paragraph whose page break became a
    // section break does.
    if (book_.blocks.size() == blocks_before && !content.held_hidden && !in_front_matter() &&
        w_child(properties, "sectPr") == nullptr &&
        std::none_of(content.items.begin(), content.items.end(),
                     [](const Item& item) { return item.type != Item::Type::span; })) {
      add_block(book_model::make_block(BlockKind::blank));
    }
  }

  // Takes the paragraph as the title, subtitle or author when that one is
  // still missing and the paragraph has text.
  bool take_title_page(StyleRole role, const ParagraphContent& content) {
    std::optional<Spans>& target = role == StyleRole::title      ? title_
                                   : role == StyleRole::subtitle ? subtitle_
                                                                 : author_;
    if (target) {
      return false;
    }
    Spans spans;
    for (const Item& item : content.items) {
      if (item.type == Item::Type::span) {
        spans.push_back(item.span);
      }
    }
    trim_spans(spans);
    if (book_model::plain_text(spans).empty()) {
      return false;
    }
    target = std::move(spans);
    return true;
  }

  // Whitespace at either end of a paragraph goes, as the text manuscripts'
  // readers trim their lines: the full-width space that begins a Japanese
  // paragraph is the style's indent in a book.
  static void trim_spans(Spans& spans) {
    while (!spans.empty()) {
      std::string& text = spans.front().text;
      if (text.empty()) {
        break;
      }
      // The mark keeps the other end as it is.
      const std::string marked = text + "x";
      const std::string_view kept = book_model::trim(marked);
      text = std::string(kept.substr(0, kept.size() - 1));
      if (!text.empty() || spans.front().kind == book_model::SpanKind::ruby) {
        break;
      }
      spans.erase(spans.begin());
    }
    while (!spans.empty()) {
      std::string& text = spans.back().text;
      if (text.empty()) {
        break;
      }
      const std::string marked = "x" + text;
      const std::string_view kept = book_model::trim(marked);
      text = std::string(kept.substr(1));
      if (!text.empty() || spans.back().kind == book_model::SpanKind::ruby) {
        break;
      }
      spans.pop_back();
    }
  }

  // The paragraph's own indents and end alignment (not its style's: a book's
  // paragraphs take their writer's styles).
  BlockLayout read_layout(const xmlNode* properties, const std::string& style) const {
    BlockLayout layout;
    std::optional<int> end;
    const unsigned char_twips = styles_.half_points(style) * 10;
    if (const xmlNode* indent = w_child(properties, "ind")) {
      const auto chars = [&](const char* chars_name, const char* twips_name,
                             const char* other_chars_name, const char* other_twips_name) {
        const std::optional<int> value = indent_chars(indent, chars_name, twips_name, char_twips);
        return value ? value : indent_chars(indent, other_chars_name, other_twips_name, char_twips);
      };
      const std::optional<int> start = chars("startChars", "start", "leftChars", "left");
      const std::optional<int> first =
          indent_chars(indent, "firstLineChars", "firstLine", char_twips);
      const std::optional<int> hanging =
          indent_chars(indent, "hangingChars", "hanging", char_twips);
      if (start) {
        layout.wrap_indent = std::max(0, *start);
      }
      if (first || hanging) {
        layout.first_indent = std::max(0, start.value_or(0) + (first ? *first : -*hanging));
      }
      end = chars("endChars", "end", "rightChars", "right");
    }
    if (const xmlNode* justification = w_child(properties, "jc")) {
      const std::string value = w_attribute(justification, "val").value_or("");
      if (value == "right" || value == "end") {
        layout.foot = std::max(0, end.value_or(0));
      }
    }
    return layout;
  }

  // --- blocks -------------------------------------------------------------------

  void add_block(Block block) {
    if (pending_centred_ && block.kind != BlockKind::page_break) {
      block.layout.centred_page = true;
      pending_centred_ = false;
    }
    book_.blocks.push_back(std::move(block));
  }

  // As the text readers add them: never two in a row, a stronger kind taking
  // the place of a plain one; none before the first block.
  void add_page_break(PageBreak kind) {
    if (in_front_matter()) {
      return;
    }
    if (book_.blocks.back().kind != BlockKind::page_break) {
      book_.blocks.push_back(book_model::make_block(BlockKind::page_break));
    }
    if (kind != PageBreak::page) {
      book_.blocks.back().page_break = kind;
    }
  }

  // --- runs -----------------------------------------------------------------------

  bool text_shown(const RunMarks& marks) const {
    return hiding_fields_ == 0 && !marks.hidden.value_or(false);
  }

  // Content of a paragraph, a hyperlink, an insertion and the like.
  void read_inline(const xmlNode* parent, ParagraphContent& content, int depth) {
    if (depth > MAX_NESTING) {
      note_nesting_cut(parent);
      return;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) {
        continue;
      }
      if (is_w(child, "r")) {
        read_run(child, content, depth);
      } else if (is_w(child, "hyperlink") || is_w(child, "smartTag") || is_w(child, "customXml") ||
                 is_w(child, "ins") || is_w(child, "moveTo") || is_w(child, "dir") ||
                 is_w(child, "bdo") || is_w(child, "sdtContent")) {
        read_inline(child, content, depth + 1);
      } else if (is_w(child, "fldSimple")) {
        if (is_contents_instruction(w_attribute(child, "instr").value_or(""))) {
          book_.table_of_contents = true;
          content.held_hidden = true;
        } else {
          read_inline(child, content, depth + 1);
        }
      } else if (is_w(child, "sdt")) {
        read_inline(child, content, depth + 1);
      } else if (is_mc(child, "AlternateContent")) {
        if (const xmlNode* choice = first_choice(child)) {
          read_inline(choice, content, depth + 1);
        }
      }
      // Deletions, moved-from text, comments' ranges, bookmarks, proofing
      // marks and equations are no text of the book.
    }
  }

  void read_run(const xmlNode* run, ParagraphContent& content, int depth) {
    RunMarks marks = read_run_marks(w_child(run, "rPr"));
    if (const xmlNode* style = w_child(w_child(run, "rPr"), "rStyle")) {
      marks.fill_from(styles_.character_marks(w_attribute(style, "val").value_or("")));
    }
    const std::size_t serial = ++runs_;
    const std::size_t items_before = content.items.size();
    const bool has_content = read_run_content(run, marks, serial, content, depth);
    // A run with marks and nothing in it is an empty span (a manuscript's
    // "****"), as docx_writer writes one.
    if (!has_content && content.items.size() == items_before && text_shown(marks)) {
      Span span = span_of(marks);
      if (!(span == book_model::plain_span(""))) {
        push_span(content, std::move(span), serial);
      }
    }
  }

  // Returns whether the run held anything but its properties.
  bool read_run_content(const xmlNode* parent, const RunMarks& marks, std::size_t serial,
                        ParagraphContent& content, int depth) {
    bool any = false;
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || is_w(child, "rPr")) {
        continue;
      }
      any = true;
      if (is_w(child, "fldChar")) {
        field_char(w_attribute(child, "fldCharType").value_or(""), content);
        continue;
      }
      if (is_w(child, "instrText")) {
        if (!fields_.empty() && !fields_.back().separated) {
          fields_.back().instruction += element_text(child);
        }
        content.held_hidden = true;
        continue;
      }
      if (is_w(child, "footnoteReference") || is_w(child, "endnoteReference")) {
        ++notes_left_out_;
        continue;
      }
      if (!text_shown(marks)) {
        content.held_hidden = true;
        continue;
      }
      if (is_w(child, "t")) {
        add_text(content, marks, serial, element_text(child));
      } else if (is_w(child, "tab")) {
        add_text(content, marks, serial, "\t");
      } else if (is_w(child, "cr")) {
        add_text(content, marks, serial, "\n");
      } else if (is_w(child, "noBreakHyphen")) {
        add_text(content, marks, serial, "\u2011");
      } else if (is_w(child, "br")) {
        const std::string type = w_attribute(child, "type").value_or("textWrapping");
        if (type == "page" || type == "column") {
          Item item;
          item.type = Item::Type::page_break;
          item.page_break = type == "page" ? PageBreak::page : PageBreak::column;
          content.items.push_back(std::move(item));
        } else {
          add_text(content, marks, serial, "\n");
        }
      } else if (is_w(child, "ruby")) {
        read_ruby(child, marks, serial, content);
      } else if (is_w(child, "drawing")) {
        read_drawing(child, content);
      } else if (is_mc(child, "AlternateContent")) {
        if (const xmlNode* choice = first_choice(child); choice != nullptr && depth < MAX_NESTING) {
          read_run_content(choice, marks, serial, content, depth + 1);
        } else if (choice != nullptr) {
          note_nesting_cut(choice);
        }
      }
    }
    return any;
  }

  void field_char(const std::string& type, ParagraphContent& content) {
    content.held_hidden = true;
    if (type == "begin") {
      fields_.push_back(OpenField{});
      ++hiding_fields_;  // its instruction
    } else if (type == "separate") {
      if (!fields_.empty() && !fields_.back().separated) {
        OpenField& field = fields_.back();
        field.separated = true;
        field.contents = is_contents_instruction(field.instruction);
        if (field.contents) {
          book_.table_of_contents = true;  // its entries stay hidden
        } else {
          --hiding_fields_;
        }
      }
    } else if (type == "end" && !fields_.empty()) {
      const OpenField& field = fields_.back();
      if (!field.separated || field.contents) {
        --hiding_fields_;
      }
      fields_.pop_back();
    }
  }

  Span span_of(const RunMarks& marks) const {
    Span span;
    span.bold = marks.bold.value_or(false);
    span.italic = marks.italic.value_or(false);
    span.two_lines = marks.two_lines.value_or(false);
    // Characters in two small lines are not turned upright as well.
    span.upright = !span.two_lines && marks.upright.value_or(false);
    span.emphasis = marks.emphasis.value_or(book_model::EmphasisMark::none);
    span.emphasis_left =
        span.emphasis != book_model::EmphasisMark::none && marks.emphasis_left.value_or(false);
    span.side_line = marks.side_line.value_or(book_model::SideLine::none);
    span.script = marks.script.value_or(book_model::Script::normal);
    if (marks.half_points && base_half_points_ > 0 && !marks.raised) {
      const double steps = std::log(static_cast<double>(*marks.half_points) / base_half_points_) /
                           std::log(SIZE_STEP);
      span.size_steps =
          std::clamp(static_cast<int>(std::lround(steps)), -MAX_SIZE_STEPS, MAX_SIZE_STEPS);
    }
    return span;
  }

  static void push_span(ParagraphContent& content, Span span, std::size_t serial) {
    Item item;
    item.span = std::move(span);
    item.run = serial;
    content.items.push_back(std::move(item));
  }

  void add_text(ParagraphContent& content, const RunMarks& marks, std::size_t serial,
                std::string_view text) {
    if (!content.items.empty()) {
      Item& last = content.items.back();
      if (last.type == Item::Type::span && last.run == serial &&
          last.span.kind == book_model::SpanKind::plain) {
        last.span.text += text;
        return;
      }
    }
    Span span = span_of(marks);
    span.text = std::string(text);
    push_span(content, std::move(span), serial);
  }

  // w:ruby: the base's runs give the text and its marks, the reading's runs
  // the reading.
  void read_ruby(const xmlNode* ruby, const RunMarks& outer, std::size_t serial,
                 ParagraphContent& content) {
    std::string reading;
    std::string base;
    std::optional<RunMarks> base_marks;
    for (const xmlNode* part = ruby->children; part != nullptr; part = part->next) {
      const bool is_reading = is_w(part, "rt");
      if (!is_reading && !is_w(part, "rubyBase")) {
        continue;
      }
      for (const xmlNode* run = part->children; run != nullptr; run = run->next) {
        const xmlNode* text_run = run;
        if (is_w(run, "ins") || is_w(run, "moveTo")) {
          text_run = w_child(run, "r");
        }
        if (!is_w(text_run, "r")) {
          continue;
        }
        std::string& text = is_reading ? reading : base;
        for (const xmlNode* piece = text_run->children; piece != nullptr; piece = piece->next) {
          if (is_w(piece, "t")) {
            text += element_text(piece);
          }
        }
        if (!is_reading && !base_marks) {
          base_marks = read_run_marks(w_child(text_run, "rPr"));
        }
      }
    }
    RunMarks marks = base_marks.value_or(RunMarks{});
    marks.fill_from(outer);
    if (base.empty()) {
      return;
    }
    if (book_model::trim(reading).empty()) {
      add_text(content, marks, serial, base);
      return;
    }
    Span span = span_of(marks);
    span.kind = book_model::SpanKind::ruby;
    span.text = std::move(base);
    span.reading = std::string(book_model::trim(reading));
    // Ruby spans never join the text around them.
    push_span(content, std::move(span), serial);
    content.items.back().run = 0;
  }

  // --- pictures ---------------------------------------------------------------

  static const xmlNode* find_descendant(const xmlNode* parent, std::string_view ns,
                                        std::string_view strict_ns, std::string_view name,
                                        int depth) {
    if (depth > 16) {
      return nullptr;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
      if (is_in(child, ns, strict_ns, name)) {
        return child;
      }
      if (child->type == XML_ELEMENT_NODE) {
        if (const xmlNode* found = find_descendant(child, ns, strict_ns, name, depth + 1)) {
          return found;
        }
      }
    }
    return nullptr;
  }

  void read_drawing(const xmlNode* drawing, ParagraphContent& content) {
    const xmlNode* picture =
        find_descendant(drawing, "http://schemas.openxmlformats.org/drawingml/2006/picture",
                        "http://purl.oclc.org/ooxml/drawingml/picture", "pic", 0);
    const xmlNode* blip =
        picture == nullptr ? nullptr : find_descendant(picture, A_NS, A_STRICT_NS, "blip", 0);
    const std::optional<std::string> embedded =
        blip == nullptr ? std::nullopt : r_attribute(blip, "embed");
    if (!embedded) {
      // A picture linked from outside the document is no part of it; a shape
      // or a text box is no picture.
      if (blip != nullptr && r_attribute(blip, "link")) {
        ++pictures_linked_;
      }
      return;
    }
    if (!options_.images) {
      ++pictures_left_out_;
      return;
    }
    std::string description;
    if (const xmlNode* properties = find_descendant(drawing, WP_NS, WP_STRICT_NS, "docPr", 0)) {
      description = std::string(book_model::trim(xml::attribute(properties, "descr").value_or("")));
    }
    Item item;
    item.type = Item::Type::image;
    item.span = book_model::plain_span(std::move(description));
    item.picture = picture_index(*embedded);
    content.items.push_back(std::move(item));
  }

  std::size_t picture_index(const std::string& relationship_id) {
    const auto relationship = relationships_.find(relationship_id);
    if (relationship == relationships_.end() || relationship->second.external) {
      throw Failure(kind::document,
                    "Word 文書の挿絵の参照（" + relationship_id +
                        "）が文書の中の画像を指していません。Word で挿絵を貼り直して保存してから"
                        "変換してください。");
    }
    const std::string& part = relationship->second.target;
    if (const auto known = picture_by_part_.find(part); known != picture_by_part_.end()) {
      return known->second;
    }
    const foundation::ZipEntry* entry = package_.zip().find(part);
    if (entry == nullptr) {
      throw Failure(kind::document, "Word 文書に挿絵の画像 " + part +
                                        " がありません。Word で挿絵を貼り直して保存してから"
                                        "変換してください。");
    }
    if (entry->size > book_model::MAX_PICTURE_BYTES) {
      throw Failure(kind::document, "Word 文書の挿絵 " + part + " が大きすぎます（上限 " +
                                        std::to_string(book_model::MAX_PICTURE_BYTES >> 20) +
                                        " MiB）。小さくした画像を貼り直してください。");
    }
    book_model::Picture picture;
    picture.path = std::filesystem::path(std::u8string(part.begin(), part.end()));
    picture.bytes = package_.zip().read(*entry);
    try {
      picture.header = book_model::read_picture_header(picture.bytes);
      book_model::check_picture_decodes(picture.bytes, picture.header.format);
    } catch (const Failure& failure) {
      throw Failure(kind::document,
                    "Word 文書の挿絵 " + part + " を本に入れられません（" + failure.message() +
                        "）。PNG・JPEG・GIF のいずれかの画像を貼り直してください。");
    }
    std::size_t index = 0;
    while (index < book_.pictures.size() && book_.pictures[index].bytes != picture.bytes) {
      ++index;
    }
    if (index == book_.pictures.size()) {
      picture_bytes_ += picture.bytes.size();
      if (picture_bytes_ > book_model::MAX_PICTURES_TOTAL_BYTES) {
        throw Failure(kind::file_system,
                      "挿絵の合計が大きすぎます（上限 " +
                          std::to_string(book_model::MAX_PICTURES_TOTAL_BYTES >> 20) +
                          " MiB）。挿絵を小さくしてください: " + part);
      }
      book_.pictures.push_back(std::move(picture));
    }
    picture_by_part_.emplace(part, index);
    return index;
  }

  // --- the book -------------------------------------------------------------------

  Book finish() {
    // Words usually end with an empty paragraph or two.
    while (!book_.blocks.empty() && book_.blocks.back().kind == BlockKind::blank) {
      book_.blocks.pop_back();
    }
    if (!title_ && !core_title_.empty()) {
      title_ = Spans{book_model::plain_span(core_title_)};
    }
    if (!title_) {
      throw Failure(kind::runtime,
                    "Word 文書に書名が見つかりません。先頭の段落に書名を書くか、書名の段落に"
                    "「表題」スタイルを付けてください。");
    }
    book_.title_spans = without_brackets(std::move(*title_));
    book_.title = book_model::plain_text(book_.title_spans);
    if (subtitle_) {
      book_.subtitle_spans = std::move(*subtitle_);
      book_.subtitle = book_model::plain_text(*book_.subtitle_spans);
    }
    if (options_.author) {
      book_.author_spans = Spans{book_model::plain_span(*options_.author)};
    } else if (author_) {
      book_.author_spans = std::move(*author_);
    } else if (!core_creator_.empty()) {
      book_.author_spans = Spans{book_model::plain_span(core_creator_)};
    }
    if (book_.author_spans) {
      book_.author = book_model::plain_text(*book_.author_spans);
    }
    book_.table_of_contents = book_.table_of_contents || options_.table_of_contents;
    if (notes_left_out_ > 0) {
      book_.warnings.push_back(book_model::Warning{
          0, "脚注・文末脚注 " + std::to_string(notes_left_out_) +
                 " 件は本に入れていません。残したい注は、本文の段落に書き写してください。"});
    }
    if (pictures_left_out_ > 0) {
      book_.warnings.push_back(book_model::Warning{
          0, "挿絵 " + std::to_string(pictures_left_out_) +
                 " 点は入れていません。入れるには「挿絵を入れる」をオンにして（コマンド"
                 "ラインでは --images を付けて）変換してください。"});
    }
    if (nestings_cut_ > 0) {
      book_.warnings.push_back(book_model::Warning{
          0, "入れ子が深すぎるところ（表の中の表が何十段も重なっているなど）" +
                 std::to_string(nestings_cut_) +
                 " か所の中身は本に入れていません。入れたい文は、Word で表の外の段落に"
                 "書き写してください。"});
    }
    if (pictures_linked_ > 0) {
      book_.warnings.push_back(book_model::Warning{
          0, "文書の外のファイルにリンクされた挿絵 " + std::to_string(pictures_linked_) +
                 " 点は入れていません。入れるには Word で図をリンクでなく文書に埋め込んで"
                 "（「挿入」→「画像」で「挿入」を選んで）保存してください。"});
    }
    return std::move(book_);
  }

  // A title page in corner brackets, as docx_writer sets one, loses them when
  // the core properties name the title inside them.
  Spans without_brackets(Spans spans) const {
    const std::string shown = book_model::plain_text(spans);
    if (core_title_.empty() ||
        shown != std::string(OPEN_BRACKET) + core_title_ + std::string(CLOSE_BRACKET) ||
        !spans.front().text.starts_with(OPEN_BRACKET) ||
        !spans.back().text.ends_with(CLOSE_BRACKET)) {
      return spans;
    }
    spans.front().text.erase(0, OPEN_BRACKET.size());
    if (spans.front().text.empty() && spans.size() > 1) {
      spans.erase(spans.begin());
    }
    spans.back().text.erase(spans.back().text.size() - CLOSE_BRACKET.size());
    if (spans.back().text.empty() && spans.size() > 1) {
      spans.pop_back();
    }
    return spans;
  }

  struct OpenField {
    std::string instruction;
    bool separated = false;
    bool contents = false;  // a table of contents: its result is hidden too
  };

  const Package& package_;
  const book_model::ReadOptions& options_;
  Relationships relationships_;
  Styles styles_;
  std::string core_title_;
  std::string core_creator_;
  bool has_title_style_ = false;
  std::vector<Section> sections_;  // in document order, the body's last
  std::size_t section_index_ = 0;
  bool pending_centred_ = false;  // the next block begins a centred page

  Book book_;
  std::optional<Spans> title_;
  std::optional<Spans> subtitle_;
  std::optional<Spans> author_;
  std::vector<Item> carried_;  // of a paragraph whose mark was deleted
  std::vector<OpenField> fields_;
  std::size_t hiding_fields_ = 0;  // open fields in their instruction, or contents
  std::size_t runs_ = 0;
  unsigned base_half_points_ = 0;
  std::size_t notes_left_out_ = 0;
  std::size_t pictures_left_out_ = 0;
  std::size_t pictures_linked_ = 0;
  std::size_t nestings_cut_ = 0;  // places deeper than MAX_NESTING, left out
  std::map<std::string, std::size_t> picture_by_part_;
  std::uintmax_t picture_bytes_ = 0;
};

}  // namespace

Book read_docx_book(std::string_view package_bytes, const book_model::ReadOptions& options) {
  const Package package = Package::open(package_bytes);
  return Reader(package, options).read();
}

bool holds_template_styles(std::string_view package_bytes) {
  try {
    const Package package = Package::open(package_bytes);
    const std::string styles_part = Package::part_of_type(
        package.relationships_of(package.main_part()), "/styles", "word/styles.xml");
    const xml::DocPtr styles_xml = package.parse(styles_part);
    if (!styles_xml) {
      return false;
    }
    const Styles styles(styles_xml.get());
    return styles.has_paragraph_style("Velnor Title") &&
           styles.has_paragraph_style("Velnor Chapter") &&
           styles.has_paragraph_style("Velnor Body");
  } catch (const Failure&) {
    return false;  // no Word document: no template either
  }
}

}  // namespace docx_reader
