#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct _xmlNode;

namespace document_layer {

// Namespace of WordprocessingML's main vocabulary, bound to the prefix `w` in
// every XPath query of a Document.
inline constexpr std::string_view W_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A non-owning handle on an element of an open Document; valid while the
// element stays in that document.
class Element {
 public:
  Element() = default;
  bool operator==(const Element&) const = default;
  // The element's name without prefix, such as "p" or "sectPr".
  std::string local_name() const;

 private:
  friend class Document;
  friend class RunContainer;
  friend class Run;
  explicit Element(_xmlNode* node) : node_(node) {}
  _xmlNode* node_ = nullptr;
};

// The marks Word sets beside every character (w:em). In vertical text the
// first three stand on the right of the line, `under_dot` on its left.
enum class EmphasisMark {
  dot,        // a small filled dot
  comma,      // the sesame mark ﹅
  circle,     // an open circle
  under_dot,  // a small filled dot on the other side
};

// The lines Word draws along a run (w:u); in vertical text on the right.
enum class Underline { single, double_line, dotted, dash, wave };

enum class VerticalAlign { superscript, subscript };

// A run (w:r) of a paragraph. Its properties are written in the schema's
// order whatever the order of the calls; each is set once.
class Run {
 public:
  // Adds the bold run property (w:b).
  void set_bold();
  // Adds the italic run property (w:i).
  void set_italic();
  // Appends a page break (w:br w:type="page").
  void add_page_break();
  // Appends a column break (w:br w:type="column").
  void add_column_break();
  // Marks every character (w:em).
  void set_emphasis(EmphasisMark mark);
  // Draws a line along the run (w:u).
  void set_underline(Underline line);
  // Raises or lowers the run as small characters (w:vertAlign).
  void set_vertical_align(VerticalAlign align);
  // Sets the run's size, in half-points, for every script (w:sz, w:szCs).
  void set_half_points(unsigned half_points);
  // Sets the run upright in vertical text (w:eastAsianLayout w:vert).
  void set_upright();
  // Sets the run, with the runs of its paragraph that carry the same `group`,
  // as two half-size lines in the room of one, without brackets
  // (w:eastAsianLayout w:combine, Word's 割注).
  void set_two_lines(unsigned group);
  Element element() const { return Element(node_); }

 private:
  friend class RunContainer;
  explicit Run(_xmlNode* node) : node_(node) {}
  _xmlNode* node_;
};

// What holds runs: a paragraph or a hyperlink in one.
class RunContainer {
 public:
  // Appends a run holding `text` (UTF-8). A line feed becomes a line break and a
  // tab a tab inside the run; blanks at either end are kept. Throws Failure
  // (DocumentError) naming the first character that XML 1.0 cannot hold, such
  // as U+0001, or when `text` is not valid UTF-8.
  Run add_run(std::string_view text);
  // Appends a ruby (w:ruby): `reading` set in `reading_half_points` beside
  // `base` set in `base_half_points`. Returns the base's run. Throws as add_run.
  Run add_ruby(std::string_view base, std::string_view reading, unsigned base_half_points,
               unsigned reading_half_points);
  Element element() const { return Element(node_); }

 protected:
  explicit RunContainer(_xmlNode* node) : node_(node) {}
  _xmlNode* node_;
};

// An internal hyperlink (w:hyperlink w:anchor) inside a paragraph.
class Hyperlink : public RunContainer {
 private:
  friend class Paragraph;
  using RunContainer::RunContainer;
};

// A paragraph's indents in characters. `first_line` is measured from `start`;
// a negative one hangs.
struct Indent {
  std::optional<int> start;       // before every line (w:left)
  std::optional<int> end;         // after every line (w:right)
  std::optional<int> first_line;  // before the first line, beyond `start`
  unsigned char_twips = 0;        // the width of a character
};

// A paragraph (w:p) of the body. Its properties are written in the schema's
// order whatever the order of the calls.
class Paragraph : public RunContainer {
 public:
  // Marks the place of bookmark `id` named `name` (w:bookmarkStart) and its end.
  void start_bookmark(unsigned id, std::string_view name);
  void end_bookmark(unsigned id);
  // Appends a hyperlink to the bookmark named `anchor`.
  Hyperlink add_hyperlink(std::string_view anchor);
  // Begins a complex field with `instruction` (such as TOC \o "1-2"); the runs
  // that follow, up to end_field() in this or a later paragraph, are its result.
  void begin_field(std::string_view instruction);
  void end_field();
  // Centres the paragraph's content along its line (w:jc "center").
  void set_centered();
  // Sets the paragraph's content toward the end of its line (w:jc "right"):
  // the foot of a vertical line.
  void set_end_aligned();
  // Indents the paragraph (w:ind), in characters of `char_twips` each,
  // written both in hundredths of a character and in twips. Values left
  // unset stay the paragraph style's; 0 overrides the style's.
  void set_indent(const Indent& indent);

