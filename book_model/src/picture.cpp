#include "book_model/picture.hpp"

#include <array>
#include <optional>
#include <system_error>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"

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
      fail_format("JPEG のセグメントが正しくありません（" + std::to_string(at) + " バイト目）");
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
      fail_format("JPEG のセグメントの長さが正しくありません（" + std::to_string(at) +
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

Picture load_picture(const fs::path& path) {
  const std::string shown = display_path(path);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    throw Failure(kind::file_system, "挿絵が見つかりません: " + shown);
  }
  if (fs::is_directory(status)) {
    throw Failure(kind::file_system, "挿絵のパスがフォルダーを指しています: " + shown);
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > MAX_PICTURE_BYTES) {
    throw Failure(kind::file_system,
                  "挿絵のファイルが大きすぎます（" + std::to_string(size) + " バイト、上限 " +
                      std::to_string(MAX_PICTURE_BYTES >> 20) + " MiB）: " + shown);
  }
  Picture picture{path, {}, foundation::read_file(path, MAX_PICTURE_BYTES)};
  try {
    picture.header = read_picture_header(picture.bytes);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), "挿絵を読めません（" + failure.message() + "）: " + shown);
  }
  return picture;
}

}  // namespace book_model
