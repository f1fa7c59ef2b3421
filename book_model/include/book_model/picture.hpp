#pragma once

// Pictures an author places in a book: recognised by their bytes, measured from
// their header, decoded in full once to make sure that readers can show them,
// and carried into the book unchanged.

#include <cstddef>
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

// Decodes every row of every frame of a picture whose header read_picture_header
// has read as `format`, and throws Failure (DocumentError) with a reason for the
// author, without a file name, when the data is corrupt or ends early. A header
// says nothing of the rest: a picture damaged inside passes it, and then a
// reader shows a broken picture and EPUBCheck refuses the book
// (PKG-021 "Corrupted image file"). The decoders are the platform's own well-kept
// ones: libpng, libjpeg-turbo and giflib; the Windows Imaging Component on
// Windows. Before any decoding the picture's structure is walked to its end,
// so that every platform refuses the same way a picture that ends early, a PNG
// chunk whose CRC is wrong, a GIF without a frame or with a frame of 0 or over
// MAX_PICTURE_SIDE pixels on a side, more than MAX_GIF_FRAMES frames or
// MAX_JPEG_SCANS scans; what lies in the compressed pixels only the decoder finds.
// Rows are taken one at a time into one row buffer, so that libpng and giflib
// hold a row and libjpeg-turbo a band of rows, except for a progressive JPEG,
// whose coefficients it must hold whole (2 bytes a sample, at most
// MAX_JPEG_DECODER_BYTES); a Windows codec may hold a frame (Wine's do). Time is
// bounded by the pixels of the frames, at most MAX_DECODED_PIXELS together.
void check_picture_decodes(std::string_view bytes, PictureFormat format);

// Bounds of the decoding, whatever a picture claims: real pictures stay far
// below them, and a hostile one cannot hold the converter for long.
inline constexpr unsigned MAX_JPEG_SCANS = 100;  // encoders write at most a few dozen
// Every frame of a GIF together: four pictures of the largest size.
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 4ull * MAX_PICTURE_SIDE * MAX_PICTURE_SIDE;
inline constexpr std::uint32_t MAX_GIF_FRAMES = 10000;
// A progressive JPEG of the largest size with three full-resolution components
// needs 600 MB of coefficients; this leaves room for nothing larger.
inline constexpr std::size_t MAX_JPEG_DECODER_BYTES = 640ull << 20;

// "image/png", "image/jpeg", "image/gif".
std::string_view media_type(PictureFormat format) noexcept;
// "png", "jpeg", "gif": the extension a stored copy takes.
std::string_view file_extension(PictureFormat format) noexcept;

// A picture file read whole, checked and decoded once.
struct Picture {
  std::filesystem::path path;  // where it was read
  PictureHeader header;
  std::string bytes;  // the file's bytes, unchanged
  // What decoding it goes through: the pixels of every frame together.
  std::uint64_t pixels = 0;
};

// One book's pictures together, measured before any of them is decoded (their
// headers and frame descriptors give their sizes). Decoding time follows from the pixels decoded
// (every row of every frame is decoded once, and no decoder spends more than a
// bounded time on a pixel), so a bound on the pixels of a book bounds its
// decoding time as well, with no clock to read. A billion pixels admit any
// real illustrated book: 250 pictures at the 4 million pixels Apple Books
// takes at most, a 200-page comic of 1600×2400 pages with room to spare; and
// they decode in some 10 to 20 seconds, where 20 hostile GIFs of the largest
// size each took 2 seconds and the byte bound alone let 890 of them in.
inline constexpr std::uint64_t MAX_BOOK_PICTURE_PIXELS = 1'000'000'000;
// Distinct picture files a book reads; each is opened and decoded.
inline constexpr std::size_t MAX_BOOK_PICTURES = 5'000;

// What is left of a book's bounds as its pictures are decoded.
class PictureBudget {
 public:
  // Takes a picture of `pixels` to decode (all its frames). Throws Failure (DocumentError) naming
  // `path` and what to do when the book's pictures exceed MAX_BOOK_PICTURE_PIXELS or
  // MAX_BOOK_PICTURES.
  void take(const std::filesystem::path& path, std::uint64_t pixels);

 private:
  std::uint64_t pixels_ = 0;
  std::size_t pictures_ = 0;
};

// Reads and checks the picture at `path`, which is never modified; `role`
// names it in messages ("挿絵", "表紙の画像"). Throws Failure: OSError when
// nothing is there, it is no regular file (a folder, a FIFO, a device:
// foundation::read_file), it exceeds MAX_PICTURE_BYTES or cannot be read;
// DocumentError as read_picture_header and check_picture_decodes, naming the
// path.
Picture load_picture(const std::filesystem::path& path, std::string_view role = "挿絵");

// load_picture in two steps, so that a book's pictures are measured together
// before any is decoded: the file read, its header read and its structure
// walked to the end (Picture::pixels measured), then decoded. Each throws as
// load_picture does.
Picture measure_picture(const std::filesystem::path& path, std::string_view role = "挿絵");
void decode_picture(const Picture& picture, std::string_view role = "挿絵");

}  // namespace book_model