 private:
  friend class Document;
  using RunContainer::RunContainer;
};

// The package's own description of the book (docProps/core.xml).
struct CoreProperties {
  std::string title;
  std::optional<std::string> creator;
  std::string language;                    // such as "ja-JP"
  std::time_t modified = 0;                // also taken as the time the book was created
  std::optional<std::string> description;  // dc:description: Word's "Comments"
  std::optional<std::string> identifier;   // dc:identifier, such as "urn:isbn:…"
};

// A property of the package's custom properties (docProps/custom.xml), as
// Word lists them under File > Properties > Custom: a text (vt:lpwstr) or a
// whole number (vt:i4).
struct CustomProperty {
  std::string name;
  std::variant<std::string, std::int32_t> value;
};

// The part of a page that text fills: the page less its margins and gutter,
// in EMU (914,400 to the inch). In vertical text too, `width` is across the
// page and `height` down it.
struct TextArea {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const TextArea&) const = default;
};

// A picture shown inline, as a character of its paragraph.
struct InlinePicture {
  std::string_view bytes;         // stored as they are
  std::string_view extension;     // of the stored part's name, such as "png"
  std::string_view content_type;  // such as "image/png"
  std::int64_t width = 0;         // EMU
  std::int64_t height = 0;
  std::string_view description;  // for readers who cannot see it
};

// How a section begins (w:type).
enum class SectionStart { next_page, next_column, odd_page, even_page };

// A section's own layout, beyond the page setup it shares with the body's.
struct SectionLayout {
  SectionStart start = SectionStart::next_page;
  // The text centred between the page's edges across the lines: w:vAlign
  // "center", which in vertical text Word applies between left and right.
  bool centred = false;
};

// A paragraph style the converter adds to a template that lacks it.
struct ParagraphStyle {
  std::string name;
  std::string based_on;  // the name of a paragraph style of the template
  std::optional<unsigned> half_points;
  std::optional<int> first_line_chars;  // with the based-on style's character width
  bool centered = false;
};

// How many paragraphs the body holds and how many code points their texts have.
struct BodyCounts {
  std::size_t paragraphs = 0;
  std::size_t chars = 0;
};

// The counts of the package at `path`, as Document::open(path).paragraph_texts()
// would give them, read in one streaming pass over word/document.xml: no tree is
// built and the part is never held whole. Refuses what open() refuses. Throws
// Failure (DocumentError or OSError).
BodyCounts count_body_paragraphs(const std::filesystem::path& path);

// What making a document's package does beyond writing its parts.
struct PackageOptions {
  // Leaves out the media that nothing refers to any more (the template's
  // sample pictures): the main part's media relationships its text no longer
  // mentions (r:embed, r:id) go, and with them every part under word/media/
  // that no remaining relationship of any part targets, and its content type
  // override.
  bool drop_unreferenced_media = false;
  // Leaves out of docProps/app.xml what it says of the template alone (its
  // name, titles of parts, editing time, counts).
  bool without_template_description = false;
};

// A document's finished package and the counts of its body.
struct Package {
  std::string bytes;
  BodyCounts counts;  // as count_body_paragraphs() would read them from `bytes`
};

// An open WordprocessingML package. Parts it does not change are saved byte for
// byte as they came. Every failure is a Failure (DocumentError or OSError).
class Document {
 public:
  // Opens the package at `path`: it must be a ZIP holding word/document.xml with
  // a w:document root and a w:body. `role` names the file where it cannot be
  // read (foundation::read_file).
  static Document open(const std::filesystem::path& path, std::string_view role = "ファイル");
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Element body() const;
  // Elements matched by an XPath expression evaluated at `context`, in document
  // order; the prefix `w` is bound to W_NS.
  std::vector<Element> xpath(Element context, std::string_view expression) const;
  // The element children of `parent`, in order.
  std::vector<Element> children(Element parent) const;
  // Removes `element` (and everything inside it) from the document.
  void remove(Element element);
  // Moves `element` behind the last child of its parent.
  void move_to_end(Element element);

