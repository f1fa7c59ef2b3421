#include "annotation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "book_model/manuscript.hpp"
#include "foundation/utf8.hpp"
#include "gaiji.hpp"

namespace book_model {

namespace utf8 = foundation::utf8;
using Decoration = AnnotationReader::Decoration;

namespace {

constexpr std::string_view OPEN = "［＃";
constexpr std::string_view BRACKET_OPEN = "［";
constexpr std::string_view BRACKET_CLOSE = "］";
constexpr std::string_view GAIJI_MARK = "※";
constexpr std::string_view KUNOJI_START = "／";
constexpr std::string_view QUOTE_OPEN = "「";
constexpr std::string_view QUOTE_CLOSE = "」";
constexpr std::string_view FULL_WIDTH_SPACE = "　";
constexpr std::string_view END = "終わり";
constexpr std::string_view COMMA = "、";
constexpr std::string_view FROM_FOOT = "地から";
constexpr std::string_view FROM_HERE = "ここから";
constexpr std::string_view UNTIL_HERE = "ここで";
// An indent or a line length beyond this is a typing slip, not a layout.
constexpr int MAX_CHARS = 40;
// How far back, in bytes, a note looks for the text it names when that text
// is not just before it: about a thousand characters, a long paragraph.
constexpr std::size_t NOTE_REACH = 3000;
// Ranges open at once in a line, and blocks of lines open at once: far more
// than any book nests, few enough that visiting every open one for each
// stretch of text or each line costs little.
constexpr std::size_t MAX_OPEN = 32;

// The "］" that closes each "［" of a text, brackets inside it paired, found
// in one pass when first asked. Searching from every annotation for its "］"
// would read the rest of a line with an unclosed bracket once for every
// annotation in it.
class BracketPairs {
 public:
  explicit BracketPairs(std::string_view text) : text_(text) {}

  // The position of the "］" closing the annotation whose "［" is at `open`,
  // brackets inside it paired; npos when it is not closed.
  std::size_t closing(std::size_t open) {
    const std::vector<Pair>& pairs = index();
    const auto found =
        std::lower_bound(pairs.begin(), pairs.end(), open,
                         [](const Pair& pair, std::size_t at) { return pair.open < at; });
    return found != pairs.end() && found->open == open ? found->close : std::string_view::npos;
  }

 private:
  struct Pair {
    std::size_t open;
    std::size_t close;
  };

  // Every bracket of valid or invalid UTF-8 alike: the lead byte of "［" and
  // "］" continues no sequence, so a character-by-character reading meets
  // each one that a search of the bytes finds.
  const std::vector<Pair>& index() {
    if (!pairs_) {
      pairs_.emplace();
      std::vector<std::size_t> unclosed;  // indices into pairs_
      for (std::size_t at = text_.find(LEAD_BYTE); at != std::string_view::npos;
           at = text_.find(LEAD_BYTE, at + 1)) {
        const std::string_view rest = text_.substr(at);
        if (rest.starts_with(BRACKET_OPEN)) {
          unclosed.push_back(pairs_->size());
          pairs_->push_back({at, std::string_view::npos});
        } else if (rest.starts_with(BRACKET_CLOSE) && !unclosed.empty()) {
          (*pairs_)[unclosed.back()].close = at;
          unclosed.pop_back();
        }
      }
    }
    return *pairs_;
  }

  static constexpr char LEAD_BYTE = '\xEF';
  std::string_view text_;
  std::optional<std::vector<Pair>> pairs_;
};

struct Segment {
  bool annotation = false;
  std::string_view text;  // an annotation's words, without its brackets
};

// Visits the text and the annotations of a line in order.
template <class Visit>
void for_each_segment(std::string_view line, std::size_t line_number,
                      std::vector<Warning>& warnings, Visit&& visit) {
  BracketPairs brackets(line);
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t open = line.find(OPEN, at);
    if (open == std::string_view::npos) {
      break;
    }
    const std::size_t body = open + OPEN.size();
    const std::size_t close = brackets.closing(open);
    if (close == std::string_view::npos) {
      warnings.push_back({line_number,
                          "注記の ［＃ が ］ で閉じていません。注記を閉じるか、"
                          "文字として書くなら ＃ を消してください"});
      break;
    }
    if (open > at) {
      visit(Segment{false, line.substr(at, open - at)});
    }
    visit(Segment{true, line.substr(body, close - body)});
    at = close + BRACKET_CLOSE.size();
  }
  if (at < line.size()) {
    visit(Segment{false, line.substr(at)});
  }
}

// A count written in ASCII or full-width digits, or in kanji numerals up to
// 九十九.
std::optional<int> count_of(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int value = 0;
  int tens = 0;
  bool kanji = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t c = utf8::next(text, at);
    int digit = -1;
    if (c >= U'0' && c <= U'9') {
      digit = static_cast<int>(c - U'0');
    } else if (c >= U'０' && c <= U'９') {
      digit = static_cast<int>(c - U'０');
    } else {
      static constexpr std::u32string_view KANJI = U"〇一二三四五六七八九";
      const std::size_t found = KANJI.find(c);
      if (found != std::u32string_view::npos) {
        digit = static_cast<int>(found);
        kanji = true;
      } else if (c == U'十') {
        tens = value == 0 ? 1 : value;
        value = 0;
        kanji = true;
        continue;
      } else {
        return std::nullopt;
      }
    }
    value = kanji ? value + digit : value * 10 + digit;
    if (value > 999) {
      return std::nullopt;
    }
  }
  return tens * 10 + value;
}

