// SPDX-License-Identifier: MIT
#include "sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vexmo {

namespace {

// The digest fetched once and one context a thread: EVP_Digest would look the algorithm up in
// the providers and make a context on every call, several times the cost of hashing a record.
struct sha256_context {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~sha256_context() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

std::string hex_of(const unsigned char *digest, unsigned len) {
    static const char hex[] = "0123456789abcdef";
    std::string out(size_t(len) * 2, '\0');
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

[[noreturn]] void fail() { throw std::runtime_error("SHA-256 failed in libcrypto"); }

} // namespace

std::string sha256_hex(const uint8_t *data, size_t size) {
    thread_local sha256_context c;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!c.md || !c.ctx || EVP_DigestInit_ex2(c.ctx, c.md, nullptr) != 1 ||
        EVP_DigestUpdate(c.ctx, data, size) != 1 || EVP_DigestFinal_ex(c.ctx, digest, &len) != 1)
        fail();
    return hex_of(digest, len);
}

sha256_stream::sha256_stream() {
    auto c = std::make_unique<sha256_context>();
    if (!c->md || !c->ctx || EVP_DigestInit_ex2(c->ctx, c->md, nullptr) != 1)
        fail();
    state_ = c.release();
}

sha256_stream::~sha256_stream() { delete static_cast<sha256_context *>(state_); }

void sha256_stream::add(const void *data, size_t size) {
    if (EVP_DigestUpdate(static_cast<sha256_context *>(state_)->ctx, data, size) != 1)
        fail();
}

std::string sha256_stream::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(static_cast<sha256_context *>(state_)->ctx, digest, &len) != 1)
        fail();
    return hex_of(digest, len);
}

} // namespace vexmo
