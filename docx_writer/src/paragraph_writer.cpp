#include "paragraph_writer.hpp"

// How the book's marks become WordprocessingML, and where Word has no equal,
// the nearest it has:
//
//   span                     Word                              exact?
//   ----------------------   -------------------------------   ---------------
//   bold                     w:b                               yes
//   italic                   w:i                               yes (slanted by
//                                                              Word for CJK)
//   upright (縦中横)          w:eastAsianLayout w:vert          yes
//   sesame ﹅                 w:em comma                        yes
//   white_sesame ﹆           w:em comma                        filled, not open
//   black_circle ●           w:em dot                          a small dot
//   white_circle ○           w:em circle                       yes
//   black_triangle ▲         w:em dot                          no triangle
//   white_triangle △         w:em circle                       no triangle
//   double_circle ◎          w:em circle                       one ring
//   bullseye ◉               w:em circle                       one ring
//   saltire ×                w:em dot                          no cross
//   emphasis on the left     w:em underDot, whatever the kind  one kind only:
//                            (below a line, so left of a       the small dot
//                            vertical one)
//   side line solid          w:u single                        yes
//   double_line              w:u double                        yes
//   chain (鎖線)             w:u dotted                        dots, no dashes
//   dashed                   w:u dash                          yes
//   wavy                     w:u wave                          yes
//   side line on the left    the same w:u, on the right        no: Word draws
//                                                              underlines right
//                                                              of vertical text
//   ruby                     w:ruby, reading half the base     yes
//   ruby on the left         w:ruby, reading on the right      no: Word places
//                                                              readings right
//   superscript/subscript    w:vertAlign                       yes
//   size_steps N             w:sz/w:szCs: the style's size     a scale, not
//                            times 1.2^N (SIZE_STEP)           the source's sizes
//   two_lines (割り注)        w:eastAsianLayout w:combine, no   yes, but Word
//                            brackets; neighbouring spans      keeps the two
//                            share one w:id                    lines on one line
//
//   block                    Word
//   ----------------------   ------------------------------------------------
//   first_indent, wrap_      w:ind leftChars (wrap) with firstLineChars or
//   indent                   hangingChars (first - wrap), twips beside; an
//                            unset value stays the style's, 0 overrides it
//   foot N                   w:jc right (the foot of a vertical line) and an
//                            end indent (rightChars) of N
//   line_chars N             an end indent of the line's characters less N,
//                            the line's length read from the template's page
//                            size, margins, text direction and character grid:
//                            exact in Word's page view, approximate where
//                            text reflows
//   centred_page             a section of its own, a copy of the template's
//                            page setup with w:vAlign center (between left and
//                            right in vertical text), up to the next page break
//   page break: page         w:br page, in a "Normal" paragraph of its own
//   chapter on a new page    the same page break before the heading (not
//   (DocxOptions::           w:pageBreakBefore, which Word and LibreOffice
//   chapter_page)            honour too): one form of break for every page,
//                            never doubled, and read back as the break it is
//   column (改段)            w:br column: the next page where pages have one
//                            column, as the book means
//   recto (改丁)             a section break, w:type oddPage: a book bound on
//                            the right has page 1, and every odd page, on the
//                            left, where 改丁 begins
//   spread (改見開き)         a section break, w:type evenPage: the right-hand
//                            page, where a spread begins
//   caption, colophon        "Velnor Caption", "Velnor Colophon": the template's
//                            when it has them, else added to its styles, one
//                            size step smaller than "Velnor Body", without its
//                            first-line indent (captions centred). The kit's
//                            template has "Velnor Colophon"; a colophon page
//                            (奥付) asks the template for it, the source note
//                            (底本) of older templates still has it added
//
// Readers that reflow the text have no page to centre or to make odd or
// even: there a section break begins a new page, nothing more.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "docx_writer/assembly.hpp"
#include "foundation/failure.hpp"

