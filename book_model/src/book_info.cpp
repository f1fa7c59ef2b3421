#include "book_model/book_info.hpp"

#include <chrono>
#include <cstddef>
#include <utility>

#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"

namespace book_model {

namespace {

using foundation::Failure;
namespace kind = foundation::kind;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// ISBN-13 weighs its digits 1, 3, 1, 3, … and makes their sum a multiple of 10.
bool has_valid_check_digit(std::string_view digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  }
  return sum % 10 == 0;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

void drop_if_empty(std::optional<std::string>& text) {
  if (text) {
    *text = trimmed(*text);
    if (text->empty()) {
      text.reset();
    }
  }
}

// The digits of an ISBN written with hyphens or spaces.
std::string isbn_digits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '-' && c != ' ') {
      digits.push_back(c);
    }
  }
  return digits;
}

int number_at(std::string_view text, std::size_t from, std::size_t length) {
  int value = 0;
  for (char c : text.substr(from, length)) {
    value = value * 10 + (c - '0');
  }
  return value;
}

Span upright_number(int number) {
  Span span = plain_span(std::to_string(number));
  span.upright = true;
  return span;
}

// 2026-12-16 as 2026年12月16日, each number upright in a vertical line as a
// printed colophon sets it.
Spans japanese_date(std::string_view date) {
  return {upright_number(number_at(date, 0, 4)), plain_span("年"),
          upright_number(number_at(date, 5, 2)), plain_span("月"),
          upright_number(number_at(date, 8, 2)), plain_span("日")};
}

Block colophon_line(Spans spans) {
  return make_block(BlockKind::colophon, std::move(spans));
}

Block colophon_line(const std::string& text) {
  return colophon_line(Spans{plain_span(text)});
}

}  // namespace

std::string checked_isbn(std::string_view text) {
  std::string digits;
  bool only_digits_and_separators = true;
  for (char c : text) {
    if (is_digit(c)) {
      digits.push_back(c);
    } else if (c != '-' && c != ' ') {
      only_digits_and_separators = false;
    }
  }
  if (!only_digits_and_separators || digits.size() != 13 ||
      !(digits.starts_with("978") || digits.starts_with("979"))) {
    throw Failure(kind::value,
                  "ISBN「" + std::string(text) +
                      "」は ISBN-13 ではありません。978 か 979 で始まる 13 桁の数字"
                      "（ハイフンは入れても入れなくても構いません）を入力してください。");
  }
  if (!has_valid_check_digit(digits)) {
    throw Failure(kind::value, "ISBN「" + std::string(text) +
                                   "」のチェックディジット（最後の桁）が合いません。"
                                   "書籍コードを確かめて入力し直してください。");
  }
  return digits;
}

std::string checked_date(std::string_view text) {
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' && is_digit(text[0]) &&
                      is_digit(text[1]) && is_digit(text[2]) && is_digit(text[3]) &&
                      is_digit(text[5]) && is_digit(text[6]) && is_digit(text[8]) &&
                      is_digit(text[9]);
  // Year 0000 is no year of the calendar an EPUB's date is read in, which
  // begins at year 1.
  const bool real_day = shaped && number_at(text, 0, 4) >= 1 &&
                        std::chrono::year_month_day{std::chrono::year{number_at(text, 0, 4)},
                                                    std::chrono::month(number_at(text, 5, 2)),
                                                    std::chrono::day(number_at(text, 8, 2))}
                            .ok();
  if (!real_day) {
    throw Failure(kind::value, "日付「" + std::string(text) +
                                   "」は正しくありません。年-月-日の形（例：2026-12-16）で、"
                                   "実在する日付を入力してください。");
  }
  return std::string(text);
}

BookInfo checked_book_info(BookInfo info) {
  for (std::optional<std::string>* text :
       {&info.publisher, &info.date, &info.isbn, &info.description, &info.series, &info.edition}) {
    drop_if_empty(*text);
  }
  // Named as the window's fields and the command line's options are.
  for (const auto& [text, field] :
       {std::pair{&info.publisher, "発行者（--publisher）"},
        std::pair{&info.date, "発行日（--date）"}, std::pair{&info.isbn, "ISBN（--isbn）"},
        std::pair{&info.description, "説明（--description）"},
        std::pair{&info.series, "シリーズ（--series）"},
        std::pair{&info.edition, "版（--edition）"}}) {
    if (*text) {
      check_writable_field(**text, field);
    }
  }
  if (info.isbn) {
    const std::string digits = checked_isbn(*info.isbn);
    // Information checked once more (by the command line, then by publishing)
    // keeps the author's form of the same ISBN.
    if (!info.isbn_as_given || isbn_digits(*info.isbn_as_given) != digits) {
      info.isbn_as_given = *info.isbn;
    }
    info.isbn = digits;
  } else {
    info.isbn_as_given.reset();
  }
  if (info.date) {
    info.date = checked_date(*info.date);
  }
  if (info.volume && *info.volume < 1) {
    throw Failure(kind::value, "巻数「" + std::to_string(*info.volume) +
                                   "」は正しくありません。1 以上の数を入力してください。");
  }
  if (info.volume && !info.series) {
    throw Failure(kind::value, "巻数はシリーズ名と一緒に指定してください。");
  }
  return info;
}

Picture load_cover(const std::filesystem::path& path) {
  Picture cover = load_picture(path, "表紙の画像");
  if (cover.header.format != PictureFormat::jpeg && cover.header.format != PictureFormat::png) {
    throw Failure(kind::document,
                  "表紙の画像は JPEG か PNG にしてください: " + foundation::display_path(path));
  }
  return cover;
}

std::optional<Warning> cover_advice(const Picture& cover) {
  const std::uint32_t width = cover.header.width;
  const std::uint32_t height = cover.header.height;
  if (height > width && height >= 1000) {
    return std::nullopt;
  }
  return Warning{0, "表紙「" + foundation::display_path(cover.path.filename()) + "」は " +
                        std::to_string(width) + "×" + std::to_string(height) +
                        " ピクセルです。ストアは長辺 1000 ピクセル以上の縦長の画像"
                        "（推奨 1600×2560）を求めています。"};
}

std::vector<Block> colophon_page(const Book& book) {
  std::vector<Block> lines;
  lines.push_back(colophon_line(book.title_spans));
  if (book.subtitle_spans) {
    lines.push_back(colophon_line(*book.subtitle_spans));
  }
  const BookInfo& info = book.info;
  if (info.series) {
    Spans series{plain_span("シリーズ　" + *info.series)};
    if (info.volume) {
      series.push_back(plain_span("　第"));
      series.push_back(upright_number(*info.volume));
      series.push_back(plain_span("巻"));
    }
    lines.push_back(colophon_line(std::move(series)));
  }
  if (info.date || info.edition) {
    Spans issued = info.date ? japanese_date(*info.date) : Spans{};
    const std::string edition =
        (info.date && info.edition ? "　" : "") + info.edition.value_or("") + "発行";
    issued.push_back(plain_span(edition));
    lines.push_back(colophon_line(std::move(issued)));
  }
  if (book.author_spans) {
    Spans author{plain_span("著者　")};
    author.insert(author.end(), book.author_spans->begin(), book.author_spans->end());
    lines.push_back(colophon_line(std::move(author)));
  }
  if (info.publisher) {
    lines.push_back(colophon_line("発行所　" + *info.publisher));
  }
  if (info.isbn) {
    lines.push_back(colophon_line("ISBN " + info.isbn_as_given.value_or(*info.isbn)));
  }
  return lines;
}

}  // namespace book_model
