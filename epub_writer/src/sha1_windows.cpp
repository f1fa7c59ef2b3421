// <windows.h> first: <bcrypt.h> uses its types without including it. Without
// NOMINMAX it defines max(), which MSVC would expand in numeric_limits<>::max().
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "foundation/failure.hpp"
#include "sha1.hpp"

namespace epub_writer {

namespace {

[[noreturn]] void fail(const char* step) {
  throw foundation::Failure(foundation::kind::runtime,
                                std::string("SHA-1 を計算できません（CNG: ") + step + "）");
}

struct ProviderCloser {
  void operator()(void* provider) const noexcept { BCryptCloseAlgorithmProvider(provider, 0); }
};

}  // namespace

Sha1Digest sha1(std::string_view data) {
  if (data.size() > std::numeric_limits<ULONG>::max()) {
    fail("too long");
  }
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
    fail("BCryptOpenAlgorithmProvider");
  }
  const std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, ProviderCloser> provider(handle);
  Sha1Digest digest;
  // BCryptHash only reads its input, though its parameter is not const.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  if (!BCRYPT_SUCCESS(BCryptHash(provider.get(), nullptr, 0, input, static_cast<ULONG>(data.size()),
                                 digest.data(), static_cast<ULONG>(digest.size())))) {
    fail("BCryptHash");
  }
  return digest;
}

}  // namespace epub_writer