namespace docx_writer {

namespace {

using book_model::Block;
using book_model::BlockKind;
using book_model::BlockLayout;
using book_model::EmphasisMark;
using book_model::PageBreak;
using book_model::Picture;
using book_model::SideLine;
using book_model::Span;
using book_model::SpanKind;
using document_layer::Document;
using document_layer::Paragraph;
using document_layer::Run;
using document_layer::RunContainer;
using document_layer::SectionLayout;
using document_layer::SectionStart;

// One step of 文字サイズ scales the text by this factor, as a browser's
// "larger" does.
constexpr double SIZE_STEP = 1.2;
// Bounds for what a manuscript asks: more steps make no readable text, and
// Word's sizes end at 1638 points.
constexpr int MAX_SIZE_STEPS = 8;
constexpr unsigned MIN_HALF_POINTS = 2;
constexpr unsigned MAX_HALF_POINTS = 3276;
// No line is longer: indents beyond it mean nothing.
constexpr int MAX_LAYOUT_CHARS = 200;

constexpr std::string_view CAPTION_STYLE = "Velnor Caption";
constexpr std::string_view BODY_STYLE = "Velnor Body";

unsigned scaled_half_points(unsigned base, int steps) {
  steps = std::clamp(steps, -MAX_SIZE_STEPS, MAX_SIZE_STEPS);
  const long scaled = std::lround(base * std::pow(SIZE_STEP, steps));
  return static_cast<unsigned>(std::clamp<long>(scaled, MIN_HALF_POINTS, MAX_HALF_POINTS));
}

int layout_chars(int chars) {
  return std::clamp(chars, 0, MAX_LAYOUT_CHARS);
}

std::optional<document_layer::EmphasisMark> word_emphasis(const Span& span) {
  using Mark = document_layer::EmphasisMark;
  if (span.emphasis == EmphasisMark::none) {
    return std::nullopt;
  }
  if (span.emphasis_left) {
    return Mark::under_dot;
  }
  switch (span.emphasis) {
    case EmphasisMark::none:
    case EmphasisMark::sesame:
    case EmphasisMark::white_sesame:
      break;
    case EmphasisMark::black_circle:
    case EmphasisMark::black_triangle:
    case EmphasisMark::saltire:
      return Mark::dot;
    case EmphasisMark::white_circle:
    case EmphasisMark::white_triangle:
    case EmphasisMark::double_circle:
    case EmphasisMark::bullseye:
      return Mark::circle;
  }
  return Mark::comma;
}

std::optional<document_layer::Underline> word_underline(SideLine line) {
  using Underline = document_layer::Underline;
  switch (line) {
    case SideLine::none:
      return std::nullopt;
    case SideLine::solid:
      return Underline::single;
    case SideLine::double_line:
      return Underline::double_line;
    case SideLine::chain:
      return Underline::dotted;
    case SideLine::dashed:
      return Underline::dash;
    case SideLine::wavy:
      return Underline::wave;
  }
  return std::nullopt;
}

SectionStart section_start(PageBreak kind) {
  switch (kind) {
    case PageBreak::page:
      break;
    case PageBreak::column:
      return SectionStart::next_column;
    case PageBreak::recto:
      return SectionStart::odd_page;
    case PageBreak::spread:
      return SectionStart::even_page;
  }
  return SectionStart::next_page;
}

// Text directions whose lines run down (or up) the page.
bool is_vertical(std::string_view direction) {
  for (const std::string_view vertical :
       {"tbRl", "tbRlV", "tbLrV", "btLr", "rl", "rlV", "lr", "lrV"}) {
    if (direction == vertical) {
      return true;
    }
  }
  return false;
}

// The table of contents holds chapters and sections, as Word's TOC \o "1-2".
constexpr std::string_view CONTENTS_FIELD = " TOC \\o \"1-2\" \\h \\z \\u ";

bool is_contents_entry(BlockKind kind) {
  return kind == BlockKind::chapter || kind == BlockKind::section;
}

// Word's own form of the names of the headings' bookmarks.
std::string bookmark_name(std::size_t index) {
  std::string digits = std::to_string(index + 1);
  return "_Toc" + std::string(digits.size() < 9 ? 9 - digits.size() : 0, '0') + digits;
}

std::string_view style_of(BlockKind kind) {
  switch (kind) {
    case BlockKind::title:
      return "Velnor Title";
    case BlockKind::subtitle:
      return "Velnor Subtitle";
    case BlockKind::author:
      return "Velnor Author";
    case BlockKind::guidance_heading:
    case BlockKind::contents:
      return "非表示見出し４";
    case BlockKind::guidance_text:
    case BlockKind::page_break:
    case BlockKind::image:
      return "Normal";
    case BlockKind::chapter:
      return "Velnor Chapter";
    case BlockKind::section:
      return "Velnor Section";
    case BlockKind::sub_heading:
      return "Velnor Sub";
    case BlockKind::caption:
      return CAPTION_STYLE;
    case BlockKind::colophon:
      return COLOPHON_STYLE;
    case BlockKind::body:
    case BlockKind::blank:
      break;
  }
  return BODY_STYLE;
}

// An empty line: it leaves a page as empty as it was.
bool shows_nothing(const Block& block) {
  if (block.kind != BlockKind::blank && block.kind != BlockKind::body) {
    return false;
  }
  return std::all_of(block.spans.begin(), block.spans.end(),
                     [](const Span& span) { return span.text.empty() && span.reading.empty(); });
}

class ParagraphWriter {
 public:
  ParagraphWriter(Document& doc, const BookBlocks& book, bool chapter_page)
      : doc_(doc), body_(book.body), pictures_(book.pictures), chapter_page_(chapter_page) {
    for (const std::span<const Block> blocks : {book.front, book.body}) {
      for (const Block& block : blocks) {
        with_contents_ = with_contents_ || block.kind == BlockKind::contents;
      }
    }
  }

