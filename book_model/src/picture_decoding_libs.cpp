// Pictures decoded in full by the libraries every Linux distribution and
// Homebrew keep up to date: libpng, libjpeg-turbo and giflib. Each decodes into
// one row of pixels at a time, which is thrown away: only the decoder's verdict
// matters.
//
// libpng and libjpeg report errors by longjmp. The functions that call setjmp
// (read_png_rows, read_jpeg_scanlines) are written in C style: no object with a
// destructor lives in them or in the callbacks that jump, so that a jump skips
// no destructor; the handles belong to owners in their callers, which free them
// whichever way the reading ends.

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture_decoding.hpp"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace book_model::decoding {

namespace {

// --- PNG ---------------------------------------------------------------------

struct PngInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
  bool ended_early;
  char message[200];  // libpng's words for the error, when there is one
};

void png_read_from_memory(png_structp png, png_bytep out, std::size_t count) {
  PngInput* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->at) {
    input->ended_early = true;
    png_error(png, "the data ends early");
  }
  std::memcpy(out, input->data + input->at, count);
  input->at += count;
}

[[noreturn]] void png_jump_on_error(png_structp png, png_const_charp message) {
  PngInput* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message, sizeof input->message, "%s", message);
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {
  // Warnings are about what a reader may ignore (an unknown chunk, a bad
  // colour profile); errors stop the reading.
}

// Owns the read and info structures and the row buffer.
class PngReader {
 public:
  explicit PngReader(PngInput& input)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, png_jump_on_error,
                                    png_ignore_warning)) {
    if (png_ != nullptr) {
      info_ = png_create_info_struct(png_);
    }
  }
  ~PngReader() {
    if (png_ != nullptr) {
      png_free(png_, row_);
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const noexcept { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }
  png_bytep& row() noexcept { return row_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_bytep row_ = nullptr;  // png_malloc'ed: freed here even after a jump
};

// Reads every row of every interlace pass into one row, then the chunks to
// IEND. False when libpng reported an error (said in the input's message).
bool read_png_rows(png_structp png, png_infop info, png_bytep* row) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_set_read_fn(png, png_get_error_ptr(png), png_read_from_memory);
  // A damaged chunk of any kind is a damaged file, not only a damaged IDAT.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_set_user_limits(png, MAX_PICTURE_SIDE, MAX_PICTURE_SIDE);
  png_read_info(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, *row, nullptr);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

void decode_png(std::string_view bytes) {
  PngInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, false, {}};
  PngReader reader(input);
  if (!reader.ready()) {
    fail_corrupt(PictureFormat::png, "libpng", "out of memory");
  }
  if (!read_png_rows(reader.png(), reader.info(), &reader.row())) {
    if (input.ended_early) {
      fail_truncated(PictureFormat::png);
    }
    fail_corrupt(PictureFormat::png, "libpng", input.message);
  }
}

// --- JPEG --------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands the callbacks a pointer to it
  std::jmp_buf jump;
  int code;  // libjpeg's message code of the error or corrupt-data warning
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_jump(j_common_ptr common) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(common->err);
  errors->code = errors->manager.msg_code;
  (*errors->manager.format_message)(common, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (level -1) are mostly corrupt data that libjpeg patches over with
// grey: a broken Huffman code, a premature end, a scan out of order. A book
// must not carry such a picture. Only notes about metadata pass.
void jpeg_stop_at_corrupt_data(j_common_ptr common, int level) {
  if (level >= 0) {
    return;  // trace messages
  }
  const int code = common->err->msg_code;
  if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) {
    return;
  }
  jpeg_jump(common);
}

// Owns the decompressor.
class JpegReader {
 public:
  JpegReader() {
    std::memset(&decompressor_, 0, sizeof decompressor_);
    std::memset(&errors_, 0, sizeof errors_);
    decompressor_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = jpeg_jump;
    errors_.manager.emit_message = jpeg_stop_at_corrupt_data;
  }
  ~JpegReader() { jpeg_destroy_decompress(&decompressor_); }  // safe when never created
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  jpeg_decompress_struct* decompressor() noexcept { return &decompressor_; }
  JpegErrors& errors() noexcept { return errors_; }

 private:
  jpeg_decompress_struct decompressor_;
  JpegErrors errors_;
};

// Reads every scanline into one row (in libjpeg's own pool, freed with the
// decompressor), then the data to the end of image. False when libjpeg
// reported an error or corrupt data (in the errors' code and message).
bool read_jpeg_scanlines(jpeg_decompress_struct* decompressor, JpegErrors* errors,
                         const unsigned char* data, std::size_t size) {
  if (setjmp(errors->jump) != 0) {
    return false;
  }
  jpeg_create_decompress(decompressor);
  // A progressive JPEG keeps every coefficient; past this libjpeg would need a
  // backing store, which it does not have, and stops.
  decompressor->mem->max_memory_to_use = static_cast<long>(MAX_JPEG_DECODER_BYTES);
  jpeg_mem_src(decompressor, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(decompressor, TRUE) != JPEG_HEADER_OK) {
    errors->code = JERR_NO_IMAGE;
    std::snprintf(errors->message, sizeof errors->message, "no image");
    return false;
  }
  jpeg_start_decompress(decompressor);
  const JDIMENSION row_size = decompressor->output_width * decompressor->output_components;
  JSAMPARRAY row = (*decompressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decompressor),
                                                      JPOOL_IMAGE, row_size, 1);
  while (decompressor->output_scanline < decompressor->output_height) {
    jpeg_read_scanlines(decompressor, row, 1);
  }
  jpeg_finish_decompress(decompressor);
  return true;
}