// The count before `suffix` at the end of `words` ("２字下げ" with "字下げ").
std::optional<int> count_before(std::string_view words, std::string_view suffix) {
  if (!words.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::optional<int> count = count_of(words.substr(0, words.size() - suffix.size()));
  if (!count || *count > MAX_CHARS) {
    return std::nullopt;
  }
  return count;
}

struct NamedMark {
  std::string_view words;
  EmphasisMark mark;
};

constexpr std::array<NamedMark, 11> EMPHASIS_MARKS{{
    {"傍点", EmphasisMark::sesame},
    {"黒ゴマ傍点", EmphasisMark::sesame},
    {"白ゴマ傍点", EmphasisMark::white_sesame},
    {"丸傍点", EmphasisMark::black_circle},
    {"黒丸傍点", EmphasisMark::black_circle},
    {"白丸傍点", EmphasisMark::white_circle},
    {"黒三角傍点", EmphasisMark::black_triangle},
    {"白三角傍点", EmphasisMark::white_triangle},
    {"二重丸傍点", EmphasisMark::double_circle},
    {"蛇の目傍点", EmphasisMark::bullseye},
    {"ばつ傍点", EmphasisMark::saltire},
}};

struct NamedLine {
  std::string_view words;
  SideLine line;
};

constexpr std::array<NamedLine, 5> SIDE_LINES{{
    {"傍線", SideLine::solid},
    {"二重傍線", SideLine::double_line},
    {"鎖線", SideLine::chain},
    {"破線", SideLine::dashed},
    {"波線", SideLine::wavy},
}};

std::optional<BlockKind> heading_named(std::string_view words) {
  for (const std::string_view form : {"同行", "窓"}) {
    if (words.starts_with(form)) {
      words.remove_prefix(form.size());
    }
  }
  if (words == "大見出し") {
    return BlockKind::chapter;
  }
  if (words == "中見出し") {
    return BlockKind::section;
  }
  if (words == "小見出し") {
    return BlockKind::sub_heading;
  }
  return std::nullopt;
}

// The quoted text at the start of `words` (「X」), and the words after it.
std::optional<std::pair<std::string_view, std::string_view>> quoted_text(std::string_view words) {
  if (!words.starts_with(QUOTE_OPEN)) {
    return std::nullopt;
  }
  const std::size_t close = words.rfind(QUOTE_CLOSE);
  if (close == std::string_view::npos || close < QUOTE_OPEN.size()) {
    return std::nullopt;
  }
  return std::pair{words.substr(QUOTE_OPEN.size(), close - QUOTE_OPEN.size()),
                   words.substr(close + QUOTE_CLOSE.size())};
}

// What the words of an annotation do to the text they name: "傍点",
// "左に傍点", "太字", "２段階小さな文字", "中見出し", "「よみ」のルビ", "ママ"…
std::optional<Decoration> decoration_named(std::string_view words) {
  Decoration decoration;
  if (words.starts_with("左に")) {
    decoration.left = true;
    words.remove_prefix(std::string_view("左に").size());
  }
  for (const NamedMark& named : EMPHASIS_MARKS) {
    if (words == named.words) {
      decoration.emphasis = named.mark;
      return decoration;
    }
  }
  for (const NamedLine& named : SIDE_LINES) {
    if (words == named.words) {
      decoration.side_line = named.line;
      return decoration;
    }
  }
  if (const auto ruby = quoted_text(words);
      ruby && (ruby->second == "のルビ" || ruby->second == "の注記")) {
    decoration.kind = Decoration::Kind::ruby;
    decoration.reading = std::string(ruby->first);
    return decoration;
  }
  if (decoration.left) {
    return std::nullopt;
  }
  if (words == "ママ") {
    decoration.kind = Decoration::Kind::ruby;
    decoration.reading = "ママ";
    return decoration;
  }
  if (words.starts_with("底本では")) {
    decoration.kind = Decoration::Kind::dropped;
    return decoration;
  }
  if (const std::optional<BlockKind> heading = heading_named(words)) {
    decoration.kind = Decoration::Kind::heading;
    decoration.block_kind = *heading;
    return decoration;
  }
  if (words == "キャプション") {
    decoration.kind = Decoration::Kind::caption;
    decoration.block_kind = BlockKind::caption;
    return decoration;
  }
  if (words == "太字") {
    decoration.bold = true;
  } else if (words == "斜体") {
    decoration.italic = true;
  } else if (words == "縦中横") {
    decoration.upright = true;
  } else if (words == "割り注") {
    decoration.two_lines = true;
  } else if (words == "上付き小文字" || words == "行右小書き") {
    decoration.script = Script::superscript;
  } else if (words == "下付き小文字" || words == "行左小書き") {
    decoration.script = Script::subscript;
  } else if (const auto larger = count_before(words, "段階大きな文字")) {
    decoration.size_steps = *larger;
  } else if (const auto smaller = count_before(words, "段階小さな文字")) {
    decoration.size_steps = -*smaller;
  } else {
    return std::nullopt;
  }
  return decoration;
}

// A note on the quoted text before it: 「X」に傍点, 「X」の左に「Y」のルビ,
// 「X」は中見出し… The quoted text may itself hold 」: the first reading that
// makes sense wins.
std::optional<std::pair<std::string_view, Decoration>> note_on_text(std::string_view words) {
  if (!words.starts_with(QUOTE_OPEN)) {
    return std::nullopt;
  }
  for (std::size_t close = words.find(QUOTE_CLOSE, QUOTE_OPEN.size());
       close != std::string_view::npos; close = words.find(QUOTE_CLOSE, close + 1)) {
    const std::string_view named = words.substr(QUOTE_OPEN.size(), close - QUOTE_OPEN.size());
    std::string_view rest = words.substr(close + QUOTE_CLOSE.size());
    bool left = false;
    if (rest.starts_with("の左に")) {
      left = true;
      rest.remove_prefix(std::string_view("の左に").size());
    } else if (rest.starts_with("に") || rest.starts_with("は")) {
      rest.remove_prefix(std::string_view("に").size());
    } else {
      continue;
    }
    if (named.empty()) {
      continue;  // names nothing, however the rest reads
    }
    std::optional<Decoration> decoration = decoration_named(rest);
    if (decoration) {
      decoration->left = decoration->left || left;
      return std::pair{named, std::move(*decoration)};
    }
  }
  return std::nullopt;
}

void apply_style(const Decoration& decoration, Span& span) {
  if (decoration.emphasis) {
    span.emphasis = *decoration.emphasis;
    span.emphasis_left = decoration.left;
  }
  if (decoration.side_line) {
    span.side_line = *decoration.side_line;
    span.side_line_left = decoration.left;
  }
  span.bold = span.bold || decoration.bold;
  span.italic = span.italic || decoration.italic;
  span.upright = span.upright || decoration.upright;
  span.two_lines = span.two_lines || decoration.two_lines;
  if (decoration.script != Script::normal) {
    span.script = decoration.script;
  }
  span.size_steps += decoration.size_steps;
}

// Kaeriten (返り点) as the kanbun texts write them: ［＃レ］, ［＃一］, ［＃上レ］…
bool is_kaeriten(std::string_view words) {
  static constexpr std::u32string_view MARKS = U"一二三四上中下甲乙丙丁天地人レ";
  if (words.empty() || utf8::length(words) > 2) {
    return false;
  }
  std::size_t at = 0;
  while (at < words.size()) {
    if (MARKS.find(utf8::next(words, at)) == std::u32string_view::npos) {
      return false;
    }
  }
  return true;
}

// The okurigana of kanbun (訓点送り仮名), written ［＃（ノ）］.
std::optional<std::string_view> kunten_okurigana(std::string_view words) {
  constexpr std::string_view OPEN_PAREN = "（";
  constexpr std::string_view CLOSE_PAREN = "）";
  if (!words.starts_with(OPEN_PAREN) || !words.ends_with(CLOSE_PAREN) ||
      words.size() <= OPEN_PAREN.size() + CLOSE_PAREN.size()) {
    return std::nullopt;
  }
  return words.substr(OPEN_PAREN.size(), words.size() - OPEN_PAREN.size() - CLOSE_PAREN.size());
}

// Splits a span so that a boundary falls `offset` characters into the
// visible text, whose length is `total`; the index of the span that starts
// there (the last of them, when empty spans start there too), or nothing when
// the offset falls inside a ruby base (which cannot be parted from its
// reading). `starts` holds where each span starts, in characters, and is kept
// so: the span is found by a binary search, and a cut made from the nearer
// end of its text, so that neither a line of many spans nor one long span
// costs a walk for every annotation.
std::optional<std::size_t> boundary_at(Spans& spans, std::vector<std::size_t>& starts,
                                       std::size_t offset, std::size_t total) {
  if (offset > total) {
    return std::nullopt;
  }
  if (offset == total) {
    return spans.size();
  }
  const std::size_t index =
      static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                               starts.begin()) -
      1;
  const std::size_t start = starts[index];
  if (start == offset) {
    return index;
  }
  Span& span = spans[index];
  if (span.kind == SpanKind::ruby) {
    return std::nullopt;
  }
  const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : total;
  std::size_t cut = 0;
  if (offset - start <= end - offset) {
    for (std::size_t skipped = 0; skipped < offset - start; ++skipped) {
      utf8::next(span.text, cut);
    }
  } else {
    cut = span.text.size();
    for (std::size_t skipped = 0; skipped < end - offset; ++skipped) {
      utf8::previous(span.text, cut);
    }
  }
  // The tail copies the span's settings, not its whole text.
  std::string text = std::move(span.text);
  Span tail = span;
  tail.text = text.substr(cut);
  text.resize(cut);
  span.text = std::move(text);
  spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(tail));
  starts.insert(starts.begin() + static_cast<std::ptrdiff_t>(index + 1), offset);
  return index + 1;
}

