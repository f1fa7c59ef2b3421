#include "notation.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "book_model/manuscript.hpp"
#include "foundation/utf8.hpp"

namespace book_model {

namespace utf8 = foundation::utf8;

namespace {

constexpr std::string_view OPEN = "《";
constexpr std::string_view CLOSE = "》";
constexpr std::string_view EMPHASIS_OPEN = "《《";
constexpr std::string_view EMPHASIS_CLOSE = "》》";
constexpr std::string_view FULL_WIDTH_BAR = "｜";
// Longer marks are far more likely a stray bracket than a reading.
constexpr std::size_t MAX_BASE_CHARS = 20;
constexpr std::size_t MAX_READING_CHARS = 50;
// How much of the text around a bracket a warning quotes, in characters.
constexpr std::size_t EXCERPT_BEFORE = 4;
constexpr std::size_t EXCERPT_AFTER = 12;

// A character of a run of kanji that a reading without a bar takes as its base:
// kanji, the iteration marks 々 and its vertical form 〻, 〆 and 〇.
bool is_kanji(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || c == U'々' ||
         c == U'〻' || c == U'〆' || c == U'〇';
}

// Small ヵ and ヶ join a run of kanji only between two kanji (一ヶ月, 五ヵ年計画,
// 霞ヶ関): elsewhere they are katakana, as in a word that ends with ヶ.
bool is_small_ka(char32_t c) {
  return c == U'ヵ' || c == U'ヶ';
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_bang(char c) {
  return c == '!' || c == '?';
}

// A character that makes a number beside it part of something longer set
// sideways: a word or formula in half-width letters and digits or in the
// letters of Latin, Greek and Cyrillic (T1cosα1, v2), or a number written
// with separators (3,000 1.5 12:30 2/3).
bool joins_a_number(char32_t c) {
  if (c < 0x80) {
    return is_ascii_alnum(static_cast<char>(c)) || c == U'.' || c == U',' || c == U':' || c == U'/';
  }
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
         (c >= 0x400 && c <= 0x52F);
}

// Whether `text` holds more than `most` code points; reads no further than
// that many, so that asking of a stretch to the end of a long line costs no
// more than asking of a short one.
bool longer_than(std::string_view text, std::size_t most) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counted as utf8::length counts: every byte that continues no sequence.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count > most) {
      return true;
    }
  }
  return false;
}

// Where the brackets and bars of a text are, found in one pass when first
// asked: every later search for the next one is a lookup. A reader that
// searched the rest of the line for every bracket and bar would take time
// growing with the square of a long line's length.
class MarkPositions {
 public:
  explicit MarkPositions(std::string_view text) : text_(text) {}

  // Each is the position of the first such mark at or after `from`, as
  // std::string_view::find gives it (npos when there is none).
  std::size_t next_open(std::size_t from) { return next(index().opens, from); }
  std::size_t next_close(std::size_t from) { return next(index().closes, from); }
  std::size_t next_bar(std::size_t from) { return next(index().bars, from); }

 private:
  struct Index {
    std::vector<std::size_t> opens;
    std::vector<std::size_t> closes;
    std::vector<std::size_t> bars;  // | and ｜
  };

  const Index& index() {
    if (!index_) {
      index_.emplace();
      collect(OPEN, index_->opens);
      collect(CLOSE, index_->closes);
      collect(FULL_WIDTH_BAR, index_->bars);
      std::vector<std::size_t> ascii_bars;
      collect("|", ascii_bars);
      std::vector<std::size_t> bars;
      bars.reserve(index_->bars.size() + ascii_bars.size());
      std::merge(index_->bars.begin(), index_->bars.end(), ascii_bars.begin(), ascii_bars.end(),
                 std::back_inserter(bars));
      index_->bars = std::move(bars);
    }
    return *index_;
  }

  void collect(std::string_view mark, std::vector<std::size_t>& positions) const {
    for (std::size_t at = text_.find(mark); at != std::string_view::npos;
         at = text_.find(mark, at + 1)) {
      positions.push_back(at);
    }
  }

  static std::size_t next(const std::vector<std::size_t>& positions, std::size_t from) {
    const auto found = std::lower_bound(positions.begin(), positions.end(), from);
    return found == positions.end() ? std::string_view::npos : *found;
  }

  std::string_view text_;
  std::optional<Index> index_;
};

