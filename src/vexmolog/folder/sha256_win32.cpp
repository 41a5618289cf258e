// SPDX-License-Identifier: MIT
// Windows' own CNG provider, so the program needs no OpenSSL DLL there.
#include "sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace vexmo {

namespace {

// Opening the provider is most of a small hash's cost; one handle serves every thread.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? h
                                                                                         : nullptr;
    }();
    return alg;
}

} // namespace

std::string sha256_hex(const uint8_t *data, size_t size) {
    BCRYPT_ALG_HANDLE alg = sha256_provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    bool ok = alg && BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0) >= 0 &&
              BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    if (hash)
        BCryptDestroyHash(hash);
    if (!ok)
        throw std::runtime_error("SHA-256 failed in bcrypt");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace vexmo
