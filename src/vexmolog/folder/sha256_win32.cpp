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
    // Initialised once, even when threads race for it. A failed opening is remembered as null, so
    // each later hash in the process fails too.
    static const BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? h
                                                                                         : nullptr;
    }();
    return alg;
}

// Takes an array of exactly 32 bytes, so the result is always 64 digits; the high half of a byte
// comes first, 0x3f giving "3f".
std::string hex_of(const unsigned char (&digest)[32]) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

[[noreturn]] void fail() { throw std::runtime_error("SHA-256 failed in bcrypt"); }

} // namespace

std::string sha256_hex(const uint8_t *data, size_t size) {
    BCRYPT_ALG_HANDLE alg = sha256_provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    // The chain stops at the first failure, so digest is only read once it has been filled.
    bool ok = alg && BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0) >= 0 &&
              BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    // Released before fail() can throw, or a failed hash would leak its handle.
    if (hash)
        BCryptDestroyHash(hash);
    if (!ok)
        fail();
    return hex_of(digest);
}

sha256_stream::sha256_stream() {
    BCRYPT_ALG_HANDLE alg = sha256_provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!alg || BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) < 0)
        fail();
    // From here the object owns the handle and the destructor frees it; when the constructor
    // throws, no destructor runs and no hash was made.
    state_ = hash;
}

sha256_stream::~sha256_stream() {
    if (state_)
        BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void sha256_stream::add(const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    // BCryptHashData takes a ULONG at a time.
    while (size > 0) {
        // Pieces of at most 1 GiB: 2.5 GiB goes in as two full pieces and one of half that. With
        // size 0 the loop makes no call.
        const ULONG n = ULONG(size < (1u << 30) ? size : (1u << 30));
        if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(bytes), n,
                           0) < 0)
            fail();
        bytes += n;
        size -= n;
    }
}

// Finishing ends the hash but does not free its handle, which stays with the destructor.
std::string sha256_stream::hex() {
    unsigned char digest[32];
    if (BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, sizeof digest, 0) < 0)
        fail();
    return hex_of(digest);
}

} // namespace vexmo
