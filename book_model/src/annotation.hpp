#pragma once

// The bracket annotations Japanese texts are written in: ［＃…］ notes on the
// text before them (「X」に傍点), ranges ［＃傍点］…［＃傍点終わり］, blocks of
// lines ［＃ここから２字下げ］…［＃ここで字下げ終わり］, page breaks, and
// characters outside JIS X 0208 written as ※［＃…］.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"

namespace book_model {

// A line's characters as the reader sees them: ※［＃…］ replaced by the
// character it describes (or its description in 〔〕, with a warning), and
// the くの字点 ／＼ ／″＼ as 〳〵 〴〵.
std::string resolve_characters(std::string_view line, std::size_t line_number,
                               std::vector<Warning>& warnings);

// Whether a line may hold anything the annotation reader reads.
bool has_annotation_marks(std::string_view line);

// What the annotation reader makes of a line's text: the stretches it reads
// as text between the annotations (characters outside JIS X 0208 resolved),
// and how many annotations ［＃…］ (※［＃…］ included) it reads.
struct AnnotatedText {
  std::vector<std::string> stretches;
  std::size_t annotations = 0;
};
AnnotatedText text_between_annotations(std::string_view line);

// Reads annotated lines into blocks. Lines come in order; `finish` reports
// blocks left open.
class AnnotationReader {
 public:
  // The spans of a stretch of text without annotations (ruby, emphasis and
  // upright digits as the format reads them), for the line `line_number`.
  using TextReader = std::function<void(std::string_view text, std::size_t line_number, Spans&)>;

  AnnotationReader(BlockBuilder& builder, std::vector<Block>& blocks, Book& book,
                   TextReader read_text, bool images)
      : builder_(builder),
        blocks_(blocks),
        book_(book),
        read_text_(std::move(read_text)),
        images_(images) {}

  // One body line. With `spaces_indent`, leading full-width spaces are the
  // line's indent (and every line gets an explicit layout); otherwise only
  // annotations give a layout.
  void add_line(std::string_view line, std::size_t line_number, bool spaces_indent);

  // The spans of a heading or title text: inline annotations only.
  Spans inline_spans(std::string_view text, std::size_t line_number);

  // Whether a block of lines (ここから…) is open: its lines need this reader.
  bool in_block() const { return !open_blocks_.empty() || centred_page_; }

  void finish();

  // What an annotation does to the text it names.
  struct Decoration {
    enum class Kind { style, heading, caption, ruby, dropped } kind = Kind::style;
    std::optional<EmphasisMark> emphasis;
    std::optional<SideLine> side_line;
    bool left = false;  // marks, lines or ruby on the left of the line
    bool bold = false;
    bool italic = false;
    bool upright = false;
    bool two_lines = false;
    Script script = Script::normal;
    int size_steps = 0;
    BlockKind block_kind = BlockKind::body;  // heading, caption
    std::string reading;                     // ruby
  };

  // A block of lines opened by ［＃ここから…］ and not yet closed.
  struct OpenBlock {
    std::string name;  // the words after ここから, closed by ここで…終わり
    std::size_t line = 0;
    BlockLayout layout;  // the values it sets
    std::optional<Decoration> decoration;
  };

  struct LineState;

 private:
  bool read_directive(std::string_view body, std::size_t line_number, LineState& state,
                      bool at_line_start);
  void read_inline(std::string_view body, std::size_t line_number, LineState& state);
  void apply(LineState& state, std::size_t from, std::size_t to, const Decoration& decoration,
             std::string_view words, std::size_t line_number);
  void close_open_ranges(LineState& state, std::size_t line_number);
  std::string_view resolved_text(std::string_view line, std::size_t line_number,
                                 std::string& storage);
  void emit_line(LineState& state, std::size_t line_number, bool spaces_indent);
  BlockLayout layout_of_open_blocks(bool spaces_indent) const;
  void warn(std::size_t line_number, std::string message);

  BlockBuilder& builder_;
  std::vector<Block>& blocks_;
  Book& book_;
  TextReader read_text_;
  bool images_;
  std::vector<OpenBlock> open_blocks_;
  std::vector<std::string> refused_blocks_;  // opened beyond the most kept, innermost last
  bool centred_page_ = false;
};

}  // namespace book_model
