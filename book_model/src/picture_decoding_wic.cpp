// Pictures decoded in full by the Windows Imaging Component, which every
// Windows has and keeps up to date (Debian has no mingw builds of libpng,
// libjpeg-turbo or giflib). Each frame is copied out one row at a time into one
// row buffer, which is thrown away: only the decoder's verdict matters.

// Without NOMINMAX <windows.h> defines max(), which MSVC would expand in
// numeric_limits<>::max().
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/failure.hpp"
#include "picture_decoding.hpp"

namespace book_model::decoding {

namespace {

struct Releaser {
  void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <class Interface>
using Com = std::unique_ptr<Interface, Releaser>;

// COM for this thread while the picture is decoded. A thread that already has
// COM in another apartment (a window's thread) keeps it: WIC works in either.
class ComThread {
 public:
  ComThread() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComThread() {
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;
  bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const noexcept { return result_; }

 private:
  HRESULT result_;
};

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// A failure of WIC itself, not of the picture: the author cannot mend it.
[[noreturn]] void fail_system(const char* step, HRESULT result) {
  throw foundation::Failure(foundation::kind::runtime,
                            std::string("画像を確かめられません（Windows Imaging Component: ") +
                                step + " " + hex(result) + "）");
}

// What the decoder said of the picture: truncated or corrupt, in the author's words.
[[noreturn]] void fail_picture(PictureFormat format, const char* step, HRESULT result) {
  if (result == WINCODEC_ERR_STREAMREAD || result == WINCODEC_ERR_STREAMNOTAVAILABLE ||
      result == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) {
    fail_truncated(format);
  }
  fail_corrupt(format, "Windows Imaging Component", std::string(step) + " " + hex(result));
}

GUID container_of(PictureFormat format) {
  switch (format) {
    case PictureFormat::jpeg:
      return GUID_ContainerFormatJpeg;
    case PictureFormat::gif:
      return GUID_ContainerFormatGif;
    case PictureFormat::png:
      break;
  }
  return GUID_ContainerFormatPng;
}

// Bytes in a row of `width` pixels of `pixel_format`.
UINT row_bytes(IWICImagingFactory* factory, const WICPixelFormatGUID& pixel_format, UINT width) {
  IWICComponentInfo* raw_info = nullptr;
  HRESULT result = factory->CreateComponentInfo(pixel_format, &raw_info);
  if (FAILED(result)) {
    fail_system("CreateComponentInfo", result);
  }
  const Com<IWICComponentInfo> info(raw_info);
  IWICPixelFormatInfo* raw_pixel_info = nullptr;
  result = info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(&raw_pixel_info));
  if (FAILED(result)) {
    fail_system("IWICPixelFormatInfo", result);
  }
  const Com<IWICPixelFormatInfo> pixel_info(raw_pixel_info);
  UINT bits = 0;
  result = pixel_info->GetBitsPerPixel(&bits);
  if (FAILED(result) || bits == 0 || bits > 128) {
    fail_system("GetBitsPerPixel", result);
  }
  return static_cast<UINT>((std::uint64_t{width} * bits + 7) / 8);
}

}  // namespace

void decode_every_row(std::string_view bytes, PictureFormat format) {
  if (bytes.size() > std::numeric_limits<UINT>::max()) {
    fail_truncated(format);  // never: callers hold pictures to MAX_PICTURE_BYTES
  }
  const ComThread com;
  if (!com.usable()) {
    fail_system("CoInitializeEx", com.result());
  }
  IWICImagingFactory* raw_factory = nullptr;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&raw_factory));
  if (FAILED(result)) {
    fail_system("CoCreateInstance", result);
  }
  const Com<IWICImagingFactory> factory(raw_factory);

  // The stream holds its own copy of the bytes.
  const Com<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                              static_cast<UINT>(bytes.size())));
  if (!stream) {
    fail_system("SHCreateMemStream", E_OUTOFMEMORY);
  }
  IWICBitmapDecoder* raw_decoder = nullptr;
  result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &raw_decoder);
  if (FAILED(result)) {
    fail_picture(format, "CreateDecoderFromStream", result);
  }
  const Com<IWICBitmapDecoder> decoder(raw_decoder);
  GUID container{};
  result = decoder->GetContainerFormat(&container);
  if (FAILED(result) || !IsEqualGUID(container, container_of(format))) {
    fail_picture(format, "GetContainerFormat", FAILED(result) ? result : WINCODEC_ERR_BADHEADER);
  }

  UINT frames = 0;
  result = decoder->GetFrameCount(&frames);
  if (FAILED(result)) {
    fail_picture(format, "GetFrameCount", result);
  }
  if (frames == 0) {
    if (format == PictureFormat::gif) {
      fail_no_frame();
    }
    fail_picture(format, "GetFrameCount", WINCODEC_ERR_FRAMEMISSING);
  }
  if (frames > MAX_GIF_FRAMES) {
    fail_too_many_frames();
  }
  std::uint64_t pixels = 0;
  std::vector<BYTE> row;
  for (UINT index = 0; index < frames; ++index) {
    IWICBitmapFrameDecode* raw_frame = nullptr;
    result = decoder->GetFrame(index, &raw_frame);
    if (FAILED(result)) {
      fail_picture(format, "GetFrame", result);
    }
    const Com<IWICBitmapFrameDecode> frame(raw_frame);
    UINT width = 0;
    UINT height = 0;
    result = frame->GetSize(&width, &height);
    if (FAILED(result)) {
      fail_picture(format, "GetSize", result);
    }
    if (width == 0 || height == 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
      if (format == PictureFormat::gif) {
        fail_frame_size(width, height);
      }
      fail_picture(format, "GetSize", WINCODEC_ERR_BADIMAGE);
    }
    pixels += std::uint64_t{width} * height;
    if (pixels > MAX_DECODED_PIXELS) {
      fail_too_many_frames();
    }
    WICPixelFormatGUID pixel_format{};
    result = frame->GetPixelFormat(&pixel_format);
    if (FAILED(result)) {
      fail_picture(format, "GetPixelFormat", result);
    }
    const UINT stride = row_bytes(factory.get(), pixel_format, width);
    row.resize(stride);
    for (UINT y = 0; y < height; ++y) {
      const WICRect one_row{0, static_cast<INT>(y), static_cast<INT>(width), 1};
      result = frame->CopyPixels(&one_row, stride, stride, row.data());
      if (FAILED(result)) {
        fail_picture(format, "CopyPixels", result);
      }
    }
  }
}

}  // namespace book_model::decoding
