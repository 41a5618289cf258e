// SPDX-License-Identifier: MIT
#include "sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vexmo {

// Hashes the buffer in one libcrypto call and spells each byte high half first, so 0xAF becomes
// "af" and 32 bytes give 64 digits. A failure throws, so no partial text passes for a checksum.
std::string sha256_hex(const uint8_t *data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed in libcrypto");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace vexmo
