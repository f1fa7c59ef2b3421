#include "book_model/book_info.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/failure.hpp"
#include "test_support.hpp"

namespace {

using book_model::BookInfo;
using foundation::Failure;

std::string failure_message(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), foundation::kind::value);
    return failure.message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST(BookInfo, IsbnIsThirteenDigitsWithItsCheckDigit) {
  EXPECT_EQ(book_model::checked_isbn("978-4-06-519981-7"), "9784065199817");
  EXPECT_EQ(book_model::checked_isbn("9784065199817"), "9784065199817");
  EXPECT_EQ(book_model::checked_isbn("979 10 90636 07 1"), "9791090636071");
  const struct {
    const char* isbn;
    const char* said;
  } refused[] = {
      {"9784065199818", "チェックディジット"},  // last digit off by one
      {"978406519981", "13 桁"},                // twelve digits
      {"4065199817", "13 桁"},                  // an ISBN-10
      {"9774065199817", "978 か 979"},
      {"978-4-06-51998X-7", "13 桁"},
      {"", "13 桁"},
  };
  for (const auto& row : refused) {
    EXPECT_NE(failure_message([&] { book_model::checked_isbn(row.isbn); }).find(row.said),
              std::string::npos)
        << row.isbn;
  }
}

TEST(BookInfo, DateIsARealDayWrittenYearMonthDay) {
  EXPECT_EQ(book_model::checked_date("2024-02-29"), "2024-02-29");
  EXPECT_EQ(book_model::checked_date("0001-01-01"), "0001-01-01");
  for (const char* date : {"2023-02-29", "2026-13-01", "2026-1-5", "2026/12/16", "20261216",
                           "2026-12-16 ", "令和8年", "0000-02-29", "0000-01-01"}) {
    EXPECT_NE(failure_message([&] { book_model::checked_date(date); }).find("2026-12-16"),
              std::string::npos)
        << date;
  }
}

TEST(BookInfo, CheckedInfoDropsEmptyTextsAndNeedsASeriesForAVolume) {
  BookInfo given;
  given.publisher = "  ";
  given.isbn = "978-4-06-519981-7";
  given.series = "猫の本";
  given.volume = 2;
  const BookInfo checked = book_model::checked_book_info(given);
  EXPECT_FALSE(checked.publisher);
  EXPECT_EQ(checked.isbn, "9784065199817");
  EXPECT_EQ(checked.isbn_as_given, "978-4-06-519981-7");
  EXPECT_EQ(checked.volume, 2);
  // Checked again (the command line, then publishing), the author's form stays;
  // another ISBN replaces it.
  EXPECT_EQ(book_model::checked_book_info(checked), checked);
  BookInfo changed = checked;
  changed.isbn = "979-10-90636-07-1";
  EXPECT_EQ(book_model::checked_book_info(changed).isbn_as_given, "979-10-90636-07-1");
  changed.isbn.reset();
  EXPECT_FALSE(book_model::checked_book_info(changed).isbn_as_given);

  BookInfo lone_volume;
  lone_volume.volume = 2;
  EXPECT_NE(failure_message([&] { book_model::checked_book_info(lone_volume); }).find("シリーズ"),
            std::string::npos);
  BookInfo volume_zero;
  volume_zero.series = "猫の本";
  volume_zero.volume = 0;
  EXPECT_NE(failure_message([&] { book_model::checked_book_info(volume_zero); }).find("1 以上"),
            std::string::npos);
}