bool is_blank(const Spans& spans) {
  return std::all_of(spans.begin(), spans.end(),
                     [](const Span& span) { return trim(span.text).empty(); });
}

}  // namespace

std::string resolve_characters(std::string_view line, std::size_t line_number,
                               std::vector<Warning>& warnings) {
  std::string out;
  out.reserve(line.size());
  BracketPairs brackets(line);
  // The next of each mark at or after `at`, searched for again only once
  // passed: a line of many of one and none of the other is read once.
  std::size_t next_gaiji = line.find(GAIJI_MARK);
  std::size_t next_kunoji = line.find(KUNOJI_START);
  std::size_t at = 0;
  while (at < line.size()) {
    if (next_gaiji < at) {
      next_gaiji = line.find(GAIJI_MARK, at);
    }
    if (next_kunoji < at) {
      next_kunoji = line.find(KUNOJI_START, at);
    }
    // Both marks begin with one of these; most of a text holds neither.
    const std::size_t mark = std::min(next_gaiji, next_kunoji);
    if (mark == std::string_view::npos) {
      out.append(line.substr(at));
      break;
    }
    out.append(line.substr(at, mark - at));
    at = mark;
    const std::string_view rest = line.substr(at);
    if (rest.starts_with(GAIJI_MARK) && rest.substr(GAIJI_MARK.size()).starts_with(OPEN)) {
      const std::size_t body = at + GAIJI_MARK.size() + OPEN.size();
      const std::size_t close = brackets.closing(at + GAIJI_MARK.size());
      if (close != std::string_view::npos) {
        const std::string_view words = line.substr(body, close - body);
        if (const std::optional<std::string> character = gaiji_character(words)) {
          out += *character;
        } else {
          const std::string description = gaiji_description(words);
          out += "〔" + description + "〕";
          warnings.push_back(
              {line_number,
               "文字「" + description + "」を特定できないため、説明を〔〕に入れて残しました"});
        }
        at = close + BRACKET_CLOSE.size();
        continue;
      }
    }
    if (rest.starts_with("／＼")) {
      out += "〳〵";
      at += std::string_view("／＼").size();
      continue;
    }
    if (rest.starts_with("／″＼") || rest.starts_with("／゛＼")) {
      out += "〴〵";
      at += std::string_view("／″＼").size();
      continue;
    }
    const std::size_t length = utf8::sequence_length(line, at);
    const std::size_t step = length == 0 ? 1 : length;
    out.append(line.substr(at, step));
    at += step;
  }
  return out;
}