// A reading between `open_end` and the closing mark: the position of that
// mark, or npos when it is missing, empty, too long or holds another opening
// bracket.
std::size_t find_close(std::string_view text, MarkPositions& marks, std::size_t open_end) {
  const std::size_t found = marks.next_close(open_end);
  if (found == std::string_view::npos || found == open_end) {
    return std::string_view::npos;
  }
  if (marks.next_open(open_end) < found ||
      longer_than(text.substr(open_end, found - open_end), MAX_READING_CHARS)) {
    return std::string_view::npos;
  }
  return found;
}

// Why 《《 opened no emphasis.
enum class EmphasisFault : std::uint8_t { none, empty, unclosed, stray_open };

class NotationReader {
 public:
  NotationReader(std::string_view text, bool bold, int upright_digits, Spans* spans,
                 std::vector<std::string>* warnings, MarkPositions& marks)
      : text_(text),
        bold_(bold),
        upright_digits_(upright_digits),
        spans_(spans),
        warnings_(warnings),
        marks_(marks) {}

  std::size_t ruby_marks() const { return ruby_marks_; }
  std::size_t emphasis_marks() const { return emphasis_marks_; }

  void read() {
    while (at_ < text_.size()) {
      if (!(take_emphasis() || take_bar_ruby() || take_kanji_ruby() || take_upright())) {
        skip_one();
      }
    }
    flush_plain(text_.size());
  }

 private:
  bool at_mark(std::string_view mark) const { return text_.substr(at_).starts_with(mark); }

  bool take_emphasis() {
    if (!at_mark(EMPHASIS_OPEN)) {
      return false;
    }
    // The emphasised text is read for ruby by a reader of its own, so that
    // nothing it found is kept when the emphasis turns out to be no mark.
    Spans inner;
    NotationReader reader(text_, bold_, upright_digits_, spans_ != nullptr ? &inner : nullptr,
                          nullptr, marks_);
    const std::optional<std::size_t> close = reader.read_emphasised(at_ + EMPHASIS_OPEN.size());
    if (!close) {
      emphasis_fault_ = reader.emphasis_fault_;
      return false;
    }
    flush_plain(at_);
    ++emphasis_marks_;
    ruby_marks_ += reader.ruby_marks();
    if (spans_ != nullptr) {
      for (Span& span : inner) {
        span.emphasis = EmphasisMark::sesame;
        spans_->push_back(std::move(span));
      }
    }
    at_ = plain_start_ = *close + EMPHASIS_CLOSE.size();
    return true;
  }

  // Reads ruby from `start` to the first 》》 that no ruby holds: its position,
  // or nothing (and why in emphasis_fault_) when the emphasised text is empty,
  // unclosed, or holds an opening bracket that no ruby takes. Digits and !?
  // stay as written: the dots mark every character.
  std::optional<std::size_t> read_emphasised(std::size_t start) {
    at_ = plain_start_ = start;
    while (at_ < text_.size()) {
      if (at_mark(EMPHASIS_CLOSE)) {
        if (at_ == start) {
          emphasis_fault_ = EmphasisFault::empty;
          return std::nullopt;
        }
        flush_plain(at_);
        return at_;
      }
      if (take_bar_ruby() || take_kanji_ruby()) {
        continue;
      }
      if (at_mark(OPEN)) {
        emphasis_fault_ = EmphasisFault::stray_open;
        return std::nullopt;
      }
      skip_one();
    }
    emphasis_fault_ = EmphasisFault::unclosed;
    return std::nullopt;
  }

  std::size_t bar_length() const {
    if (text_[at_] == '|') {
      return 1;
    }
    return at_mark(FULL_WIDTH_BAR) ? FULL_WIDTH_BAR.size() : 0;
  }

  bool take_bar_ruby() {
    const std::size_t bar = bar_length();
    if (bar == 0) {
      return false;
    }
    const std::size_t base_start = at_ + bar;
    if (text_.substr(base_start).starts_with(OPEN)) {
      // "|《" writes the bracket itself; the bar only kept it from opening a ruby.
      flush_plain(at_);
      plain_start_ = base_start;
      at_ = base_start + OPEN.size();
      return true;
    }
    const std::size_t open = marks_.next_open(base_start);
    if (open == std::string_view::npos || text_.substr(open).starts_with(EMPHASIS_OPEN)) {
      return false;
    }
    // A bar or a closing bracket inside the base: neither can straddle the
    // opening bracket, so one that starts before it lies in the base.
    if (marks_.next_bar(base_start) < open || marks_.next_close(base_start) < open) {
      return false;
    }
    const std::string_view base = text_.substr(base_start, open - base_start);
    if (longer_than(base, MAX_BASE_CHARS)) {
      long_bar_base_open_ = open;
      return false;
    }
    const std::size_t reading_start = open + OPEN.size();
    const std::size_t close = find_close(text_, marks_, reading_start);
    if (close == std::string_view::npos) {
      return false;
    }
    emit(at_, ruby(base, text_.substr(reading_start, close - reading_start)));
    at_ = plain_start_ = close + CLOSE.size();
    return true;
  }