  void write(const Block& block) {
    if (block.kind == BlockKind::page_break) {
      write_break(block.page_break);
      page_empty_ = true;
      return;
    }
    // A chapter that begins a centred page begins a page with it, and one on
    // the centred page already open stays there.
    if (chapter_page_ && block.kind == BlockKind::chapter && !block.layout.centred_page) {
      begin_page();
    }
    page_empty_ = page_empty_ && shows_nothing(block);
    if (block.layout.centred_page) {
      begin_centred_page();
    }
    const std::string_view style = style_of(block.kind);
    if (block.kind == BlockKind::caption || block.kind == BlockKind::colophon) {
      add_style(style);
    }
    Paragraph paragraph = doc_.append_paragraph();
    doc_.set_style(paragraph, style);
    if (block.kind == BlockKind::image) {
      add_picture(paragraph, block);
      return;
    }
    set_layout(paragraph, style, block.layout);
    const bool bookmarked = with_contents_ && is_contents_entry(block.kind);
    if (bookmarked) {
      paragraph.start_bookmark(static_cast<unsigned>(headings_), bookmark_name(headings_));
    }
    bool in_two_lines = false;
    for (const Span& span : block.spans) {
      // Neighbouring spans in two lines are one 割り注.
      if (span.two_lines && !in_two_lines) {
        ++two_lines_groups_;
      }
      in_two_lines = span.two_lines;
      add_span(paragraph, style, span);
    }
    if (bookmarked) {
      paragraph.end_bookmark(static_cast<unsigned>(headings_++));
    }
    if (block.kind == BlockKind::contents) {
      write_contents_entries();
    }
  }

  // A page break, unless the page open holds nothing but empty lines: a
  // break there would leave a page without text.
  void begin_page() {
    if (!page_empty_) {
      write_break(PageBreak::page);
      page_empty_ = true;
    }
  }

  // The last section takes the layout of the one still open.
  void finish() {
    if (section_.centred || section_.start != SectionStart::next_page) {
      doc_.set_last_section(section_);
    }
  }

  std::size_t pictures_placed() const { return pictures_placed_; }

