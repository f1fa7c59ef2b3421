// Pictures: their headers read from hand-made bytes, the picture line, and the
// pictures of a book read and checked with it.

#include "book_model/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace book_model;
using foundation::Failure;

namespace {

// A path as the UTF-8 a manuscript holds, on every platform.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string big_endian(unsigned long value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
  return out;
}

std::string png(unsigned long width, unsigned long height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13, 4) + "IHDR" + big_endian(width, 4) +
         big_endian(height, 4) + std::string("\x08\x06\x00\x00\x00", 5) + "CRC!";
}

std::string segment(unsigned marker, const std::string& data) {
  return std::string("\xFF", 1) + static_cast<char>(marker) + big_endian(data.size() + 2, 2) + data;
}

// Start, a JFIF APP0, an APP1 of `app1_size` bytes, a quantisation table,
// then the frame header `sof` with its size.
std::string jpeg(unsigned sof, unsigned width, unsigned height, std::size_t app1_size = 100) {
  return std::string("\xFF\xD8", 2) +
         segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)) +
         segment(0xE1, std::string(app1_size, 'e')) + segment(0xDB, std::string(65, '\x01')) +
         segment(sof, std::string("\x08", 1) + big_endian(height, 2) + big_endian(width, 2) +
                          std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10)) +
         segment(0xDA, std::string(12, '\0')) + std::string("\xFF\xD9", 2);
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  PictureHeader expected;
};

TEST(PictureHeader, FormatAndSizeFromTheFirstBytes) {
  const std::string padded_markers = std::string("\xFF\xD8\xFF\xFF\xFF", 5) +
                                     segment(0xE0, "JFIF").substr(1) + std::string("\xFF\xD0", 2) +
                                     jpeg(0xC0, 8, 9).substr(2);
  const HeaderCase cases[] = {
      {"png", png(640, 480), {PictureFormat::png, 640, 480}},
      {"png at the limit", png(10000, 1), {PictureFormat::png, 10000, 1}},
      {"jpeg baseline after APP0 and APP1",
       jpeg(0xC0, 1200, 800),
       {PictureFormat::jpeg, 1200, 800}},
      {"jpeg extended", jpeg(0xC1, 3, 4), {PictureFormat::jpeg, 3, 4}},
      {"jpeg progressive after a 60 KiB APP1",
       jpeg(0xC2, 500, 10000, 60000),
       {PictureFormat::jpeg, 500, 10000}},
      {"jpeg with fill bytes and a restart marker", padded_markers, {PictureFormat::jpeg, 8, 9}},
      {"jpeg made for the tests", test_support::jpeg_bytes(33, 17), {PictureFormat::jpeg, 33, 17}},
      {"gif87a", std::string("GIF87a\x20\x03\x58\x02\0\0\0", 13), {PictureFormat::gif, 800, 600}},
      {"gif89a", std::string("GIF89a\x01\0\x02\0\0\0\0", 13), {PictureFormat::gif, 1, 2}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_picture_header(c.bytes), c.expected);
  }
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* message;
};

