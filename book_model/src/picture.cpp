#include "book_model/picture.hpp"

#include <array>
#include <optional>
#include <system_error>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "picture_decoding.hpp"

namespace book_model {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::Failure;

namespace {

[[noreturn]] void fail_format(const std::string& reason) {
  throw Failure(kind::document, reason);
}

// The bytes of a header, read with every offset checked: a picture that ends
// early is reported as truncated, never read past.
class HeaderBytes {
 public:
  explicit HeaderBytes(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const noexcept { return bytes_.size(); }
  bool has(std::size_t offset, std::size_t count) const noexcept {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  std::uint8_t byte(std::size_t offset) const {
    require(offset, 1);
    return static_cast<std::uint8_t>(bytes_[offset]);
  }
  std::uint32_t big_endian(std::size_t offset, std::size_t count) const {
    require(offset, count);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      value = value << 8 | static_cast<std::uint8_t>(bytes_[offset + i]);
    }
    return value;
  }
  std::uint32_t little_endian_16(std::size_t offset) const {
    require(offset, 2);
    return static_cast<std::uint8_t>(bytes_[offset]) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[offset + 1])) << 8;
  }
  bool starts_with(std::string_view magic) const noexcept { return bytes_.starts_with(magic); }

 private:
  void require(std::size_t offset, std::size_t count) const {
    if (!has(offset, count)) {
      fail_format("画像のヘッダーが途中で切れています");
    }
  }
  std::string_view bytes_;
};

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view JPEG_START{"\xff\xd8", 2};

PictureHeader png_header(const HeaderBytes& bytes) {
  // The first chunk is always IHDR, 13 bytes of data: width and height first.
  constexpr std::size_t CHUNK = 8;
  if (bytes.big_endian(CHUNK, 4) != 13 || bytes.big_endian(CHUNK + 4, 4) != 0x49484452) {
    fail_format("PNG の最初のチャンクが IHDR ではありません");
  }
  return PictureHeader{PictureFormat::png, bytes.big_endian(CHUNK + 8, 4),
                       bytes.big_endian(CHUNK + 12, 4)};
}

bool is_frame_header(std::uint8_t marker) noexcept {
  // SOF0 … SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool has_no_length(std::uint8_t marker) noexcept {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RST0 … RST7
}

PictureHeader jpeg_header(const HeaderBytes& bytes) {
  // Segments follow the start marker: FF, the marker, a big-endian length that
  // counts itself, the data. The frame header (SOFn) holds the size; it comes
  // before the scan, after any application segments (EXIF, ICC profiles).
  std::size_t at = 2;
  while (true) {
    if (bytes.byte(at) != 0xFF) {
      fail_format("JPEG のセグメントが正しくありません（" + std::to_string(at + 1) + " バイト目）");
    }
    while (bytes.byte(at) == 0xFF) {
      ++at;  // fill bytes may pad a marker
    }
    const std::uint8_t marker = bytes.byte(at++);
    if (has_no_length(marker)) {
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || marker == 0xD8 || marker == 0x00) {
      fail_format("JPEG に大きさ（SOF）が見つかりません");
    }
    const std::uint32_t length = bytes.big_endian(at, 2);
    if (length < 2) {
      fail_format("JPEG のセグメントの長さが正しくありません（" + std::to_string(at + 1) +
                  " バイト目）");
    }
    if (is_frame_header(marker)) {
      // Precision, then height and width; readers show baseline, extended and
      // progressive Huffman coding only.
      if (marker > 0xC2) {
        fail_format("対応していない JPEG の符号化です（SOF" + std::to_string(marker - 0xC0) +
                    "）。ベースラインかプログレッシブで保存し直してください");
      }
      if (length < 8) {
        fail_format("JPEG のフレームヘッダーが短すぎます");
      }
      return PictureHeader{PictureFormat::jpeg, bytes.big_endian(at + 5, 2),
                           bytes.big_endian(at + 3, 2)};
    }
    if (!bytes.has(at, length)) {
      fail_format("画像のヘッダーが途中で切れています");
    }
    at += length;
  }
}

// The walks below read a picture's structure to its end before any decoder
// sees it, so that every platform refuses the same pictures for the same
// reasons: a picture that ends early, a damaged chunk, more scans or frames
// than a book needs. What only decoding finds, in the compressed pixels, is
// left to the platform's decoder.

// The CRC-32 of PNG chunks (ISO 3309, as zlib computes it).
std::uint32_t crc32_of(std::string_view data) noexcept {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc = table[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// Every chunk to IEND, each whole and with its CRC right: some decoders
// (Wine's) take a picture without its last chunk or with a damaged one.
void walk_png_to_its_end(std::string_view data) {
  const HeaderBytes bytes(data);
  std::size_t at = PNG_SIGNATURE.size();
  while (true) {
    if (!bytes.has(at, 8)) {
      decoding::fail_truncated(PictureFormat::png);
    }
    const std::uint32_t length = bytes.big_endian(at, 4);
    const std::string_view type = data.substr(at + 4, 4);
    if (length > 0x7FFFFFFFu) {  // the limit the format sets
      decoding::fail_damaged(PictureFormat::png, "チャンクの長さ " + std::to_string(length));
    }
    if (!bytes.has(at + 8, std::size_t{length} + 4)) {
      decoding::fail_truncated(PictureFormat::png);
    }
    if (crc32_of(data.substr(at + 4, std::size_t{length} + 4)) !=
        bytes.big_endian(at + 8 + length, 4)) {
      decoding::fail_damaged(PictureFormat::png,
                             "チャンク " + std::string(type) + " の CRC が合いません");
    }
    if (type == "IEND") {
      return;
    }
    at += std::size_t{length} + 12;
  }
}

// The JPEG's segments and the entropy-coded data of its scans, to the end of
// image: each scan of a progressive JPEG passes over the whole picture, so a
// small file of many scans would hold a decoder for long; and a decoder may
// fill in a picture that ends early with grey (Wine's does).
void walk_jpeg_to_its_end(std::string_view data) {
  const HeaderBytes bytes(data);
  std::size_t at = 2;
  unsigned scans = 0;
  while (true) {
    if (at >= bytes.size()) {
      decoding::fail_truncated(PictureFormat::jpeg);
    }
    if (bytes.byte(at) != 0xFF) {
      fail_format("JPEG のセグメントが正しくありません（" + std::to_string(at + 1) + " バイト目）");
    }
    while (at < bytes.size() && bytes.byte(at) == 0xFF) {
      ++at;
    }
    if (at >= bytes.size()) {
      decoding::fail_truncated(PictureFormat::jpeg);
    }
    const std::uint8_t marker = bytes.byte(at++);
    if (marker == 0xD9) {
      break;
    }
    if (has_no_length(marker)) {
      continue;
    }
    if (marker == 0xD8 || marker == 0x00) {
      fail_format("JPEG のセグメントが正しくありません（" + std::to_string(at) + " バイト目）");
    }
    if (!bytes.has(at, 2)) {
      decoding::fail_truncated(PictureFormat::jpeg);
    }
    const std::uint32_t length = bytes.big_endian(at, 2);
    if (length < 2) {
      fail_format("JPEG のセグメントの長さが正しくありません（" + std::to_string(at + 1) +
                  " バイト目）");
    }
    if (!bytes.has(at, length)) {
      decoding::fail_truncated(PictureFormat::jpeg);
    }
    at += length;
    if (marker != 0xDA) {
      continue;
    }
    if (++scans > MAX_JPEG_SCANS) {
      fail_format("JPEG のスキャンが多すぎます（上限 " + std::to_string(MAX_JPEG_SCANS) +
                  "）。画像ソフトで保存し直してください");
    }
    // Entropy-coded data: a 0xFF in it is followed by 0 (a stuffed byte) or a
    // restart marker; any other marker ends it.
    while (true) {
      const std::size_t mark = data.find('\xFF', at);
      if (mark == std::string_view::npos || mark + 1 >= data.size()) {
        decoding::fail_truncated(PictureFormat::jpeg);
      }
      const std::uint8_t next = bytes.byte(mark + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at = mark + 2;
      } else if (next == 0xFF) {
        at = mark + 1;  // fill bytes before a marker
      } else {
        at = mark;
        break;
      }
    }
  }
  if (scans == 0) {
    fail_format("JPEG に画像のデータ（スキャン）がありません。画像ソフトで保存し直してください");
  }
}

// A GIF's blocks to the trailer: the screen's colour table, then extensions
// and frames, each of sub-blocks ended by an empty one. Frames are counted and
// measured before any is decoded.
class GifWalk {
 public:
  explicit GifWalk(std::string_view data) : bytes_(data) {}

  // The pixels of every frame together.
  std::uint64_t to_the_end() {
    at_ = 10;  // signature and screen size
    skip_colour_table(byte());
    at_ += 2;  // background colour and aspect ratio
    std::uint32_t frames = 0;
    std::uint64_t pixels = 0;
    while (true) {
      const std::uint8_t block = byte();
      if (block == 0x3B) {
        break;  // the trailer
      }
      if (block == 0x21) {
        byte();  // the extension's label
        skip_sub_blocks();
        continue;
      }
      if (block != 0x2C) {
        decoding::fail_damaged(PictureFormat::gif, "ブロック 0x" + hex(block) + "、" +
                                                       std::to_string(at_) + " バイト目");
      }
      if (!bytes_.has(at_, 9)) {
        decoding::fail_truncated(PictureFormat::gif);
      }
      const std::uint32_t width = bytes_.little_endian_16(at_ + 4);
      const std::uint32_t height = bytes_.little_endian_16(at_ + 6);
      at_ += 8;
      if (width == 0 || height == 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
        decoding::fail_frame_size(width, height);
      }
      pixels += std::uint64_t{width} * height;
      if (++frames > MAX_GIF_FRAMES || pixels > MAX_DECODED_PIXELS) {
        decoding::fail_too_many_frames();
      }
      skip_colour_table(byte());
      const std::uint8_t code_size = byte();
      if (code_size < 1 || code_size > 8) {
        decoding::fail_damaged(PictureFormat::gif,
                               "LZW の最小の符号の長さ " + std::to_string(code_size));
      }
      skip_sub_blocks();
    }
    if (frames == 0) {
      decoding::fail_no_frame();
    }
    return pixels;
  }

 private:
  static std::string hex(std::uint8_t value) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[value >> 4], DIGITS[value & 0xF]};
  }
  std::uint8_t byte() {
    if (at_ >= bytes_.size()) {
      decoding::fail_truncated(PictureFormat::gif);
    }
    return bytes_.byte(at_++);
  }
  void skip(std::size_t count) {
    if (!bytes_.has(at_, count)) {
      decoding::fail_truncated(PictureFormat::gif);
    }
    at_ += count;
  }
  // The table a screen or frame has when its flags say so: 2 to 256 colours.
  void skip_colour_table(std::uint8_t flags) {
    if ((flags & 0x80) != 0) {
      skip(std::size_t{3} << ((flags & 0x07) + 1));
    }
  }
  void skip_sub_blocks() {
    while (const std::uint8_t size = byte()) {
      skip(size);
    }
  }

  HeaderBytes bytes_;
  std::size_t at_ = 0;
};

PictureHeader gif_header(const HeaderBytes& bytes) {
  return PictureHeader{PictureFormat::gif, bytes.little_endian_16(6), bytes.little_endian_16(8)};
}

}  // namespace