 private:
  // "Normal" has no first-line indent to push the picture off centre.
  void add_picture(Paragraph paragraph, const Block& block) {
    const Picture& picture = pictures_[block.picture];
    if (!text_area_) {
      text_area_ = doc_.text_area();
    }
    const document_layer::TextArea extent = fitted_extent(picture.header, *text_area_);
    std::string description;
    for (const Span& span : block.spans) {
      description += span.text;
    }
    paragraph.set_centered();
    doc_.add_inline_picture(paragraph,
                            document_layer::InlinePicture{
                                .bytes = picture.bytes,
                                .extension = book_model::file_extension(picture.header.format),
                                .content_type = book_model::media_type(picture.header.format),
                                .width = extent.width,
                                .height = extent.height,
                                .description = description});
    ++pictures_placed_;
  }

  // One paragraph per chapter and section, each a link to its heading's
  // bookmark, inside a TOC field whose result they are: readers that never
  // update fields still see the entries. No page numbers: the book reflows.
  void write_contents_entries() {
    std::size_t index = 0;
    std::optional<Paragraph> last;
    for (const Block& block : body_) {
      if (!is_contents_entry(block.kind)) {
        continue;
      }
      const std::string_view style = block.kind == BlockKind::chapter ? "toc 1" : "toc 2";
      Paragraph entry = doc_.append_paragraph();
      doc_.set_style(entry, style);
      if (!last) {
        entry.begin_field(CONTENTS_FIELD);
      }
      document_layer::Hyperlink link = entry.add_hyperlink(bookmark_name(index++));
      // The heading's text alone: a reading or a mark here is read as text
      // of the entry by readers that flatten the contents. Upright digits
      // stay upright, or they would lie on their side.
      for (const Span& span : block.spans) {
        Run run = link.add_run(span.text);
        if (span.upright) {
          run.set_upright();
        }
      }
      last = entry;
    }
    if (!last) {
      last = doc_.append_paragraph();
      doc_.set_style(*last, "toc 1");
      last->begin_field(CONTENTS_FIELD);
    }
    last->end_field();
  }

  void add_span(RunContainer container, std::string_view style, const Span& span) {
    unsigned size = 0;  // of the text: needed for a ruby or a size of its own
    if (span.kind == SpanKind::ruby || span.size_steps != 0) {
      size = base_half_points(style);
      if (span.size_steps != 0) {
        size = scaled_half_points(size, span.size_steps);
      }
    }
    Run run = span.kind == SpanKind::ruby
                  // Readings are half the size of the text they read, so they
                  // scale with headings. Word sets every reading on the right.
                  ? container.add_ruby(span.text, span.reading, size, size / 2 > 0 ? size / 2 : 1)
                  : container.add_run(span.text);
    if (span.bold) {
      run.set_bold();
    }
    if (span.italic) {
      run.set_italic();
    }
    if (span.size_steps != 0) {
      run.set_half_points(size);
    }
    if (const auto line = word_underline(span.side_line)) {
      run.set_underline(*line);
    }
    if (span.script != book_model::Script::normal) {
      run.set_vertical_align(span.script == book_model::Script::superscript
                                 ? document_layer::VerticalAlign::superscript
                                 : document_layer::VerticalAlign::subscript);
    }
    if (const auto mark = word_emphasis(span)) {
      run.set_emphasis(*mark);
    }
    // Characters set in two small lines are not turned upright as well.
    if (span.two_lines) {
      run.set_two_lines(two_lines_groups_);
    } else if (span.upright) {
      run.set_upright();
    }
  }

  void set_layout(Paragraph paragraph, std::string_view style, const BlockLayout& layout) {
    if (!layout.first_indent && !layout.wrap_indent && !layout.foot && !layout.line_chars) {
      return;
    }
    document_layer::Indent indent;
    indent.char_twips = base_half_points(style) * 10;
    if (layout.wrap_indent) {
      indent.start = layout_chars(*layout.wrap_indent);
    }
    if (layout.first_indent) {
      // Word measures the first line from the start of the others.
      indent.first_line = layout_chars(*layout.first_indent) - indent.start.value_or(0);
    }
    int end = 0;
    if (layout.line_chars) {
      if (const std::optional<int> line = line_chars(style)) {
        end += std::max(0, *line - std::clamp(*layout.line_chars, 1, MAX_LAYOUT_CHARS));
      }
    }
    if (layout.foot) {
      end += layout_chars(*layout.foot);
      paragraph.set_end_aligned();
    }
    if (layout.foot || end > 0) {
      indent.end = end;
    }
    if (indent.start || indent.end || indent.first_line) {
      paragraph.set_indent(indent);
    }
  }