TEST(PictureHeader, BadHeadersAreRefusedWithTheirReason) {
  const std::string truncated = "画像のヘッダーが途中で切れています";
  const std::string whole_jpeg = jpeg(0xC0, 100, 100);
  const std::string sof_at = std::string("\xFF\xC0", 2);
  const BadCase cases[] = {
      {"empty", "", "PNG・JPEG・GIF のどの画像でもありません"},
      {"text named .png", "# not a picture", "PNG・JPEG・GIF のどの画像でもありません"},
      {"bmp", "BM\x36\0\0\0", "PNG・JPEG・GIF のどの画像でもありません"},
      {"png signature only", png(1, 1).substr(0, 8), truncated.c_str()},
      {"png cut in IHDR", png(640, 480).substr(0, 20), truncated.c_str()},
      {"png without IHDR first",
       std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13, 4) + "IDAT" + std::string(17, '\0'),
       "PNG の最初のチャンクが IHDR ではありません"},
      {"png 10001 wide", png(10001, 10),
       "画像の画素数が多すぎます（10001×10、一辺 10000 画素まで）"},
      {"png 0 high", png(10, 0), "画像の幅か高さが 0 です"},
      {"png wider than 32 bits signed", png(0xFFFFFFFF, 1), "画像の画素数が多すぎます"},
      {"jpeg start only", std::string("\xFF\xD8", 2), truncated.c_str()},
      {"jpeg cut inside APP1", whole_jpeg.substr(0, 40), truncated.c_str()},
      {"jpeg cut inside the frame header", whole_jpeg.substr(0, whole_jpeg.find(sof_at) + 7),
       truncated.c_str()},
      {"jpeg 10001 high", jpeg(0xC2, 20, 10001), "画像の画素数が多すぎます（20×10001"},
      {"jpeg lossless", jpeg(0xC3, 20, 20), "対応していない JPEG の符号化です（SOF3）"},
      {"jpeg arithmetic", jpeg(0xC9, 20, 20), "対応していない JPEG の符号化です（SOF9）"},
      {"jpeg scan before any frame", std::string("\xFF\xD8", 2) + segment(0xDA, "xx"),
       "JPEG に大きさ（SOF）が見つかりません"},
      {"jpeg end before any frame", std::string("\xFF\xD8\xFF\xD9", 4),
       "JPEG に大きさ（SOF）が見つかりません"},
      {"jpeg segment length 1", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6),
       "JPEG のセグメントの長さが正しくありません"},
      {"jpeg segment length past the end",
       std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + std::string(100, 'x'), truncated.c_str()},
      {"jpeg garbage between segments", std::string("\xFF\xD8", 2) + "abc",
       "JPEG のセグメントが正しくありません（2 バイト目）"},
      {"jpeg frame header too short", std::string("\xFF\xD8", 2) + segment(0xC0, "\x08\x00\x10"),
       "JPEG のフレームヘッダーが短すぎます"},
      {"jpeg 0 wide", jpeg(0xC0, 0, 10), "画像の幅か高さが 0 です"},
      {"gif cut in its size", "GIF89a\x01", truncated.c_str()},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_picture_header(c.bytes);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), foundation::kind::document);
      EXPECT_NE(failure.message().find(c.message), std::string::npos) << failure.message();
    }
  }
}

