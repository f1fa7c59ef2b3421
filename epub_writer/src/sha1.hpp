#pragma once

// SHA-1 from the platform's own cryptography: OpenSSL's libcrypto on Linux and
// macOS (Debian's libzip links it already), CNG on Windows.

#include <array>
#include <string_view>

namespace epub_writer {

using Sha1Digest = std::array<unsigned char, 20>;

// The SHA-1 digest of `data`. Throws Failure (RuntimeError) when the library
// refuses to compute it.
Sha1Digest sha1(std::string_view data);

}  // namespace epub_writer
