// A failure's message in an author's words. The message itself stays as the
// converter raised it (programs, tests and the trace read it); this is what
// the window shows instead: quoted lines without escapes, the style a template
// lacks named by its use, no English text of a library.

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/system_message.hpp"
#include "foundation/utf8.hpp"
#include "publishing/failure_advice.hpp"

namespace publishing {

namespace utf8 = foundation::utf8;

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// What stands in a quoted line for a character nobody sees.
std::string invisible_name(char32_t c) {
  switch (c) {
    case U'\u3000':
      return "全角空白";
    case U' ':
      return "半角空白";
    case U'\t':
      return "タブ";
    case U'\n':
    case U'\r':
      return "改行";
    case U'\uFEFF':
      return "BOM（バイト順マーク）";
    case U'\u00A0':
      return "改行しない空白";
    case U'\u200B':
      return "幅のない空白";
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    return "制御文字 " + code_point_name(c);
  }
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F) {
    return "特殊な空白 " + code_point_name(c);
  }
  return "見えない文字 " + code_point_name(c);
}

std::optional<char32_t> hex_value(std::string_view digits) {
  char32_t value = 0;
  for (const char digit : digits) {
    value <<= 4;
    if (digit >= '0' && digit <= '9') {
      value |= static_cast<char32_t>(digit - '0');
    } else if (digit >= 'a' && digit <= 'f') {
      value |= static_cast<char32_t>(digit - 'a' + 10);
    } else if (digit >= 'A' && digit <= 'F') {
      value |= static_cast<char32_t>(digit - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// The characters of a quoted literal (see book_model::quoted_literal), each
// with whether it was escaped; nothing when `literal` is no such literal.
struct LineCharacter {
  char32_t c;
  bool escaped;
};

std::optional<std::vector<LineCharacter>> unquoted(std::string_view literal) {
  if (literal.size() < 2 || (literal.front() != '\'' && literal.front() != '"') ||
      literal.back() != literal.front()) {
    return std::nullopt;
  }
  const char quote = literal.front();
  const std::string_view inside = literal.substr(1, literal.size() - 2);
  std::vector<LineCharacter> line;
  for (std::size_t at = 0; at < inside.size();) {
    if (inside[at] == quote) {
      return std::nullopt;
    }
    if (inside[at] != '\\') {
      if (utf8::sequence_length(inside, at) == 0) {
        return std::nullopt;
      }
      line.push_back({utf8::next(inside, at), false});
      continue;
    }
    if (at + 1 >= inside.size()) {
      return std::nullopt;
    }
    const char escape = inside[at + 1];
    at += 2;
    std::size_t digits = 0;
    switch (escape) {
      case '\\':
      case '\'':
        line.push_back({static_cast<char32_t>(escape), false});
        continue;
      case 't':
        line.push_back({U'\t', true});
        continue;
      case 'n':
        line.push_back({U'\n', true});
        continue;
      case 'r':
        line.push_back({U'\r', true});
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    const std::optional<char32_t> c =
        at + digits <= inside.size() ? hex_value(inside.substr(at, digits)) : std::nullopt;
    if (!c) {
      return std::nullopt;
    }
    at += digits;
    line.push_back({*c, true});
  }
  return line;
}

// The line in corner brackets, every invisible character named in 〔〕: the
// escaped ones and the blanks at either end.
std::string in_corner_brackets(const std::vector<LineCharacter>& line) {
  std::size_t first_seen = 0;
  while (first_seen < line.size() && line[first_seen].c == U' ') {
    ++first_seen;
  }
  std::size_t last_seen = line.size();
  while (last_seen > first_seen && line[last_seen - 1].c == U' ') {
    --last_seen;
  }
  std::string out = "「";
  for (std::size_t i = 0; i < line.size(); ++i) {
    const LineCharacter& each = line[i];
    if (each.escaped || (each.c == U' ' && (i < first_seen || i >= last_seen))) {
      out += "〔" + invisible_name(each.c) + "〕";
    } else {
      utf8::append(out, each.c);
    }
  }
  return out + "」";
}

// A message that ends in a quoted line, ": '…'", with the line in corner
// brackets; the quoted end of the text said as such.
std::string without_quoted_line(std::string message) {
  constexpr std::string_view END_OF_TEXT = ": '(EOF)'";
  if (message.ends_with(END_OF_TEXT)) {
    message.resize(message.size() - END_OF_TEXT.size());
    return message + "（原稿の終わりまで何もありません）";
  }
  for (const std::string_view quote : {": '", ": \""}) {
    for (std::size_t at = message.find(quote); at != std::string::npos;
         at = message.find(quote, at + 1)) {
      const std::size_t literal_at = at + 2;
      if (const auto line = unquoted(std::string_view(message).substr(literal_at))) {
        return message.substr(0, literal_at) + in_corner_brackets(*line);
      }
    }
  }
  return message;
}

// The template's paragraph styles by what they are for.
struct StyleUse {
  std::string_view name;
  std::string_view use;
};

constexpr StyleUse STYLE_USES[] = {
    {"Velnor Title", "題名"},
    {"Velnor Subtitle", "副題"},
    {"Velnor Author", "著者名"},
    {"非表示見出し４", "読み方の案内と目次の見出し"},
    {"Normal", "標準"},
    {"Velnor Chapter", "章の見出し"},
    {"Velnor Section", "節の見出し"},
    {"Velnor Sub", "小見出し"},
    {"Velnor Body", "本文"},
    {"Velnor Caption", "挿絵の説明"},
    {"Velnor Colophon", "奥付"},
};

// "テンプレートに奥付の段落スタイル（スタイル名「Velnor Colophon」）がありません":
// the use first; the name is what the author gives the style in Word to mend
// the template.
std::string with_style_use(const std::string& message) {
  constexpr std::string_view MISSING_STYLE = "テンプレートに段落スタイルがありません: ";
  if (!message.starts_with(MISSING_STYLE)) {
    return message;
  }
  const std::string_view name = std::string_view(message).substr(MISSING_STYLE.size());
  for (const StyleUse& style : STYLE_USES) {
    if (name == style.name) {
      return "テンプレートに" + std::string(style.use) + "の段落スタイル（スタイル名「" +
             std::string(name) + "」）がありません";
    }
  }
  return "テンプレートに段落スタイル「" + std::string(name) + "」がありません";
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for a text in English: two words of Latin letters in a row.
bool reads_as_english(std::string_view text) {
  std::size_t words = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && (is_ascii_letter(text[end]) || text[end] == '\'')) {
      ++end;
    }
    if (end - at >= 2) {
      if (++words == 2) {
        return true;
      }
    } else if (end == at && text[at] != ' ' && text[at] != ',') {
      words = 0;
    }
    at = end == at ? at + 1 : end;
  }
  return false;
}

// Library texts in English, found by where our messages put them, replaced
// by what they mean to the author.
std::string without_english(std::string message) {
  // libxml2's reason after the line: "XML として読めません: part（行 3: Opening and …）".
  constexpr std::string_view XML_LINE = "（行 ";
  if (message.starts_with("XML として読めません: ")) {
    const std::size_t at = message.find(XML_LINE);
    if (at != std::string::npos && message.ends_with("）")) {
      const std::size_t number_at = at + XML_LINE.size();
      const std::size_t colon = message.find(':', number_at);
      if (colon != std::string::npos &&
          reads_as_english(std::string_view(message).substr(colon + 1))) {
        message = message.substr(0, at) + "（" + message.substr(number_at, colon - number_at) +
                  " 行目の書き方が正しくありません）";
      }
    }
  }
  // A picture decoder's reason: "（libpng: IDAT: CRC error）".
  for (const std::string_view decoder :
       {"（libpng: ", "（libjpeg: ", "（giflib: ", "（Windows Imaging Component: "}) {
    for (std::size_t at = message.find(decoder); at != std::string::npos;
         at = message.find(decoder)) {
      const std::size_t end = message.find("）", at);
      if (end == std::string::npos) {
        break;
      }
      message.erase(at, end + std::string_view("）").size() - at);
    }
  }
  // The system's text behind a reason foundation has no words for:
  // "エラー番号 71: Protocol error".
  constexpr std::string_view ERROR_NUMBER = "エラー番号 ";
  for (std::size_t at = message.find(ERROR_NUMBER); at != std::string::npos;
       at = message.find(ERROR_NUMBER, at + 1)) {
    std::size_t end = at + ERROR_NUMBER.size();
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') {
      ++end;
    }
    if (std::string_view(message).substr(end).starts_with(": ")) {
      std::size_t text_end = message.find("）", end);
      if (text_end == std::string::npos) {
        text_end = message.size();
      }
      if (reads_as_english(std::string_view(message).substr(end + 2, text_end - end - 2))) {
        message.erase(end, text_end - end);
      }
    }
  }
  return message;
}

// Names of the document's inner parts that say nothing to an author.
std::string without_markup_names(std::string message) {
  replace_all(message, " sectPr（ページ設定）", "ページ設定");
  replace_all(message, "sectPr（ページ設定）", "ページ設定");
  replace_all(message, "スタイル定義（word/styles.xml）", "スタイルの定義");
  return message;
}

std::string author_text(const foundation::Failure& failure) {
  return without_markup_names(
      without_english(with_style_use(without_quoted_line(failure.message()))));
}

std::string author_text(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const foundation::Failure*>(&error)) {
    return author_text(*failure);
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return "メモリーが足りません";
  }
  if (const auto* file_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    std::string text = "ファイルを扱えません";
    if (!file_error->path1().empty()) {
      text += ": " + foundation::display_path(file_error->path1());
    }
    return text + "（" + foundation::system_message(file_error->code()) + "）";
  }
  const std::string what = error.what();
  if (what.empty() || reads_as_english(what)) {
    return "思いがけないエラーで変換できませんでした";
  }
  return what;
}

}  // namespace

std::string author_message(const std::exception& failure) {
  try {
    return author_text(failure);
  } catch (...) {
    // Out of memory while rewording: the message as it is, if even that can
    // be copied.
    try {
      if (const auto* known = dynamic_cast<const foundation::Failure*>(&failure)) {
        return known->message();
      }
      return failure.what();
    } catch (...) {
      return {};
    }
  }
}

}  // namespace publishing