bool has_annotation_marks(std::string_view line) {
  return line.find(OPEN) != std::string_view::npos || line.find("／＼") != std::string_view::npos ||
         line.find("／″＼") != std::string_view::npos ||
         line.find("／゛＼") != std::string_view::npos;
}

AnnotatedText text_between_annotations(std::string_view line) {
  AnnotatedText text;
  // Counted in the line as written: resolving a character takes its note away.
  BracketPairs brackets(line);
  std::size_t at = 0;
  for (std::size_t open = line.find(OPEN); open != std::string_view::npos;
       open = line.find(OPEN, at)) {
    const std::size_t close = brackets.closing(open);
    if (close == std::string_view::npos) {
      break;  // the reader stops at an unclosed note, leaving the rest as text
    }
    ++text.annotations;
    at = close + BRACKET_CLOSE.size();
  }
  std::vector<Warning> ignored;
  const std::string resolved = resolve_characters(line, 0, ignored);
  for_each_segment(resolved, 0, ignored, [&](const Segment& segment) {
    if (!segment.annotation) {
      text.stretches.emplace_back(segment.text);
    }
  });
  return text;
}

struct AnnotationReader::LineState {
  struct OpenRange {
    std::string name;
    std::size_t start = 0;
    Decoration decoration;
  };
  struct KindRange {
    BlockKind kind;
    std::size_t from;
    std::size_t to;
  };
  Spans spans;
  // The visible characters of `spans`, counted only where an annotation
  // needs them: most lines hold none.
  // Counting also notes where each span starts and the text they show, which
  // splitting and joining spans leave as they are.
  std::size_t visible_chars() {
    for (std::size_t index = starts.size(); index < spans.size(); ++index) {
      starts.push_back(counted_chars);
      counted_chars += utf8::length(spans[index].text);
      visible += spans[index].text;
    }
    return counted_chars;
  }
  std::vector<std::size_t> starts;  // of the counted spans, in characters
  std::size_t counted_chars = 0;
  std::string visible;  // the text of the counted spans
  std::vector<OpenRange> open_ranges;
  std::vector<std::string> refused_ranges;  // opened beyond MAX_OPEN, innermost last
  std::vector<KindRange> kinds;
  std::optional<int> indent;
  std::optional<int> foot;
  std::size_t foot_from = 0;  // where a foot alignment in mid-line starts
  int leading_spaces = 0;
  bool annotated = false;
  // Pictures and page breaks met after the line's text: they follow its block.
  std::vector<std::function<void()>> after;
};

