// Pictures: their headers read from hand-made bytes, their data decoded in
// full (corrupt and cut pictures refused by name), the picture line, and the
// pictures of a book read and checked with it.

#include "book_model/picture.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include <algorithm>

#include "book_model/book.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "test_support.hpp"

using namespace book_model;
using foundation::Failure;

namespace {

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
      {"gif made for the tests", test_support::gif_bytes(7, 5), {PictureFormat::gif, 7, 5}},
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
       "JPEG のセグメントが正しくありません（3 バイト目）"},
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

// --- Pictures decoded in full -------------------------------------------------

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  return big_endian(data.size(), 4) + typed +
         big_endian(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                          static_cast<uInt>(typed.size())),
                    4);
}

// Where the data of the PNG's first chunk of `type` starts, and its length.
std::pair<std::size_t, std::size_t> chunk_data(const std::string& png, const std::string& type) {
  const std::size_t at = png.find(type);
  std::size_t length = 0;
  for (std::size_t i = at - 4; i < at; ++i) {
    length = length << 8 | static_cast<unsigned char>(png[i]);
  }
  return {at + 4, length};
}

// `png` with the data of its chunk `type` replaced, and the chunk's CRC made right.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data) {
  const std::size_t at = png.find(type) - 4;
  const auto [start, length] = chunk_data(png, type);
  return png.substr(0, at) + png_chunk(type, data) + png.substr(start + length + 4);
}

struct Scan {
  unsigned start, end, high, low;  // spectral selection and successive approximation
};

// A progressive JPEG of grey pixels: every scan codes each 8 × 8 block with one
// bit, a Huffman code of one bit (DC difference 0, end of band) or a refinement
// bit of 0.
std::string progressive_jpeg(unsigned width, unsigned height, const std::vector<Scan>& scans) {
  const std::string one_code = std::string("\x01", 1) + std::string(15, '\0') + '\0';
  std::string jpeg = std::string("\xFF\xD8", 2) +
                     segment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
                     segment(0xC2, std::string("\x08", 1) + big_endian(height, 2) +
                                       big_endian(width, 2) + std::string("\x01\x01\x11\x00", 4)) +
                     segment(0xC4, std::string("\x00", 1) + one_code) +
                     segment(0xC4, std::string("\x10", 1) + one_code);
  const std::size_t blocks = std::size_t{(width + 7) / 8} * ((height + 7) / 8);
  for (const Scan& scan : scans) {
    jpeg += segment(0xDA, std::string("\x01\x01\x00", 3) + static_cast<char>(scan.start) +
                              static_cast<char>(scan.end) +
                              static_cast<char>(scan.high << 4 | scan.low));
    jpeg += std::string(blocks / 8, '\0');
    if (blocks % 8 != 0) {
      jpeg += static_cast<char>(0xFF >> (blocks % 8));  // padded with one bits
    }
  }
  return jpeg + std::string("\xFF\xD9", 2);
}

// DC, then each AC coefficient alone at half precision, then `refined` of them
// at full precision: 64 + `refined` scans.
std::vector<Scan> many_scans(unsigned refined) {
  std::vector<Scan> scans{{0, 0, 0, 0}};
  for (unsigned k = 1; k <= 63; ++k) {
    scans.push_back({k, k, 0, 1});
  }
  for (unsigned k = 1; k <= refined; ++k) {
    scans.push_back({k, k, 1, 0});
  }
  return scans;
}

// Where the JPEG's first scan's entropy-coded data starts.
std::size_t scan_data(const std::string& jpeg) {
  const std::size_t sos = jpeg.find("\xFF\xDA");
  return sos + 2 + static_cast<unsigned char>(jpeg[sos + 2]) * 256 +
         static_cast<unsigned char>(jpeg[sos + 3]);
}

// A GIF's screen and colour table (the frame follows them in gif_bytes).
constexpr std::size_t GIF_FRAME = 13 + 12;

struct DecodedCase {
  const char* name;
  std::string bytes;
  PictureHeader expected;
};