void decode_jpeg(std::string_view bytes) {
  JpegReader reader;
  if (!read_jpeg_scanlines(reader.decompressor(), &reader.errors(),
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    const int code = reader.errors().code;
    if (code == JWRN_JPEG_EOF) {
      fail_truncated(PictureFormat::jpeg);
    }
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
      fail_jpeg_memory();
    }
    fail_corrupt(PictureFormat::jpeg, "libjpeg", reader.errors().message);
  }
}

// --- GIF ---------------------------------------------------------------------

struct GifInput {
  std::string_view bytes;
  std::size_t at = 0;
  bool ended_early = false;
};

int gif_read_from_memory(GifFileType* gif, GifByteType* out, int count) {
  GifInput& input = *static_cast<GifInput*>(gif->UserData);
  const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  const std::size_t given = std::min(wanted, input.bytes.size() - input.at);
  std::memcpy(out, input.bytes.data() + input.at, given);
  input.at += given;
  if (given < wanted) {
    input.ended_early = true;
  }
  return static_cast<int>(given);
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

class GifReader {
 public:
  explicit GifReader(std::string_view bytes) : input_{bytes} {
    int error = 0;
    gif_.reset(DGifOpen(&input_, gif_read_from_memory, &error));
    if (!gif_) {
      fail(error);
    }
  }

  // Every record to the trailer: extensions read block by block, each frame
  // line by line. An interlaced frame sends the same lines in another order,
  // which matters only to where they are shown.
  void read_to_the_end() {
    std::uint32_t frames = 0;
    std::uint64_t pixels = 0;
    std::vector<GifPixelType> line;
    while (true) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      check(DGifGetRecordType(gif_.get(), &type));
      if (type == TERMINATE_RECORD_TYPE) {
        break;
      }
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        check(DGifGetExtension(gif_.get(), &code, &block));
        while (block != nullptr) {
          check(DGifGetExtensionNext(gif_.get(), &block));
        }
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) {
        fail(D_GIF_ERR_WRONG_RECORD);
      }
      check(DGifGetImageDesc(gif_.get()));
      const GifImageDesc& frame = gif_->Image;
      if (frame.Width <= 0 || frame.Height <= 0 ||
          static_cast<std::uint32_t>(frame.Width) > MAX_PICTURE_SIDE ||
          static_cast<std::uint32_t>(frame.Height) > MAX_PICTURE_SIDE) {
        fail_frame_size(static_cast<std::uint32_t>(std::max(frame.Width, 0)),
                        static_cast<std::uint32_t>(std::max(frame.Height, 0)));
      }
      pixels += static_cast<std::uint64_t>(frame.Width) * static_cast<std::uint64_t>(frame.Height);
      if (++frames > MAX_GIF_FRAMES || pixels > MAX_DECODED_PIXELS) {
        fail_too_many_frames();
      }
      line.resize(static_cast<std::size_t>(frame.Width));
      const int height = frame.Height;
      for (int y = 0; y < height; ++y) {
        check(DGifGetLine(gif_.get(), line.data(), static_cast<int>(line.size())));
      }
    }
    if (frames == 0) {
      fail_no_frame();
    }
  }

 private:
  void check(int result) const {
    if (result != GIF_OK) {
      fail(gif_->Error);
    }
  }
  [[noreturn]] void fail(int error) const {
    if (input_.ended_early || error == D_GIF_ERR_READ_FAILED) {
      fail_truncated(PictureFormat::gif);
    }
    const char* words = GifErrorString(error);
    fail_corrupt(PictureFormat::gif, "giflib", words != nullptr ? words : std::to_string(error));
  }

  GifInput input_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
};

void decode_gif(std::string_view bytes) {
  GifReader(bytes).read_to_the_end();
}

}  // namespace

void decode_every_row(std::string_view bytes, PictureFormat format) {
  switch (format) {
    case PictureFormat::png:
      decode_png(bytes);
      return;
    case PictureFormat::jpeg:
      decode_jpeg(bytes);
      return;
    case PictureFormat::gif:
      decode_gif(bytes);
      return;
  }
}

}  // namespace book_model::decoding