void AnnotationReader::warn(std::size_t line_number, std::string message) {
  book_.warnings.push_back({line_number, std::move(message)});
}

// Annotations that act on lines and pages rather than on text.
bool AnnotationReader::read_directive(std::string_view words, std::size_t line_number,
                                      LineState& state, bool at_line_start) {
  const auto now_or_after = [&](std::function<void()> action) {
    if (state.spans.empty()) {
      action();
    } else {
      state.after.push_back(std::move(action));
    }
  };
  static constexpr std::array<std::pair<std::string_view, PageBreak>, 4> BREAKS{{
      {"改ページ", PageBreak::page},
      {"改丁", PageBreak::recto},
      {"改段", PageBreak::column},
      {"改見開き", PageBreak::spread},
  }};
  for (const auto& [name, kind] : BREAKS) {
    if (words == name) {
      now_or_after([this, kind = kind] {
        builder_.add_page_break(kind);
        centred_page_ = false;
      });
      return true;
    }
  }
  if (words == "ページの左右中央") {
    centred_page_ = true;
    return true;
  }
  if (words == "改行") {
    return true;  // a line break inside a 割り注: the two lines flow as Word and readers set them
  }
  if (words.ends_with("入る") && words.find("（") != std::string_view::npos) {
    const std::size_t open = words.find("（");
    const std::size_t close = words.rfind("）");
    if (close != std::string_view::npos && close > open) {
      std::string_view inside = words.substr(open + std::string_view("（").size(),
                                             close - open - std::string_view("（").size());
      inside = inside.substr(0, inside.find(COMMA));
      std::string caption;
      std::string description(words.substr(0, open));
      if (const auto named = quoted_text(description);
          named && named->second.starts_with("のキャプション付きの")) {
        caption = std::string(named->first);
        description = caption;
      }
      if (!images_) {
        warn(line_number,
             "挿絵の注記があります。挿絵を入れるには "
             "--images（窓では「挿絵を入れる」）を選んでください");
        return true;
      }
      const std::string path(inside);
      if (trim(description).empty()) {
        // A screen reader can say of it only that a picture is there.
        warn(line_number, "挿絵「" + path + "」に説明がありません。画面読み上げのため ［＃説明（" +
                              path + "）入る］ のように説明を書いてください");
      }
      now_or_after([this, description, caption, path] {
        builder_.add_picture(description, path);
        if (!caption.empty()) {
          blocks_.push_back(make_block(BlockKind::caption, {plain_span(caption)}));
        }
      });
      return true;
    }
  }
  if (words.starts_with(FROM_HERE)) {
    std::string_view opened = words.substr(FROM_HERE.size());
    OpenBlock block{std::string(opened), line_number, {}, std::nullopt};
    const std::string_view first = opened.substr(0, opened.find(COMMA));
    const std::size_t comma = opened.find(COMMA);
    const std::string_view wrap =
        comma == std::string_view::npos ? "" : opened.substr(comma + COMMA.size());
    const std::string_view wrap_prefix = "折り返して";
    if (const auto indent = count_before(first, "字下げ")) {
      block.layout.first_indent = *indent;
      block.layout.wrap_indent = *indent;
    } else if (first == "改行天付き") {
      block.layout.first_indent = 0;
      block.layout.wrap_indent = 0;
    } else if (first == "地付き") {
      block.layout.foot = 0;
    } else if (const auto raised = first.starts_with(FROM_FOOT)
                                       ? count_before(first.substr(FROM_FOOT.size()), "字上げ")
                                       : std::nullopt) {
      block.layout.foot = *raised;
    } else if (const auto length = count_before(first, "字詰め")) {
      block.layout.line_chars = *length;
    } else if (std::optional<Decoration> decoration = decoration_named(first)) {
      block.decoration = std::move(decoration);
    } else {
      return false;
    }
    if (!wrap.empty()) {
      const auto wrapped = wrap.starts_with(wrap_prefix)
                               ? count_before(wrap.substr(wrap_prefix.size()), "字下げ")
                               : std::nullopt;
      if (!wrapped) {
        return false;
      }
      block.layout.wrap_indent = *wrapped;
      block.layout.first_indent = block.layout.first_indent.value_or(0);
    }
    if (open_blocks_.size() >= MAX_OPEN) {
      warn(line_number, "［＃" + std::string(words) + "］: 閉じずに重ねられる［＃ここから…］は " +
                            std::to_string(MAX_OPEN) +
                            " までのため、この注記を除きました。先のものを［＃ここで…終わり］で"
                            "閉じてください");
      refused_blocks_.push_back(std::move(block.name));
      return true;
    }
    open_blocks_.push_back(std::move(block));
    return true;
  }
  if (words.starts_with(UNTIL_HERE) && words.ends_with(END)) {
    const std::string_view closed =
        words.substr(UNTIL_HERE.size(), words.size() - UNTIL_HERE.size() - END.size());
    // "２字下げ、折り返して３字下げ" and "改行天付き、折り返して１字下げ" close
    // as 字下げ, "地から２字上げ" as 字上げ.
    const auto closes = [&](std::string_view name) {
      const std::string_view first = name.substr(0, name.find(COMMA));
      return !closed.empty() && (name.ends_with(closed) || first.ends_with(closed));
    };
    // A block refused for too many open ones is the innermost: its end goes with it.
    if (!refused_blocks_.empty() && closes(refused_blocks_.back())) {
      refused_blocks_.pop_back();
      return true;
    }
    for (auto open = open_blocks_.rbegin(); open != open_blocks_.rend(); ++open) {
      if (closes(open->name)) {
        open_blocks_.erase(std::next(open).base());
        return true;
      }
    }
    warn(line_number, "［＃" + std::string(words) + "］に対応する［＃ここから…］がありません");
    return true;
  }
  // The line's own indent or foot: at its start, or (foot only) in mid-line,
  // where the rest of the line goes to the foot.
  std::string_view line_words = words;
  if (line_words.starts_with("天から")) {
    line_words.remove_prefix(std::string_view("天から").size());
  }
  if (const auto indent = count_before(line_words, "字下げ"); indent && at_line_start) {
    state.indent = *indent;
    return true;
  }
  std::optional<int> foot;
  if (words == "地付き") {
    foot = 0;
  } else if (words.starts_with(FROM_FOOT)) {
    foot = count_before(words.substr(FROM_FOOT.size()), "字上げ");
  }
  if (foot) {
    state.foot = foot;
    state.foot_from = state.visible_chars();
    return true;
  }
  return false;
}