  // Appends an empty paragraph to the body, before the body's last child when
  // that is its section properties (w:sectPr).
  Paragraph append_paragraph();
  // References the paragraph style whose w:name is exactly `style_name`. Throws
  // Failure (DocumentError) when the styles define no such paragraph style.
  void set_style(Paragraph paragraph, std::string_view style_name);
  // Throws what set_style() would throw for `style_name`, without a paragraph:
  // a style needed at the end of a book is asked for before its beginning.
  void require_style(std::string_view style_name);
  // The font size, in half-points, of text in the paragraph style named
  // `style_name`: its own, else its base styles', else the document default.
  // Throws Failure (DocumentError) when the styles define no such style.
  unsigned font_half_points(std::string_view style_name);
  // Adds `style` to the styles part (word/styles.xml) under a new identifier,
  // unless a paragraph style of that name exists: a template's own look wins.
  // Throws Failure (DocumentError) when the based-on style is missing.
  void add_paragraph_style(const ParagraphStyle& style);
  // The value of the WordprocessingML attribute `name` (such as "type") of
  // `element`, if it has one.
  std::optional<std::string> attribute(Element element, std::string_view name) const;
  // Ends a section with `paragraph`: its properties (w:sectPr in w:pPr) are a
  // copy of the body's own (page size, margins, headers, text direction) with
  // `layout`.
  void end_section(Paragraph paragraph, const SectionLayout& layout);
  // Gives `layout` to the body's own section properties: those of the last
  // section. Throws Failure (DocumentError) when the body has none.
  void set_last_section(const SectionLayout& layout);
  // The text area of the body's section properties (w:sectPr with w:pgSz and
  // w:pgMar). Throws Failure (DocumentError) when they are missing or
  // unreadable, or the margins leave no room.
  TextArea text_area() const;
  // Appends to `paragraph` a run holding `picture` (w:drawing, wp:inline). The
  // bytes go into the package at save, under word/media/ with their content
  // type and a relationship from the main part; the same bytes placed again
  // are stored once. Throws Failure (DocumentError) when the description holds
  // a character XML cannot.
  void add_inline_picture(Paragraph paragraph, const InlinePicture& picture);
  // The last paragraph among the body's children, if any.
  std::optional<Paragraph> last_paragraph() const;
  // The text of every paragraph that is a direct child of the body, in order.
  // A line break or tab in a run reads as "\n" or "\t"; a page break as nothing;
  // a ruby as its base, never its reading.
  std::vector<std::string> paragraph_texts() const;

  // Replaces the package's core properties (docProps/core.xml), adding the part,
  // its content type and its relationship when the package has none. Throws
  // Failure (DocumentError) when a text holds a character XML cannot.
  void set_core_properties(const CoreProperties& properties);
  // Gives the package's custom properties `properties`: the template's own
  // custom properties of other names stay, those of the same names (compared
  // without regard to ASCII case, as Word does) give way. Adds the part
  // (docProps/custom.xml), its content type and its relationship when the
  // package has none. Throws Failure (DocumentError) when a name or text
  // holds a character XML cannot, or the template's part is not well-formed.
  void set_custom_properties(const std::vector<CustomProperty>& properties);

  // Serialises every body paragraph but the last, in place, and frees its
  // tree: a whole novel then never holds all its paragraphs as nodes. Flushed
  // paragraphs are saved where they stood but are no longer seen by xpath(),
  // children(), last_paragraph() or paragraph_texts().
  void flush_paragraphs();

  // The package as it would be saved, in memory, with the counts of the body
  // taken while it is written. Flushed paragraphs go into the package, so a
  // document that flushed any can be packaged (or saved) once only: a second
  // time throws Failure.
  Package package(const PackageOptions& options = {});

  // Writes the package to `path` (through a hidden temporary file and a
  // rename), as package() makes it without options.
  void save(const std::filesystem::path& path);

 private:
  struct State;
  explicit Document(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace document_layer