TEST(PictureMark, OnlyALineThatIsOnePictureIsOne) {
  struct Case {
    std::string_view line;
    std::optional<std::pair<std::string_view, std::string_view>> expected;
  };
  const Case cases[] = {
      {"![挿絵](a.png)", {{"挿絵", "a.png"}}},
      {"![](a.png)", {{"", "a.png"}}},
      {"![ 説明 ]( 絵 1.png )", {{"説明", "絵 1.png"}}},
      {"![a < b & c](/abs/x.jpeg)", {{"a < b & c", "/abs/x.jpeg"}}},
      {"![x](pic (1).png)", {{"x", "pic (1).png"}}},
      {"![x]()", {{"x", ""}}},
      {"![a](x.png) and (y)", std::nullopt},
      {"![a](x.png) ![b](y.png)", std::nullopt},
      {"![a](x.png) text", std::nullopt},
      {"text ![a](x.png)", std::nullopt},
      {"![a]", std::nullopt},
      {"![a] (x.png)", std::nullopt},
      {"[a](x.png)", std::nullopt},
      {"！[a](x.png)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<PictureMark> mark = picture_mark(c.line);
    ASSERT_EQ(mark.has_value(), c.expected.has_value());
    if (mark) {
      EXPECT_EQ(mark->description, c.expected->first);
      EXPECT_EQ(mark->path, c.expected->second);
    }
  }
}

class BookPictures : public testing::Test {
 protected:
  test_support::TempDir temp;

  Book read(std::string_view manuscript, bool images = true) {
    ReadOptions options;
    options.images = images;
    options.manuscript_folder = temp.path();
    return read_book(manuscript, options);
  }
};

TEST_F(BookPictures, PictureLinesBecomeImageBlocksAndEachPictureIsReadOnce) {
  test_support::write_bytes(temp / "a.png", test_support::png_bytes(4, 3));
  test_support::write_bytes(temp / "same as a.png", test_support::png_bytes(4, 3));
  test_support::write_bytes(temp / "b.jpg", test_support::jpeg_bytes(5, 6));
  const Book book = read(
      "# 題\n"
      "![一枚目](a.png)\n"
      "　![二枚目](b.jpg)　\n"
      "![同じ絵](" +
      utf8(temp / "a.png") +
      ")\n"
      "![同じ中身](same as a.png)\n"
      "本文 ![a.png](a.png)\n");
  std::vector<std::pair<std::string, std::size_t>> images;
  for (const Block& block : book.blocks) {
    if (block.kind == BlockKind::image) {
      ASSERT_EQ(block.spans.size(), 1u);
      images.emplace_back(block.spans.front().text, block.picture);
    }
  }
  EXPECT_EQ(images, (std::vector<std::pair<std::string, std::size_t>>{
                        {"一枚目", 0}, {"二枚目", 1}, {"同じ絵", 0}, {"同じ中身", 0}}));
  ASSERT_EQ(book.pictures.size(), 2u);
  EXPECT_EQ(book.pictures[0].header, (PictureHeader{PictureFormat::png, 4, 3}));
  EXPECT_EQ(book.pictures[0].bytes, test_support::png_bytes(4, 3));
  EXPECT_EQ(book.pictures[1].header, (PictureHeader{PictureFormat::jpeg, 5, 6}));
  EXPECT_EQ(book.blocks.back().kind, BlockKind::body);
  EXPECT_EQ(book.blocks.back().spans.front().text, "本文 ![a.png](a.png)");
}

TEST_F(BookPictures, WithTheSwitchOffAPictureLineIsTextAndNoFileIsRead) {
  const Book book = read("# 題\n![絵](missing.png)\n", false);
  EXPECT_TRUE(book.pictures.empty());
  EXPECT_EQ(book.blocks.back().kind, BlockKind::body);
  EXPECT_EQ(book.blocks.back().spans.front().text, "![絵](missing.png)");
}

// A screen reader says of a picture what its description says: one placed
// without is named by its line, and placed all the same.
TEST_F(BookPictures, APictureWithoutADescriptionIsWarnedAboutByItsLine) {
  test_support::write_bytes(temp / "a.png", test_support::png_bytes(4, 3));
  const Book book = read("# 題\n\n![](a.png)\n![絵](a.png)\n![　](a.png)\n");
  const std::string advice =
      "」に説明がありません。画面読み上げのため ![説明](a.png) のように説明を書いてください";
  EXPECT_EQ(book.warnings,
            (std::vector<Warning>{{3, "挿絵「a.png" + advice}, {5, "挿絵「a.png" + advice}}));
  EXPECT_EQ(std::count_if(book.blocks.begin(), book.blocks.end(),
                          [](const Block& block) { return block.kind == BlockKind::image; }),
            3);

  // A builder given no warning list places the picture without a word.
  std::vector<Block> blocks;
  std::vector<Picture> pictures;
  ReadOptions options;
  options.images = true;
  options.manuscript_folder = temp.path();
  BlockBuilder builder(blocks, options, nullptr, &pictures);
  const std::string_view line = "![](a.png)";
  builder.add_body_lines({&line, 1}, 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.front().kind, BlockKind::image);
}

TEST_F(BookPictures, BadPicturesFailTheReadingWithTheirPath) {
  std::filesystem::create_directory(temp / "folder.png");
  test_support::write_bytes(temp / "text.png", "not a picture");
  const struct {
    const char* line;
    std::string_view kind;
    const char* message;
  } cases[] = {
      {"![x](missing.png)", foundation::kind::file_system, "挿絵が見つかりません: "},
      {"![x](folder.png)", foundation::kind::file_system, "挿絵のパスがフォルダーを指しています: "},
      {"![x](text.png)", foundation::kind::document,
       "挿絵を読めません（PNG・JPEG・GIF のどの画像でもありません）: "},
      {"![x]()", foundation::kind::runtime, "挿絵のパスが空です: '![x]()'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      read("# 題\n" + std::string(c.line) + "\n");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind);
      EXPECT_TRUE(failure.message().starts_with(c.message)) << failure.message();
    }
  }
}

}  // namespace