// Sets `decoration` on the visible characters [from, to) of the line.
void AnnotationReader::apply(LineState& state, std::size_t from, std::size_t to,
                             const Decoration& decoration, std::string_view words,
                             std::size_t line_number) {
  if (decoration.kind == Decoration::Kind::dropped) {
    ++book_.editorial_notes_left_out;
    return;
  }
  if (decoration.kind == Decoration::Kind::heading ||
      decoration.kind == Decoration::Kind::caption) {
    state.kinds.push_back({decoration.block_kind, from, to});
    return;
  }
  const std::size_t total = state.visible_chars();
  // The earlier boundary first: making the later one leaves its index as it was.
  const std::optional<std::size_t> first = boundary_at(state.spans, state.starts, from, total);
  const std::optional<std::size_t> last =
      first ? boundary_at(state.spans, state.starts, to, total) : std::nullopt;
  if (!first || !last || *first == *last) {
    warn(line_number,
         "注記［＃" + std::string(words) + "］がルビの途中にかかるため、読めませんでした");
    return;
  }
  if (decoration.kind == Decoration::Kind::ruby) {
    Span ruby = state.spans[*first];
    ruby.kind = SpanKind::ruby;
    ruby.text.clear();
    for (std::size_t index = *first; index < *last; ++index) {
      ruby.text += state.spans[index].text;
    }
    ruby.reading = decoration.reading;
    ruby.ruby_left = decoration.left;
    state.spans.erase(state.spans.begin() + static_cast<std::ptrdiff_t>(*first),
                      state.spans.begin() + static_cast<std::ptrdiff_t>(*last));
    state.spans.insert(state.spans.begin() + static_cast<std::ptrdiff_t>(*first), std::move(ruby));
    // The joined span starts where its first did.
    state.starts.erase(state.starts.begin() + static_cast<std::ptrdiff_t>(*first) + 1,
                       state.starts.begin() + static_cast<std::ptrdiff_t>(*last));
    return;
  }
  for (std::size_t index = *first; index < *last; ++index) {
    apply_style(decoration, state.spans[index]);
  }
}