  // Where the run of kanji before `end` starts, stopping one character past
  // MAX_BASE_CHARS; `chars` is how many it holds.
  std::size_t kanji_run_start(std::size_t end, std::size_t& chars) const {
    std::size_t start = end;
    chars = 0;
    while (start > plain_start_ && chars <= MAX_BASE_CHARS) {
      std::size_t before = start;
      const char32_t c = utf8::previous(text_, before);
      if (!is_kanji(c)) {
        std::size_t further = before;
        if (!(is_small_ka(c) && chars > 0 && before > plain_start_ &&
              is_kanji(utf8::previous(text_, further)))) {
          break;
        }
      }
      start = before;
      ++chars;
    }
    return start;
  }

  bool take_kanji_ruby() {
    if (!at_mark(OPEN) || at_mark(EMPHASIS_OPEN)) {
      return false;
    }
    std::size_t chars = 0;
    const std::size_t base_start = kanji_run_start(at_, chars);
    if (chars == 0 || chars > MAX_BASE_CHARS) {
      return false;
    }
    const std::size_t reading_start = at_ + OPEN.size();
    const std::size_t close = find_close(text_, marks_, reading_start);
    if (close == std::string_view::npos) {
      return false;
    }
    emit(base_start, ruby(text_.substr(base_start, at_ - base_start),
                          text_.substr(reading_start, close - reading_start)));
    at_ = plain_start_ = close + CLOSE.size();
    return true;
  }

  // A number stands alone when nothing next to it makes it part of a longer
  // run set sideways.
  bool stands_alone(std::size_t start, std::size_t end) const {
    std::size_t before = start;
    if (start > 0 && joins_a_number(utf8::previous(text_, before))) {
      return false;
    }
    std::size_t after = end;
    return end == text_.size() || !joins_a_number(utf8::next(text_, after));
  }

  // A number of at most upright_digits_ digits standing alone, or two of "!?",
  // stand upright; anything else stays as it is.
  bool take_upright() {
    const char c = text_[at_];
    const bool digits = is_ascii_digit(c);
    if (!digits && !is_bang(c)) {
      return false;
    }
    std::size_t end = at_;
    while (end < text_.size() && (digits ? is_ascii_digit(text_[end]) : is_bang(text_[end]))) {
      ++end;
    }
    const std::size_t length = end - at_;
    const bool upright =
        digits ? length <= static_cast<std::size_t>(upright_digits_) && stands_alone(at_, end)
               : length == 2;
    if (upright) {
      Span upright = plain_span(std::string(text_.substr(at_, length)));
      upright.upright = true;
      emit(at_, std::move(upright));
      plain_start_ = end;
    }
    at_ = end;
    return true;
  }

  void skip_one() {
    if (is_ascii_alnum(text_[at_])) {
      // A whole run of letters and digits, so that its digits are never read
      // as a run of their own.
      while (at_ < text_.size() && is_ascii_alnum(text_[at_])) {
        ++at_;
      }
      return;
    }
    if (warnings_ != nullptr && at_mark(OPEN) && at_ >= reported_until_) {
      warn_left_as_text();
    }
    const std::size_t length = utf8::sequence_length(text_, at_);
    at_ += length == 0 ? 1 : length;
  }

  // The text around the bracket at at_, for the author to find it in the line.
  std::string excerpt() const {
    std::size_t start = at_;
    for (std::size_t n = 0; n < EXCERPT_BEFORE && start > 0; ++n) {
      utf8::previous(text_, start);
    }
    std::size_t end = at_;
    for (std::size_t n = 0; n < EXCERPT_AFTER && end < text_.size(); ++n) {
      utf8::next(text_, end);
    }
    return quoted_literal(std::string(start > 0 ? "…" : "") +
                          std::string(text_.substr(start, end - start)) +
                          (end < text_.size() ? "…" : ""));
  }

