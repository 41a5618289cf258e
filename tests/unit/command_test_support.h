// SPDX-License-Identifier: MIT
// Byte helpers and a connected fixture for the tests that drive commands through the fake
// transport.
#ifndef COMMAND_TEST_SUPPORT_H
#define COMMAND_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_tarvel.h"
#include "mxx_frame.h"
#include "vexmoint.h"

namespace command_test {

using Bytes = std::vector<uint8_t>;

// start, start + 1, ... so that a shifted or cut copy shows.
inline Bytes pattern(size_t n, uint8_t start = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(start + i);
    return b;
}

inline Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes le32(int32_t v) {
    Bytes b(4);
    mxx::put_u32(b.data(), uint32_t(v));
    return b;
}

// The 40-byte file request as the instrument expects it.
inline Bytes file_req(const std::string &name, int32_t offset, int32_t length) {
    Bytes b(32, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), b.begin());
    return cat(cat(b, le32(offset)), le32(length));
}

inline uint16_t frame_code(const Bytes &frame) { return mxx::get_u16(frame.data() + 4); }

// The instrument answers every frame with its code + 1000, or with `code` when given.
inline void answer_with(Bytes payload, uint8_t status = 0,
                        std::optional<uint16_t> code = std::nullopt) {
    fake::on_write([=](int32_t h, const Bytes &frame, int) {
        fake::data(h, fake::make_frame(code.value_or(uint16_t(frame_code(frame) + 1000)), payload,
                                       0, status));
    });
}

inline Bytes written() { return fake::last("comm_write").bytes; }

inline MXX_conn_ctx *conn_ctx(int32_t h) { return static_cast<MXX_conn_ctx *>(fake::user_data(h)); }

// One open connection with a plain engine context (one send attempt); the fake starts and
// ends each test empty.
class Connected : public ::testing::Test {
protected:
    explicit Connected(const char *conn_string = "TCP:sim:1") : conn_string_(conn_string) {}

    void SetUp() override {
        fake::reset();
        ASSERT_EQ(
            MXX_connect(conn_string_, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override {
        if (fake::is_open(h))
            fake::release(h);
        fake::reset();
    }
    MXX_conn_ctx *ctx() const { return conn_ctx(h); }

    int32_t h = -1;

private:
    const char *conn_string_;
};

// The cases of a command table that copy an answer payload into the caller's buffer.
template <class Case> std::vector<Case> reading_cases(const std::vector<Case> &all) {
    std::vector<Case> out;
    for (const auto &c : all)
        if (c.capacity > 0)
            out.push_back(c);
    return out;
}

} // namespace command_test

#endif
