// SPDX-License-Identifier: MIT
// SHA-256 in lower-case hex by OpenSSL, a reader of the folder's checksums apart from vexmo's.
#ifndef E2E_SHA256_HEX_H
#define E2E_SHA256_HEX_H

#include <cstdio>
#include <openssl/evp.h>
#include <string>

namespace e2e {

inline std::string sha256_hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return "(EVP_Digest failed)";
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

} // namespace e2e

#endif