  // Why the bracket at at_ opened nothing, and what the author can do.
  std::string why_left_as_text() {
    if (at_mark(EMPHASIS_OPEN)) {
      // One warning for the pair: its second bracket opened nothing either.
      // take_emphasis has just tried this bracket and said why it failed.
      reported_until_ = at_ + EMPHASIS_OPEN.size();
      if (emphasis_fault_ == EmphasisFault::unclosed) {
        return "《《 が閉じていません。傍点なら 》》 で閉じるか、文字として書くなら ｜《｜《 "
               "と書いてください";
      }
      if (emphasis_fault_ == EmphasisFault::empty) {
        return "《《》》 の中が空です。傍点を付ける文字を書くか、《《》》 を消してください";
      }
      return "《《 と 》》 の間に読めない 《 があるので傍点にしていません。その 《 "
             "を直してください";
    }
    const std::size_t open_end = at_ + OPEN.size();
    const std::size_t close = marks_.next_close(open_end);
    if (close == std::string_view::npos || marks_.next_open(open_end) < close) {
      return "《 が閉じていません。》 で閉じるか、文字として書くなら ｜《 と書いてください";
    }
    if (close == open_end) {
      return "《》 の中が空です。ルビを書くか、文字として書くなら ｜《 と書いてください";
    }
    const std::string limit_reading = std::to_string(MAX_READING_CHARS);
    const std::string limit_base = std::to_string(MAX_BASE_CHARS);
    if (longer_than(text_.substr(open_end, close - open_end), MAX_READING_CHARS)) {
      return "ルビが " + limit_reading +
             " 字を超えるので文字のまま残しました。ルビを短くするか、文字として書くなら ｜《 "
             "と書いてください";
    }
    if (long_bar_base_open_ == at_) {
      return "｜ から 《 までが " + limit_base +
             " 字を超えるので文字のまま残しました。ルビを振る文字を " + limit_base +
             " 字以内にしてください";
    }
    std::size_t chars = 0;
    kanji_run_start(at_, chars);
    if (chars > MAX_BASE_CHARS) {
      return "《 の前の漢字が " + limit_base +
             " 字を超えるので文字のまま残しました。ルビを振る文字の前に ｜ を書いてください";
    }
    return "《 の前にルビを振る漢字がありません。ルビなら振る文字の前に ｜ "
           "を、文字として書くなら ｜《 と書いてください";
  }

  void warn_left_as_text() {
    std::string message = why_left_as_text();
    warnings_->push_back(message + ": " + excerpt());
  }

  void flush_plain(std::size_t end) {
    if (end > plain_start_ && spans_ != nullptr) {
      spans_->push_back(
          plain_span(std::string(text_.substr(plain_start_, end - plain_start_)), bold_));
    }
    plain_start_ = end;
  }

  static Span ruby(std::string_view base, std::string_view reading) {
    Span span = plain_span(std::string(base));
    span.kind = SpanKind::ruby;
    span.reading = std::string(reading);
    return span;
  }

  // Upright digits are not counted: they are no mark an author wrote.
  void emit(std::size_t mark_start, Span span) {
    flush_plain(mark_start);
    if (!span.upright) {
      ++ruby_marks_;
    }
    if (spans_ != nullptr) {
      span.bold = bold_;
      spans_->push_back(std::move(span));
    }
  }

  std::string_view text_;
  bool bold_;
  int upright_digits_;
  Spans* spans_;                        // null when only counting
  std::vector<std::string>* warnings_;  // null when nobody asks
  MarkPositions& marks_;                // of text_, shared with the readers of emphasis
  std::size_t at_ = 0;
  std::size_t plain_start_ = 0;
  std::size_t ruby_marks_ = 0;
  std::size_t emphasis_marks_ = 0;
  EmphasisFault emphasis_fault_ = EmphasisFault::none;  // of the last 《《 tried
  // Brackets before this one are already in a warning.
  std::size_t reported_until_ = 0;
  // The bracket of the last bar ruby refused for its long base.
  std::size_t long_bar_base_open_ = std::string_view::npos;
};

}  // namespace

void read_notation(std::string_view text, bool bold, int upright_digits, Spans& spans,
                   std::vector<std::string>* warnings) {
  MarkPositions marks(text);
  NotationReader(text, bold, upright_digits, &spans, warnings, marks).read();
}

std::size_t count_notation_marks(std::string_view text) {
  const MarksAsText marks = count_notation_mark_kinds(text);
  return marks.ruby + marks.emphasis;
}

MarksAsText count_notation_mark_kinds(std::string_view text) {
  MarksAsText marks;
  if (text.find(OPEN) == std::string_view::npos) {
    return marks;  // every mark holds the bracket; most lines hold none
  }
  // Upright digits are no marks: how many digits stand upright does not matter.
  MarkPositions positions(text);
  NotationReader reader(text, false, 0, nullptr, nullptr, positions);
  reader.read();
  marks.ruby = reader.ruby_marks();
  marks.emphasis = reader.emphasis_marks();
  return marks;
}

}  // namespace book_model
