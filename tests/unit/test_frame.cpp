// SPDX-License-Identifier: MIT
// Request frame builder: wire layout byte for byte and the two XOR invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "mxx_comm.h"
#include "mxx_frame.h"

namespace {

// Builds request frames with MXX_make_command and compares them with whole expected byte strings
// and with the rules of the layout. Every test goes through build, which gives the builder 8 bytes
// of 0xEE beyond the payload and its 13 bytes of framing. It expects payload plus 13 as the
// returned length, reports any guard byte that changed and cuts the buffer to the frame. An empty
// payload is handed over as a null pointer.
std::vector<uint8_t> build(uint16_t code, const std::vector<uint8_t> &payload, uint16_t param) {
    std::vector<uint8_t> out(payload.size() + 13 + 8, 0xEE); // guard bytes behind the frame
    int n = MXX_make_command(out.data(), code, payload.empty() ? nullptr : payload.data(),
                             uint16_t(payload.size()), param);
    EXPECT_EQ(n, int(payload.size()) + 13);
    for (size_t i = size_t(n); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "wrote past frame";
    out.resize(size_t(n));
    return out;
}

struct WorkedExample {
    const char *name;
    uint16_t code;
    std::vector<uint8_t> payload;
    uint16_t param;
    std::vector<uint8_t> wire;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const WorkedExample &c, std::ostream *os) { *os << c.name; }

class WorkedExamples : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, BuildsExactBytes) {
    const auto &c = GetParam();
    EXPECT_EQ(build(c.code, c.payload, c.param), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Frame, WorkedExamples,
                         ::testing::Values(WorkedExample{"probe_8007_empty_100ms",
                                                         8007,
                                                         {},
                                                         100,
                                                         {0x51, 0x41, 0x52, 0x56, 0x47, 0x1F, 0x01,
                                                          0x00, 0x64, 0x00, 0x00, 0x29, 0x00}},
                                           WorkedExample{"cmd_8204_int32_800ms",
                                                         8204,
                                                         {0x20, 0, 0, 0},
                                                         800,
                                                         {0x51, 0x41, 0x52, 0x56, 0x0C, 0x20, 0x05,
                                                          0x00, 0x20, 0x03, 0x00, 0x1E, 0x20, 0x00,
                                                          0x00, 0x00, 0x20}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Frame, ParamKeepsLow16BitsOfTimeout) {
    // The caller narrows the time-out; 300000 ms travels as E0 93.
    auto f = build(8001, {}, uint16_t(300000));
    // 300000 is 0x493E0; its low 16 bits, 0x93E0, are stored low byte first.
    EXPECT_EQ(f[8], 0xE0);
    EXPECT_EQ(f[9], 0x93);
}

TEST(Frame, XorInvariantsHoldForEverySize) {
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(4083), size_t(MXX_MAX_PAYLOAD)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < size; ++i)
            payload[i] = uint8_t(i * 7 + 3);
        auto f = build(0xBEEF, payload, 0xA55A);
        ASSERT_EQ(f.size(), size + 13);
        // Byte 11 is the XOR of bytes 0 to 10, so all twelve cancel out; in the 8007 example the
        // first eleven give 0x29, the byte stored.
        EXPECT_EQ(mxx::xor_bytes(f.data(), 12), 0);
        // The last byte does the same for the payload alone, so an empty payload has a check byte
        // of 0.
        EXPECT_EQ(mxx::xor_bytes(f.data() + 12, size + 1), 0);
        EXPECT_EQ(mxx::get_u16(f.data() + 6), uint16_t(size + 1));
        EXPECT_EQ(mxx::get_u16(f.data() + 4), 0xBEEF);
        EXPECT_EQ(f[10], 0);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 12));
    }
}

TEST(Frame, LargestPayloadGivesLargestFrame) {
    std::vector<uint8_t> payload(MXX_MAX_PAYLOAD, 0x5A);
    auto f = build(8105, payload, 0);
    // 65546 less 13 is a payload of 65533. The length field also counts the check byte, giving
    // 65534, which still fits 16 bits.
    EXPECT_EQ(f.size(), 65546u);
    EXPECT_EQ(mxx::get_u16(f.data() + 6), 65534);
}

} // namespace
