#pragma once

// The seam between the checks of picture.cpp and the platform's decoders:
// picture_decoding_libs.cpp (libpng, libjpeg-turbo and giflib, on Linux and
// macOS) or picture_decoding_wic.cpp (the Windows Imaging Component), chosen by
// CMake. Either throws through the failures below, as the structure walks of
// picture.cpp do, so that the author reads the same words whichever found the
// fault.

#include <cstdint>
#include <string_view>

#include "book_model/picture.hpp"

namespace book_model::decoding {

// Decodes every row of every frame of `bytes`, whose header says `format`,
// into one row of memory at a time; throws as check_picture_decodes.
void decode_every_row(std::string_view bytes, PictureFormat format);

// "PNG", "JPEG", "GIF".
std::string_view format_name(PictureFormat format) noexcept;

// The data is damaged: `what` says where, for whoever helps the author.
[[noreturn]] void fail_damaged(PictureFormat format, std::string_view what);
// The decoder found the data corrupt; `decoder` names it and `detail` is what it
// said, for whoever helps the author.
[[noreturn]] void fail_corrupt(PictureFormat format, std::string_view decoder,
                               std::string_view detail);
// The data ends before the picture does.
[[noreturn]] void fail_truncated(PictureFormat format);
// A GIF that holds no picture at all, only its screen.
[[noreturn]] void fail_no_frame();
// A GIF frame of 0 or over MAX_PICTURE_SIDE pixels on a side.
[[noreturn]] void fail_frame_size(std::uint32_t width, std::uint32_t height);
// More than MAX_GIF_FRAMES frames, or MAX_DECODED_PIXELS pixels, in a GIF.
[[noreturn]] void fail_too_many_frames();
// A progressive JPEG whose coefficients need more than MAX_JPEG_DECODER_BYTES.
[[noreturn]] void fail_jpeg_memory();

}  // namespace book_model::decoding