TEST(PictureDecoding, WholePicturesOfEveryCodingAreTaken) {
  const std::string gif = test_support::gif_bytes(6, 4);
  const std::string two_frames = gif.substr(0, gif.size() - 1) + gif.substr(GIF_FRAME);
  const std::string jpeg = test_support::jpeg_bytes(20, 12);
  const DecodedCase cases[] = {
      {"png", test_support::png_bytes(40, 30), {PictureFormat::png, 40, 30}},
      {"png interlaced", test_support::png_bytes(13, 11, true), {PictureFormat::png, 13, 11}},
      {"png interlaced with empty passes",
       test_support::png_bytes(3, 2, true),
       {PictureFormat::png, 3, 2}},
      {"jpeg baseline", test_support::jpeg_bytes(33, 17), {PictureFormat::jpeg, 33, 17}},
      {"jpeg with bytes after its end", jpeg + "trailing", {PictureFormat::jpeg, 20, 12}},
      {"jpeg progressive",
       progressive_jpeg(40, 24, {{0, 0, 0, 0}, {1, 63, 0, 0}}),
       {PictureFormat::jpeg, 40, 24}},
      {"jpeg progressive of 100 scans",
       progressive_jpeg(16, 16, many_scans(36)),
       {PictureFormat::jpeg, 16, 16}},
      {"gif", gif, {PictureFormat::gif, 6, 4}},
      {"gif interlaced", test_support::gif_bytes(9, 10, true), {PictureFormat::gif, 9, 10}},
      {"gif of two frames", two_frames, {PictureFormat::gif, 6, 4}},
  };
  test_support::TempDir temp;
  for (const DecodedCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_bytes(temp / "picture", c.bytes);
    try {
      const Picture picture = load_picture(temp / "picture");
      EXPECT_EQ(picture.header, c.expected);
      EXPECT_EQ(picture.bytes, c.bytes);
    } catch (const Failure& failure) {
      ADD_FAILURE() << failure.message();
    }
  }
}

struct CorruptCase {
  const char* name;
  std::string bytes;
  std::string reason;  // how the author's message starts, inside 「挿絵を読めません（…）」
  // What libpng, libjpeg or giflib says, where the decoder finds the fault.
  std::string decoder_says = {};
  // Found only by a decoder that stops at corrupt entropy-coded data, as
  // libjpeg-turbo reports it; Wine's Windows Imaging Component, under which the
  // Windows build is tested, decodes such a scan as browsers do, grey where it
  // is corrupt.
  bool in_the_scan = false;
};

