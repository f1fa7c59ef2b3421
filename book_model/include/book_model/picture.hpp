#pragma once

// Pictures an author places in a book: recognised by their bytes, measured from
// their header without decoding them, and carried into the book unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace book_model {

enum class PictureFormat { png, jpeg, gif };

// Bounds on what a book takes: larger pictures only slow readers down.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 10000;                  // pixels
inline constexpr std::uintmax_t MAX_PICTURE_BYTES = 20ull << 20;          // one file
inline constexpr std::uintmax_t MAX_PICTURES_TOTAL_BYTES = 256ull << 20;  // a book's pictures

struct PictureHeader {
  PictureFormat format = PictureFormat::png;
  std::uint32_t width = 0;  // pixels, 1 … MAX_PICTURE_SIDE
  std::uint32_t height = 0;
  bool operator==(const PictureHeader&) const = default;
};

// The format and pixel size of a picture from its first bytes: PNG's IHDR,
// JPEG's frame header (SOF0, SOF1 or SOF2, after any other segments), GIF's
// logical screen. Throws Failure (DocumentError) with a reason for the author,
// without a file name, when the bytes are none of these, end too early, use a
// JPEG coding readers do not show, or measure 0 or over MAX_PICTURE_SIDE on a side.
PictureHeader read_picture_header(std::string_view bytes);

// "image/png", "image/jpeg", "image/gif".
std::string_view media_type(PictureFormat format) noexcept;
// "png", "jpeg", "gif": the extension a stored copy takes.
std::string_view file_extension(PictureFormat format) noexcept;

// A picture file read whole and checked.
struct Picture {
  std::filesystem::path path;  // where it was read
  PictureHeader header;
  std::string bytes;  // the file's bytes, unchanged
};

// Reads and checks the picture at `path`, which is never modified. Throws
// Failure: OSError when nothing is there, it is a folder, it exceeds
// MAX_PICTURE_BYTES or cannot be read; DocumentError as read_picture_header,
// naming the path.
Picture load_picture(const std::filesystem::path& path);

}  // namespace book_model
