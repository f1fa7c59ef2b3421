#include <openssl/evp.h>

#include "foundation/failure.hpp"
#include "sha1.hpp"

namespace epub_writer {

Sha1Digest sha1(std::string_view data) {
  Sha1Digest digest;
  unsigned int length = 0;
  // One call, so no digest context needs an owner.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
      length != digest.size()) {
    throw foundation::Failure(foundation::kind::runtime,
                                  "SHA-1 を計算できません（OpenSSL）");
  }
  return digest;
}

}  // namespace epub_writer