TEST(PictureDecoding, CorruptAndCutPicturesAreRefusedWithTheirName) {
  const std::string png = test_support::png_bytes(64, 48);
  const auto [idat, idat_length] = chunk_data(png, "IDAT");
  std::string png_flipped = png;
  png_flipped[idat + idat_length / 2] ^= 0x10;
  const std::string png_taller = with_chunk(
      png, "IHDR", big_endian(64, 4) + big_endian(96, 4) + std::string("\x08\x02\x00\x00\x00", 5));
  const std::string png_garbage_rows =
      with_chunk(png, "IDAT", png.substr(idat, 2) + std::string(idat_length - 2, '\x55'));
  std::string png_bad_text = png.substr(0, idat - 8) +
                             png_chunk("tEXt", std::string("Title\0x", 7)) + png.substr(idat - 8);
  png_bad_text[idat - 8 + 8 + 6] = 'y';  // in the text, after its CRC was taken

  const std::string jpeg = test_support::jpeg_bytes(64, 64);
  const std::size_t entropy = scan_data(jpeg);
  const std::string jpeg_garbage = jpeg.substr(0, entropy) +
                                   std::string(jpeg.size() - entropy - 2, '\x55') +
                                   std::string("\xFF\xD9", 2);
  const std::string jpeg_left_over =
      jpeg.substr(0, jpeg.size() - 2) + std::string(16, '\0') + std::string("\xFF\xD9", 2);
  const std::string jpeg_no_scan =
      jpeg.substr(0, jpeg.find("\xFF\xDA")) + std::string("\xFF\xD9", 2);

  // LZW codes of 3 bits, from the lowest bit: clear (4), then code 7, which
  // names no entry yet; clear, pixel 0, then the end (5) long before the last pixel.
  const std::string gif = test_support::gif_bytes(40, 30);
  const std::string frame = gif.substr(GIF_FRAME, 10) + '\x02';
  const std::string no_entry = std::string("\x01\x3C\x00", 3);
  const std::string early_end = std::string("\x02\x44\x01\x00", 4);
  const std::string screen = gif.substr(0, GIF_FRAME);
  std::string gif_huge_frame = test_support::gif_bytes(4, 4);
  gif_huge_frame[GIF_FRAME + 5] = static_cast<char>(10001 & 0xFF);
  gif_huge_frame[GIF_FRAME + 6] = static_cast<char>(10001 >> 8);

  const std::string png_damaged = "PNG の画像データが壊れています（";
  const std::string png_cut = "PNG の画像が途中で切れています";
  const std::string jpeg_damaged = "JPEG の画像データが壊れています（";
  const std::string jpeg_cut = "JPEG の画像が途中で切れています";
  const std::string gif_damaged = "GIF の画像データが壊れています（";
  const std::string gif_cut = "GIF の画像が途中で切れています";
  const CorruptCase cases[] = {
      {"png with a byte of its rows changed", png_flipped,
       png_damaged + "チャンク IDAT の CRC が合いません）"},
      {"png with a damaged text chunk", png_bad_text,
       png_damaged + "チャンク tEXt の CRC が合いません）"},
      {"png cut in its rows", png.substr(0, idat + idat_length / 2), png_cut},
      {"png without its end chunk", png.substr(0, png.size() - 12), png_cut},
      {"png with garbage for its compressed rows", png_garbage_rows, png_damaged, "libpng: IDAT: "},
      {"png taller than its rows", png_taller, png_damaged, "libpng: Not enough image data"},
      {"jpeg cut after its header", jpeg.substr(0, entropy), jpeg_cut},
      {"jpeg cut in its scan", jpeg.substr(0, entropy + 8), jpeg_cut},
      {"jpeg without a scan", jpeg_no_scan, "JPEG に画像のデータ（スキャン）がありません"},
      {"jpeg progressive of 101 scans", progressive_jpeg(16, 16, many_scans(37)),
       "JPEG のスキャンが多すぎます（上限 100）"},
      {"jpeg with garbage for its scan", jpeg_garbage, jpeg_damaged,
       "libjpeg: Corrupt JPEG data: bad Huffman code", true},
      {"jpeg with bytes left over in its scan", jpeg_left_over, jpeg_damaged,
       "extraneous bytes before marker 0xd9", true},
      {"jpeg progressive with its AC before its DC",
       progressive_jpeg(16, 16, {{1, 63, 0, 0}, {0, 0, 0, 0}}), jpeg_damaged,
       "libjpeg: Inconsistent progression sequence", true},
      {"gif of a screen and no picture", std::string("GIF89a\x02\x00\x03\x00\x00\x00\x00\x3B", 14),
       "GIF に絵が 1 枚もありません"},
      {"gif cut in its frame", gif.substr(0, GIF_FRAME + 30), gif_cut},
      {"gif without its trailer", gif.substr(0, gif.size() - 1), gif_cut},
      {"gif with a stray byte for its trailer", gif.substr(0, gif.size() - 1) + "X",
       gif_damaged + "ブロック 0x58、"},
      {"gif with a frame over the largest side", gif_huge_frame,
       "GIF のコマの大きさが正しくありません（10001×4"},
      {"gif with a code that names no entry", screen + frame + no_entry + ";", gif_damaged,
       "giflib: Image is defective"},
      {"gif whose second frame ends early", gif.substr(0, gif.size() - 1) + frame + early_end + ";",
       gif_damaged, "giflib: Image EOF detected before image complete"},
  };
  test_support::TempDir temp;
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    if (c.in_the_scan) {
      continue;
    }
#endif
    const std::filesystem::path path = temp / "壊れた 挿絵";
    test_support::write_bytes(path, c.bytes);
    try {
      load_picture(path);
      ADD_FAILURE() << "taken";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), foundation::kind::document);
      EXPECT_TRUE(failure.message().starts_with("挿絵を読めません（" + c.reason))
          << failure.message();
      EXPECT_TRUE(failure.message().ends_with("）: " + foundation::display_path(path)))
          << failure.message();
#ifndef _WIN32
      EXPECT_NE(failure.message().find(c.decoder_says), std::string::npos) << failure.message();
#endif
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
      "![同じ絵](./a.png)\n"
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
      {"![x](folder.png)", foundation::kind::file_system, "挿絵を読めません（フォルダーです）: "},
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