// Each field is named as the window and the command line name it.
TEST(BookInfo, AControlCharacterIsNamedByItsField) {
  const struct {
    std::optional<std::string> BookInfo::*field;
    const char* named;
  } cases[] = {
      {&BookInfo::publisher, "発行者（--publisher）"},
      {&BookInfo::date, "発行日（--date）"},
      {&BookInfo::isbn, "ISBN（--isbn）"},
      {&BookInfo::description, "説明（--description）"},
      {&BookInfo::series, "シリーズ（--series）"},
      {&BookInfo::edition, "版（--edition）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    BookInfo given;
    given.*c.field = "港\x07書房";
    EXPECT_EQ(failure_message([&] { book_model::checked_book_info(given); }),
              std::string(c.named) +
                  "に、本に書けない文字（制御文字 U+0007）があります。その文字を消してください。");
  }
}

TEST(BookInfo, ColophonNamesWhatIsGivenInOrder) {
  book_model::Book book;
  book.title_spans = {book_model::plain_span("吾輩は猫である")};
  book.author = "夏目漱石";
  book.author_spans = {{book_model::plain_span("夏目漱石")}};
  book.info.date = "2026-12-01";
  book.info.edition = "初版";
  book.info.publisher = "猫書房";
  book.info.isbn = "9784065199817";
  std::vector<std::string> lines;
  for (const book_model::Block& block : book_model::colophon_page(book)) {
    EXPECT_EQ(block.kind, book_model::BlockKind::colophon);
    lines.push_back(book_model::plain_text(block.spans));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"吾輩は猫である", "2026年12月1日　初版発行", "著者　夏目漱石",
                                      "発行所　猫書房", "ISBN 9784065199817"}));

  book.info = {};
  book.author_spans.reset();
  EXPECT_EQ(book_model::colophon_page(book).size(), 1u);
}

// The series and volume after the title; the ISBN as the author wrote it; the
// numbers of the date and the volume upright, the rest not.
TEST(BookInfo, ColophonShowsTheSeriesAndTheIsbnAsWrittenWithUprightNumbers) {
  book_model::Book book;
  book.title_spans = {book_model::plain_span("港の本")};
  BookInfo given;
  given.series = "港町シリーズ";
  given.volume = 12;
  given.date = "2026-02-03";
  given.isbn = "978-4-06-519981-7";
  book.info = book_model::checked_book_info(given);
  const std::vector<book_model::Block> page = book_model::colophon_page(book);
  std::vector<std::string> lines;
  std::vector<std::string> upright;
  for (const book_model::Block& block : page) {
    lines.push_back(book_model::plain_text(block.spans));
    for (const book_model::Span& span : block.spans) {
      if (span.upright) {
        upright.push_back(span.text);
      }
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"港の本", "シリーズ　港町シリーズ　第12巻",
                                             "2026年2月3日発行", "ISBN 978-4-06-519981-7"}));
  EXPECT_EQ(upright, (std::vector<std::string>{"12", "2026", "2", "3"}));

  book.info.volume.reset();
  EXPECT_EQ(book_model::plain_text(book_model::colophon_page(book)[1].spans),
            "シリーズ　港町シリーズ");
}

TEST(BookInfo, CoverIsJpegOrPngAndAdvisedWhenSmallOrLandscape) {
  test_support::TempDir dir;
  const auto write = [&](const char* name, const std::string& bytes) {
    const auto path = dir.path() / name;
    test_support::write_bytes(path, bytes);
    return path;
  };
  const book_model::Picture good =
      book_model::load_cover(write("good.png", test_support::png_bytes(600, 960)));
  EXPECT_TRUE(book_model::cover_advice(good)) << "960 px on the long side";
  const struct {
    unsigned width, height;
    bool advised;
  } sizes[] = {{1600, 2560, false}, {1000, 1001, false}, {999, 1600, false},
               {1600, 1600, true},  {2560, 1600, true},  {600, 900, true}};
  for (const auto& size : sizes) {
    book_model::Picture picture = good;
    picture.header.width = size.width;
    picture.header.height = size.height;
    EXPECT_EQ(book_model::cover_advice(picture).has_value(), size.advised)
        << size.width << "x" << size.height;
  }
  EXPECT_EQ(book_model::load_cover(write("c.jpg", test_support::jpeg_bytes(16, 24))).header.format,
            book_model::PictureFormat::jpeg);
  try {
    book_model::load_cover(write("c.gif", test_support::gif_bytes(16, 16)));
    ADD_FAILURE() << "a GIF cover was taken";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.message().find("JPEG か PNG"), std::string::npos) << failure.message();
  }
}

}  // namespace