  // How many characters of `style` a line of the template's page holds:
  // the text area's length along the lines over the character pitch, which
  // is the character grid's when the template sets one, else the style's
  // size. Nothing when the page setup cannot be read.
  std::optional<int> line_chars(std::string_view style) {
    if (!line_twips_) {
      line_twips_ = read_line_geometry();
    }
    if (*line_twips_ <= 0) {
      return std::nullopt;
    }
    const std::int64_t pitch =
        grid_pitch_twips_ > 0 ? grid_pitch_twips_ : std::int64_t{base_half_points(style)} * 10;
    return static_cast<int>(std::min<std::int64_t>(*line_twips_ / pitch, MAX_LAYOUT_CHARS));
  }

  std::int64_t read_line_geometry() {
    constexpr std::int64_t EMU_PER_TWIP = 635;
    const auto section = doc_.xpath(doc_.body(), "./w:sectPr[last()]");
    if (section.empty()) {
      return 0;
    }
    document_layer::TextArea area;
    try {
      area = doc_.text_area();
    } catch (const foundation::Failure&) {
      return 0;  // no page size to measure: the style's line stays
    }
    const auto direction = doc_.xpath(section.front(), "./w:textDirection");
    const bool vertical =
        !direction.empty() && is_vertical(doc_.attribute(direction.front(), "val").value_or(""));
    const auto grid = doc_.xpath(section.front(), "./w:docGrid");
    if (!grid.empty()) {
      const std::string type = doc_.attribute(grid.front(), "type").value_or("");
      const std::string space = doc_.attribute(grid.front(), "charSpace").value_or("0");
      if (type == "linesAndChars" || type == "snapToChars") {
        // The grid's pitch: the default size plus charSpace, in 4096ths of a point.
        long long extra = 0;
        try {
          extra = std::clamp(std::stoll(space), -4096LL * 100, 4096LL * 100);
        } catch (const std::exception&) {
        }
        grid_pitch_twips_ = std::max<std::int64_t>(
            1, std::int64_t{base_half_points("Normal")} * 10 + extra * 20 / 4096);
      }
    }
    return (vertical ? area.height : area.width) / EMU_PER_TWIP;
  }

  // A style the template may lack: added, one size step smaller than the
  // body's and without its first-line indent, before its first paragraph.
  void add_style(std::string_view name) {
    if (!added_styles_.emplace(name).second) {
      return;
    }
    document_layer::ParagraphStyle style;
    style.name = std::string(name);
    style.based_on = std::string(BODY_STYLE);
    style.half_points = scaled_half_points(base_half_points(BODY_STYLE), -1);
    style.first_line_chars = 0;
    style.centered = name == CAPTION_STYLE;
    doc_.add_paragraph_style(style);
  }

  // Whether the last paragraph ends a section already: then the section
  // open after it holds nothing yet.
  bool ends_section(Paragraph paragraph) const {
    return !doc_.xpath(paragraph.element(), "./w:pPr/w:sectPr").empty();
  }

  // Ends the open section with the last paragraph, which gives up any page
  // or column break it holds: the section break begins the page. False when
  // there is nothing to end: no paragraph yet, or the open section is empty.
  bool end_section() {
    const std::optional<Paragraph> last = doc_.last_paragraph();
    if (!last || ends_section(*last)) {
      return false;
    }
    for (const document_layer::Element run :
         doc_.xpath(last->element(), "./w:r[w:br[@w:type='page' or @w:type='column']]")) {
      doc_.remove(run);
    }
    doc_.end_section(*last, section_);
    section_ = SectionLayout{};
    return true;
  }

