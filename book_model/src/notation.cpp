#include "notation.hpp"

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
constexpr std::size_t MAX_UPRIGHT_DIGITS = 2;

bool is_kanji(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || c == U'々' ||
         c == U'〆' || c == U'〇' || c == U'ヶ';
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

// A reading or emphasised text between `open_end` and the closing mark: the
// position of that mark, or npos when it is missing, empty, too long or holds
// another opening bracket.
std::size_t find_close(std::string_view text, std::size_t open_end, std::string_view close,
                       std::size_t max_chars) {
  const std::size_t found = text.find(close, open_end);
  if (found == std::string_view::npos || found == open_end) {
    return std::string_view::npos;
  }
  const std::string_view inner = text.substr(open_end, found - open_end);
  if (inner.find(OPEN) != std::string_view::npos || utf8::length(inner) > max_chars) {
    return std::string_view::npos;
  }
  return found;
}

class NotationReader {
 public:
  NotationReader(std::string_view text, bool bold, Spans* spans)
      : text_(text), bold_(bold), spans_(spans) {}

  std::size_t marks() const { return marks_; }

  void read() {
    while (at_ < text_.size()) {
      if (!(take_emphasis() || take_bar_ruby() || take_kanji_ruby() || take_upright())) {
        skip_one();
      }
    }
    flush_plain(text_.size());
  }

 private:
  bool take_emphasis() {
    if (!text_.substr(at_).starts_with(EMPHASIS_OPEN)) {
      return false;
    }
    const std::size_t open_end = at_ + EMPHASIS_OPEN.size();
    const std::size_t close = text_.find(EMPHASIS_CLOSE, open_end);
    if (close == std::string_view::npos || close == open_end ||
        text_.substr(open_end, close - open_end).find(OPEN) != std::string_view::npos) {
      return false;
    }
    Span emphasised = plain_span(std::string(text_.substr(open_end, close - open_end)));
    emphasised.emphasis = EmphasisMark::sesame;
    emit(at_, std::move(emphasised));
    at_ = plain_start_ = close + EMPHASIS_CLOSE.size();
    return true;
  }

  std::size_t bar_length() const {
    if (text_[at_] == '|') {
      return 1;
    }
    return text_.substr(at_).starts_with(FULL_WIDTH_BAR) ? FULL_WIDTH_BAR.size() : 0;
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
    const std::size_t open = text_.find(OPEN, base_start);
    if (open == std::string_view::npos || text_.substr(open).starts_with(EMPHASIS_OPEN)) {
      return false;
    }
    const std::string_view base = text_.substr(base_start, open - base_start);
    if (base.find('|') != std::string_view::npos ||
        base.find(FULL_WIDTH_BAR) != std::string_view::npos ||
        base.find(CLOSE) != std::string_view::npos || utf8::length(base) > MAX_BASE_CHARS) {
      return false;
    }
    const std::size_t reading_start = open + OPEN.size();
    const std::size_t close = find_close(text_, reading_start, CLOSE, MAX_READING_CHARS);
    if (close == std::string_view::npos) {
      return false;
    }
    emit(at_, ruby(base, text_.substr(reading_start, close - reading_start)));
    at_ = plain_start_ = close + CLOSE.size();
    return true;
  }

  bool take_kanji_ruby() {
    if (!text_.substr(at_).starts_with(OPEN) || text_.substr(at_).starts_with(EMPHASIS_OPEN)) {
      return false;
    }
    std::size_t base_start = at_;
    std::size_t chars = 0;
    while (base_start > plain_start_) {
      std::size_t before = base_start;
      if (!is_kanji(utf8::previous(text_, before))) {
        break;
      }
      base_start = before;
      ++chars;
    }
    if (chars == 0 || chars > MAX_BASE_CHARS) {
      return false;
    }
    const std::size_t reading_start = at_ + OPEN.size();
    const std::size_t close = find_close(text_, reading_start, CLOSE, MAX_READING_CHARS);
    if (close == std::string_view::npos) {
      return false;
    }
    emit(base_start, ruby(text_.substr(base_start, at_ - base_start),
                          text_.substr(reading_start, close - reading_start)));
    at_ = plain_start_ = close + CLOSE.size();
    return true;
  }

  // Two digits or two of "!?" stand upright; longer runs, or digits touching
  // other half-width letters or digits, stay as they are.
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
    const bool upright = digits ? length <= MAX_UPRIGHT_DIGITS &&
                                      (at_ == 0 || !is_ascii_alnum(text_[at_ - 1])) &&
                                      (end == text_.size() || !is_ascii_alnum(text_[end]))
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
    const std::size_t length = utf8::sequence_length(text_, at_);
    at_ += length == 0 ? 1 : length;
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
      ++marks_;
    }
    if (spans_ != nullptr) {
      span.bold = bold_;
      spans_->push_back(std::move(span));
    }
  }

  std::string_view text_;
  bool bold_;
  Spans* spans_;  // null when only counting
  std::size_t at_ = 0;
  std::size_t plain_start_ = 0;
  std::size_t marks_ = 0;
};

}  // namespace

void read_notation(std::string_view text, bool bold, Spans& spans) {
  NotationReader(text, bold, &spans).read();
}

std::size_t count_notation_marks(std::string_view text) {
  if (text.find(OPEN) == std::string_view::npos) {
    return 0;  // every mark holds the bracket; most lines hold none
  }
  NotationReader reader(text, false, nullptr);
  reader.read();
  return reader.marks();
}

}  // namespace book_model