PictureHeader read_picture_header(std::string_view data) {
  const HeaderBytes bytes(data);
  PictureHeader header;
  if (bytes.starts_with(PNG_SIGNATURE)) {
    header = png_header(bytes);
  } else if (bytes.starts_with(JPEG_START)) {
    header = jpeg_header(bytes);
  } else if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    header = gif_header(bytes);
  } else {
    fail_format("PNG・JPEG・GIF のどの画像でもありません");
  }
  if (header.width == 0 || header.height == 0) {
    fail_format("画像の幅か高さが 0 です");
  }
  if (header.width > MAX_PICTURE_SIDE || header.height > MAX_PICTURE_SIDE) {
    fail_format("画像の画素数が多すぎます（" + std::to_string(header.width) + "×" +
                std::to_string(header.height) + "、一辺 " + std::to_string(MAX_PICTURE_SIDE) +
                " 画素まで）");
  }
  return header;
}

namespace {

// Walks the picture's structure to its end, and answers the pixels its decoding
// goes through: a GIF's frames together, the one image of a PNG or a JPEG.
std::uint64_t walk_to_its_end(std::string_view bytes, const PictureHeader& header) {
  switch (header.format) {
    case PictureFormat::png:
      walk_png_to_its_end(bytes);
      break;
    case PictureFormat::jpeg:
      walk_jpeg_to_its_end(bytes);
      break;
    case PictureFormat::gif:
      return GifWalk(bytes).to_the_end();
  }
  return std::uint64_t{header.width} * header.height;
}

}  // namespace