  void begin_centred_page() {
    if (section_.centred) {
      return;
    }
    end_section();
    section_.centred = true;
  }

  void write_break(PageBreak kind) {
    // A centred page ends at the next break, whatever its kind; a page that
    // must be odd or even needs a section to say so.
    if (section_.centred || kind == PageBreak::recto || kind == PageBreak::spread) {
      end_section();
      section_.start = section_start(kind);
      section_.centred = false;
      return;
    }
    const std::optional<Paragraph> last = doc_.last_paragraph();
    if (last && ends_section(*last)) {
      return;  // the section break begins a page already
    }
    if (kind == PageBreak::page) {
      add_break(doc_);
      return;
    }
    if (last && !doc_.xpath(last->element(), ".//w:br[@w:type='page']").empty()) {
      return;
    }
    Paragraph paragraph = doc_.append_paragraph();
    doc_.set_style(paragraph, "Normal");
    paragraph.add_run("").add_column_break();
  }

  unsigned base_half_points(std::string_view style) {
    const auto known = sizes_.find(style);
    if (known != sizes_.end()) {
      return known->second;
    }
    return sizes_.emplace(std::string(style), doc_.font_half_points(style)).first->second;
  }

  Document& doc_;
  std::span<const Block> body_;  // the chapters and sections the contents list
  std::span<const Picture> pictures_;
  std::optional<document_layer::TextArea> text_area_;
  std::size_t pictures_placed_ = 0;
  bool with_contents_ = false;
  std::size_t headings_ = 0;  // chapters and sections written so far
  std::map<std::string, unsigned, std::less<>> sizes_;
  unsigned two_lines_groups_ = 0;           // 割り注 so far: each has its own w:id
  SectionLayout section_;                   // of the section open at the end
  std::optional<std::int64_t> line_twips_;  // the length of a line; 0 unknown
  std::int64_t grid_pitch_twips_ = 0;       // of the character grid; 0 none
  std::set<std::string, std::less<>> added_styles_;
  bool chapter_page_ = false;
  // Nothing but empty lines since the last page began (or the document did).
  bool page_empty_ = true;
};

}  // namespace

document_layer::TextArea fitted_extent(const book_model::PictureHeader& header,
                                       const document_layer::TextArea& area) {
  // A pixel is 1/96 inch whatever density the file records: the CSS pixel,
  // at which EPUB readers show the same picture. Sides are at most 10,000
  // pixels and areas a few million EMU, so the products stay far inside 64 bits.
  constexpr std::int64_t EMU_PER_PIXEL = 914400 / 96;
  const std::int64_t width = std::int64_t{header.width} * EMU_PER_PIXEL;
  const std::int64_t height = std::int64_t{header.height} * EMU_PER_PIXEL;
  if (width <= area.width && height <= area.height) {
    return {width, height};
  }
  // The side that overflows more sets the scale; the other follows, rounded down.
  if (width * area.height >= height * area.width) {
    return {area.width, std::max<std::int64_t>(1, height * area.width / width)};
  }
  return {std::max<std::int64_t>(1, width * area.height / height), area.height};
}

std::size_t write_blocks(Document& doc, const BookBlocks& book, bool chapter_page) {
  // A novel's paragraphs are flushed to text as they are written: its whole
  // tree would take several times the memory of the text.
  constexpr std::size_t FLUSH_EVERY = 512;
  ParagraphWriter writer(doc, book, chapter_page);
  std::size_t written = 0;
  const auto write_all = [&](std::span<const Block> blocks) {
    for (const Block& block : blocks) {
      writer.write(block);
      if (++written % FLUSH_EVERY == 0) {
        doc.flush_paragraphs();
      }
    }
  };
  write_all(book.front);
  write_all(book.body);
  if (!book.back.empty()) {
    writer.begin_page();
    write_all(book.back);
  }
  writer.finish();
  return writer.pictures_placed();
}

}  // namespace docx_writer