// Annotations on text: on the quoted text before them, opening and closing
// ranges, and marks of their own (kaeriten, okurigana).
void AnnotationReader::read_inline(std::string_view words, std::size_t line_number,
                                   LineState& state) {
  if (words.starts_with("ルビの「")) {
    ++book_.editorial_notes_left_out;  // a note on the source's reading
    return;
  }
  if (const auto target = note_on_text(words)) {
    const auto& [named, decoration] = *target;
    if (decoration.kind == Decoration::Kind::dropped) {
      ++book_.editorial_notes_left_out;  // leaves the text as it is: no need to find it
      return;
    }
    // The text named is the one just before the note; failing that, its
    // last appearance earlier in the line.
    const std::size_t named_chars = utf8::length(named);
    const std::size_t total = state.visible_chars();
    const std::string_view before = state.visible;
    std::size_t from = 0;
    if (before.ends_with(named)) {
      from = total - named_chars;
    } else {
      // Searched for no further back than NOTE_REACH: a note far from what it
      // names is a slip, and searching the whole line for every note would
      // take time growing with the square of the line's length.
      const std::string_view near =
          before.substr(before.size() - std::min(before.size(), NOTE_REACH + named.size()));
      const std::size_t found = near.rfind(named);
      if (found == std::string_view::npos) {
        warn(line_number, "注記［＃" + std::string(words) + "］の「" + std::string(named) +
                              "」が前の文にないため、読めませんでした");
        return;
      }
      from = total - utf8::length(near.substr(found));
    }
    apply(state, from, from + named_chars, decoration, words, line_number);
    return;
  }
  if (words.ends_with(END)) {
    const std::string_view closed = words.substr(0, words.size() - END.size());
    // A range refused for too many open ones is the innermost: its end goes with it.
    if (!closed.empty() && !state.refused_ranges.empty() &&
        std::string_view(state.refused_ranges.back()).ends_with(closed)) {
      state.refused_ranges.pop_back();
      return;
    }
    for (auto open = state.open_ranges.rbegin(); open != state.open_ranges.rend(); ++open) {
      if (!closed.empty() && std::string_view(open->name).ends_with(closed)) {
        apply(state, open->start, state.visible_chars(), open->decoration, words, line_number);
        state.open_ranges.erase(std::next(open).base());
        return;
      }
    }
    warn(line_number, "［＃" + std::string(words) + "］に対応する始まりの注記がありません");
    return;
  }
  if (std::optional<Decoration> decoration = decoration_named(words)) {
    if (state.open_ranges.size() >= MAX_OPEN) {
      warn(line_number, "［＃" + std::string(words) + "］: 一つの行で閉じずに重ねられる範囲は " +
                            std::to_string(MAX_OPEN) +
                            " までのため、この注記を除きました。先の範囲を［＃…終わり］で"
                            "閉じてください");
      state.refused_ranges.emplace_back(words);
      return;
    }
    state.open_ranges.push_back(
        {std::string(words), state.visible_chars(), std::move(*decoration)});
    return;
  }
  const auto add_small = [&](std::string_view text, Script script) {
    Span span = plain_span(std::string(text));
    span.script = script;
    state.spans.push_back(std::move(span));
  };
  if (is_kaeriten(words)) {
    add_small(words, Script::subscript);
    return;
  }
  if (const auto okurigana = kunten_okurigana(words)) {
    add_small(*okurigana, Script::superscript);
    return;
  }
  warn(line_number, "注記［＃" + std::string(words) + "］は読めないため、除きました");
}

// A range still open at the end of its line ends there.
void AnnotationReader::close_open_ranges(LineState& state, std::size_t line_number) {
  while (!state.open_ranges.empty()) {
    const LineState::OpenRange open = std::move(state.open_ranges.back());
    state.open_ranges.pop_back();
    warn(line_number, "［＃" + open.name + "］の終わりの注記がないため、行末までとしました");
    apply(state, open.start, state.visible_chars(), open.decoration, open.name, line_number);
  }
}

BlockLayout AnnotationReader::layout_of_open_blocks(bool spaces_indent) const {
  BlockLayout layout;
  if (spaces_indent) {
    layout.first_indent = 0;
    layout.wrap_indent = 0;
  }
  for (const OpenBlock& block : open_blocks_) {
    const BlockLayout& set = block.layout;
    layout.first_indent = set.first_indent ? set.first_indent : layout.first_indent;
    layout.wrap_indent = set.wrap_indent ? set.wrap_indent : layout.wrap_indent;
    layout.foot = set.foot ? set.foot : layout.foot;
    layout.line_chars = set.line_chars ? set.line_chars : layout.line_chars;
  }
  layout.centred_page = centred_page_;
  return layout;
}

Spans AnnotationReader::inline_spans(std::string_view text, std::size_t line_number) {
  std::string resolved_storage;
  const std::string_view resolved = resolved_text(text, line_number, resolved_storage);
  LineState state;
  for_each_segment(resolved, line_number, book_.warnings, [&](const Segment& segment) {
    if (segment.annotation) {
      read_inline(segment.text, line_number, state);
    } else {
      read_text_(segment.text, line_number, state.spans);
    }
  });
  close_open_ranges(state, line_number);
  return std::move(state.spans);
}

// The line's characters resolved (see resolve_characters), in `storage` when
// the line had any to resolve.
std::string_view AnnotationReader::resolved_text(std::string_view line, std::size_t line_number,
                                                 std::string& storage) {
  if (line.find(GAIJI_MARK) == std::string_view::npos &&
      line.find(KUNOJI_START) == std::string_view::npos) {
    return line;
  }
  storage = resolve_characters(line, line_number, book_.warnings);
  return storage;
}