void check_picture_decodes(std::string_view bytes, PictureFormat format) {
  // Only a GIF's walk measures; the others' pixels are not needed here.
  walk_to_its_end(bytes, PictureHeader{format, 1, 1});
  decoding::decode_every_row(bytes, format);
}

void PictureBudget::take(const fs::path& path, std::uint64_t pixels) {
  const std::string shown = display_path(path);
  if (++pictures_ > MAX_BOOK_PICTURES) {
    throw Failure(kind::document, "挿絵が多すぎます（1 冊に " + std::to_string(MAX_BOOK_PICTURES) +
                                      " 枚まで）: " + shown +
                                      "。同じ絵は同じファイル名で入れるか、挿絵を減らしてください");
  }
  pixels_ += pixels;
  if (pixels_ > MAX_BOOK_PICTURE_PIXELS) {
    throw Failure(kind::document,
                  "挿絵の画素数が本全体で多すぎます（合わせて " +
                      std::to_string(MAX_BOOK_PICTURE_PIXELS) + " 画素まで）: " + shown +
                      "。画像ソフトで挿絵を小さく（長い辺を 2000 画素ほどに）するか、挿絵を"
                      "減らしてください");
  }
}

namespace decoding {

std::string_view format_name(PictureFormat format) noexcept {
  switch (format) {
    case PictureFormat::jpeg:
      return "JPEG";
    case PictureFormat::gif:
      return "GIF";
    case PictureFormat::png:
      break;
  }
  return "PNG";
}

void fail_damaged(PictureFormat format, std::string_view what) {
  fail_format(std::string(format_name(format)) + " の画像データが壊れています（" +
              std::string(what) + "）。画像ソフトで開けるか確かめ、保存し直してください");
}

void fail_corrupt(PictureFormat format, std::string_view decoder, std::string_view detail) {
  fail_damaged(format, std::string(decoder) + ": " + std::string(detail));
}

void fail_truncated(PictureFormat format) {
  fail_format(std::string(format_name(format)) +
              " の画像が途中で切れています。元の画像から保存し直してください");
}

void fail_no_frame() {
  fail_format("GIF に絵が 1 枚もありません。画像ソフトで保存し直してください");
}

void fail_frame_size(std::uint32_t width, std::uint32_t height) {
  fail_format("GIF のコマの大きさが正しくありません（" + std::to_string(width) + "×" +
              std::to_string(height) + "、一辺 1～" + std::to_string(MAX_PICTURE_SIDE) +
              " 画素）。画像ソフトで保存し直してください");
}

void fail_too_many_frames() {
  fail_format("GIF のコマが多すぎます（" + std::to_string(MAX_GIF_FRAMES) + " コマ、合わせて " +
              std::to_string(MAX_DECODED_PIXELS) + " 画素まで）。コマを減らしてください");
}

void fail_jpeg_memory() {
  fail_format("プログレッシブ JPEG を読むのに要るメモリーが多すぎます（上限 " +
              std::to_string(MAX_JPEG_DECODER_BYTES >> 20) +
              " MiB）。画像を小さくするか、ベースライン JPEG で保存し直してください");
}

}  // namespace decoding