void AnnotationReader::add_line(std::string_view line, std::size_t line_number,
                                bool spaces_indent) {
  std::string resolved_storage;
  const std::string_view resolved = resolved_text(line, line_number, resolved_storage);
  LineState state;
  bool at_line_start = true;
  for_each_segment(resolved, line_number, book_.warnings, [&](const Segment& segment) {
    if (segment.annotation) {
      state.annotated = true;
      if (!read_directive(segment.text, line_number, state, at_line_start)) {
        read_inline(segment.text, line_number, state);
        at_line_start = false;
      }
      return;
    }
    std::string_view text = segment.text;
    if (at_line_start && spaces_indent) {
      while (text.starts_with(FULL_WIDTH_SPACE)) {
        text.remove_prefix(FULL_WIDTH_SPACE.size());
        ++state.leading_spaces;
      }
    }
    if (text.empty()) {
      return;
    }
    at_line_start = false;
    read_text_(text, line_number, state.spans);
  });
  close_open_ranges(state, line_number);
  emit_line(state, line_number, spaces_indent);
  for (const auto& action : state.after) {
    action();
  }
}

void AnnotationReader::emit_line(LineState& state, std::size_t line_number, bool spaces_indent) {
  if (state.spans.empty() || is_blank(state.spans)) {
    // An empty line of the text is a blank line of the book; a line that held
    // only annotations is none.
    if (spaces_indent && !state.annotated && state.leading_spaces == 0) {
      Block blank = make_block(BlockKind::blank);
      blank.layout.centred_page = centred_page_;
      blocks_.push_back(std::move(blank));
    }
    return;
  }
  BlockLayout layout = layout_of_open_blocks(spaces_indent);
  if (state.indent) {
    layout.first_indent = state.indent;
    layout.wrap_indent = state.indent;
  }
  if (state.leading_spaces > 0) {
    layout.first_indent = layout.first_indent.value_or(0) + state.leading_spaces;
    layout.wrap_indent = layout.wrap_indent.value_or(0);
  }
  BlockKind line_kind = BlockKind::body;
  for (const OpenBlock& block : open_blocks_) {
    if (!block.decoration) {
      continue;
    }
    if (block.decoration->kind == Decoration::Kind::style) {
      for (Span& span : state.spans) {
        apply_style(*block.decoration, span);
      }
    } else if (block.decoration->kind == Decoration::Kind::heading ||
               block.decoration->kind == Decoration::Kind::caption) {
      line_kind = block.decoration->block_kind;
    }
  }

  if (state.kinds.empty() && !(state.foot && state.foot_from > 0)) {
    // The whole line is one block, as most lines are.
    Block block = make_block(line_kind, std::move(state.spans));
    block.layout = layout;
    block.layout.foot = state.foot ? state.foot : layout.foot;
    blocks_.push_back(std::move(block));
    return;
  }

  // The line's pieces: headings and captions named in it, and the stretch
  // set toward the foot, each a block of its own.
  struct Piece {
    std::size_t from;
    BlockKind kind;
    bool foot;
  };
  std::vector<Piece> pieces{{0, line_kind, false}};
  const auto cut = [&](std::size_t at, BlockKind kind, bool foot) {
    pieces.push_back({at, kind, foot});
  };
  std::sort(state.kinds.begin(), state.kinds.end(),
            [](const auto& a, const auto& b) { return a.from < b.from; });
  for (const LineState::KindRange& range : state.kinds) {
    cut(range.from, range.kind, false);
    cut(range.to, line_kind, false);
  }
  if (state.foot && state.foot_from > 0) {
    cut(state.foot_from, BlockKind::body, true);
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.from < b.from; });
  const std::size_t total = state.visible_chars();
  for (const Piece& piece : pieces) {
    if (!boundary_at(state.spans, state.starts, piece.from, total)) {
      warn(line_number, "見出しや字上げの範囲がルビの途中にかかるため、行をそのまま組みました");
      pieces = {{0, line_kind, false}};
      break;
    }
  }
  bool foot_reached = state.foot && state.foot_from == 0;
  std::size_t seen = 0;
  std::size_t span_index = 0;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const std::size_t end = index + 1 < pieces.size() ? pieces[index + 1].from
                                                      : std::numeric_limits<std::size_t>::max();
    foot_reached = foot_reached || pieces[index].foot;
    Block block = make_block(pieces[index].kind);
    while (span_index < state.spans.size() && seen < end) {
      seen += utf8::length(state.spans[span_index].text);
      block.spans.push_back(std::move(state.spans[span_index]));
      ++span_index;
    }
    if (block.spans.empty() || is_blank(block.spans)) {
      continue;
    }
    block.layout = layout;
    if (foot_reached && state.foot) {
      block.layout.foot = state.foot;
    }
    blocks_.push_back(std::move(block));
  }
}

void AnnotationReader::finish() {
  for (const OpenBlock& block : open_blocks_) {
    warn(block.line, "［＃ここから" + block.name + "］が［＃ここで…終わり］で閉じられていません");
  }
  open_blocks_.clear();
  refused_blocks_.clear();  // each was reported when it was refused
}

}  // namespace book_model