std::string_view media_type(PictureFormat format) noexcept {
  switch (format) {
    case PictureFormat::jpeg:
      return "image/jpeg";
    case PictureFormat::gif:
      return "image/gif";
    case PictureFormat::png:
      break;
  }
  return "image/png";
}

std::string_view file_extension(PictureFormat format) noexcept {
  switch (format) {
    case PictureFormat::jpeg:
      return "jpeg";
    case PictureFormat::gif:
      return "gif";
    case PictureFormat::png:
      break;
  }
  return "png";
}

Picture measure_picture(const fs::path& path, std::string_view role) {
  const std::string shown = display_path(path);
  const std::string named(role);
  std::error_code error;
  // A folder, a FIFO or a device is refused by read_file, from the opened file.
  if (!fs::exists(fs::status(path, error))) {
    throw Failure(kind::file_system, named + "が見つかりません: " + shown);
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > MAX_PICTURE_BYTES) {
    throw Failure(kind::file_system,
                  named + "のファイルが大きすぎます（" + std::to_string(size) + " バイト、上限 " +
                      std::to_string(MAX_PICTURE_BYTES >> 20) + " MiB）: " + shown);
  }
  Picture picture{path, {}, foundation::read_file(path, MAX_PICTURE_BYTES, role)};
  try {
    picture.header = read_picture_header(picture.bytes);
    picture.pixels = walk_to_its_end(picture.bytes, picture.header);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), named + "を読めません（" + failure.message() + "）: " + shown);
  }
  return picture;
}

void decode_picture(const Picture& picture, std::string_view role) {
  try {
    decoding::decode_every_row(picture.bytes, picture.header.format);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), std::string(role) + "を読めません（" + failure.message() +
                                      "）: " + display_path(picture.path));
  }
}

Picture load_picture(const fs::path& path, std::string_view role) {
  Picture picture = measure_picture(path, role);
  decode_picture(picture, role);
  return picture;
}

}  // namespace book_model
