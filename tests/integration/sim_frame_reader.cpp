// SPDX-License-Identifier: MIT
// The simulator's frame reader: splits, junk and broken checks.
#include <gtest/gtest.h>

#include "frame_reader.h"
#include "mxx_frame.h"
#include "rng.h"

using namespace vexsim;

namespace {

// A frame is 13 bytes longer than its payload: a 12-byte header whose last byte is the header
// check, and one payload check byte at the end.
std::vector<uint8_t> make(uint16_t code, std::vector<uint8_t> payload, uint16_t param = 800) {
    std::vector<uint8_t> f(payload.size() + 13);
    mxx::build_frame(f.data(), code, payload.data(), uint16_t(payload.size()), param, 0);
    return f;
}

// Draining the reader after each piece matters because one piece may complete several frames. The
// last piece is clipped: 13 bytes in chunks of 3 arrive as 3, 3, 3, 3 and 1. A chunk of 0 would
// never advance. Unfinished bytes stay in the caller's reader, which can be examined afterwards.
std::vector<frame> read_all(frame_reader &r, const std::vector<uint8_t> &bytes, size_t chunk) {
    std::vector<frame> out;
    for (size_t i = 0; i < bytes.size(); i += chunk) {
        r.feed(bytes.data() + i, std::min(chunk, bytes.size() - i));
        frame f;
        while (r.next(f))
            out.push_back(f);
    }
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminating zero is left out, so the stream holds just the visible characters.
std::vector<uint8_t> text(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

} // namespace

TEST(SimFrameReader, DecodesFieldsAndPayload) {
    frame_reader r;
    auto got = read_all(r, make(8204, {0x20, 0, 0, 0}), 100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 8204);
    EXPECT_EQ(got[0].param, 800);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{0x20, 0, 0, 0}));
}

TEST(SimFrameReader, SurvivesEverySplitPoint) {
    auto two = cat({make(8001, {}), make(8211, std::vector<uint8_t>(40, 7))});
    // The two frames take 13 and 53 bytes, so the split runs from 1 to 65 and falls inside the
    // marker, the headers, the payload and, at 13, exactly between the frames.
    for (size_t split = 1; split < two.size(); ++split) {
        frame_reader r;
        std::vector<frame> got;
        frame f;
        r.feed(two.data(), split);
        while (r.next(f))
            got.push_back(f);
        r.feed(two.data() + split, two.size() - split);
        while (r.next(f))
            got.push_back(f);
        ASSERT_EQ(got.size(), 2u) << "split at " << split;
        EXPECT_EQ(got[1].payload.size(), 40u);
    }
    frame_reader bytewise;
    EXPECT_EQ(read_all(bytewise, two, 1).size(), 2u);
}

TEST(SimFrameReader, SkipsJunkAndBrokenFrames) {
    auto good = make(8007, {}, 100);
    auto bad_header = good;
    // Byte 11 is the check over the 11 bytes before it; one flipped bit is enough to have the
    // frame rejected.
    bad_header[11] ^= 1;
    auto bad_payload = make(8204, {1, 2, 3, 4});
    bad_payload.back() ^= 0x10;
    auto zero_length = good;
    zero_length[6] = 0; // length 0, header check fixed up below
    // With the check recomputed, the length is the one thing left for the reader to object to.
    zero_length[11] = mxx::xor_bytes(zero_length.data(), 11);
    struct {
        const char *name;
        std::vector<uint8_t> stream;
        size_t frames;
    } cases[] = {
        {"junk before", cat({text("hello"), good}), 1},
        {"marker pieces", cat({text("QQAQARQARQ"), good}), 1},
        {"doubled first marker byte", cat({text("Q"), good}), 1},
        {"bad header check", cat({bad_header, good}), 1},
        {"bad payload check", cat({bad_payload, good}), 1},
        {"zero length", cat({zero_length, good}), 1},
        {"junk between", cat({good, {0x00, 0xff, 'Q', 'A', 'R'}, good}), 2},
        {"only junk", text("QARQARVQA"), 0},
    };
    for (const auto &c : cases) {
        // Single bytes, pieces that straddle the field boundaries, and the whole stream in one
        // feed must all give the same frames.
        for (size_t chunk : {size_t(1), size_t(3), size_t(4096)}) {
            frame_reader r;
            auto got = read_all(r, c.stream, chunk);
            EXPECT_EQ(got.size(), c.frames) << c.name << ", chunk " << chunk;
            // The frame with the broken payload check carries 8204, so this would catch it being
            // delivered in place of the good one.
            for (const auto &f : got)
                EXPECT_EQ(f.code, 8007) << c.name;
        }
    }
}

TEST(SimFrameReader, GivesUpOnAStalledFrameAndFindsTheNextOne) {
    // A header that passes its check but announces 5000 bytes would swallow the next request.
    std::vector<uint8_t> liar(12);
    std::copy(mxx::marker, mxx::marker + 4, liar.begin());
    mxx::put_u16(liar.data() + 4, 8001);
    mxx::put_u16(liar.data() + 6, 5000);
    // The check covers the code and the length, so it has to be written after both.
    liar[11] = mxx::xor_bytes(liar.data(), 11);
    frame_reader r;
    EXPECT_TRUE(read_all(r, cat({liar, make(8007, {}, 100)}), 4096).empty());
    EXPECT_TRUE(r.has_partial());
    // The 8007 request is already in the reader's buffer, taken for part of the 5000 bytes. Once
    // the partial frame is dropped, next finds the request without another feed.
    r.drop_partial();
    frame f;
    ASSERT_TRUE(r.next(f));
    EXPECT_EQ(f.code, 8007);
    EXPECT_FALSE(r.has_partial());
}

TEST(SimFrameReader, TakesTheLargestFrameAndStaysBoundedOnJunk) {
    frame_reader r;
    // The frame is 65546 bytes long and arrives in 17 feeds, 16 full ones and a last one of 10
    // bytes.
    auto big = make(8102, std::vector<uint8_t>(65533, 0xA5));
    auto got = read_all(r, big, 4096);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload.size(), 65533u);

    // Junk free of marker bytes, with frames between: every frame comes through.
    rng g(7);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 200; ++i) {
        for (int k = g.range(0, 300); k > 0; --k) {
            uint8_t b = uint8_t(g.below(256));
            // A random 'Q' could begin a marker and make the expected result uncertain, so it is
            // swapped for a harmless byte. Payloads may still contain it, as for i = 81.
            stream.push_back(b == 'Q' ? 'q' : b);
        }
        // The codes rise from 8000 to 8199, so the comparison below notices a lost, repeated or
        // reordered frame.
        auto f =
            make(uint16_t(8000 + i), std::vector<uint8_t>(size_t(g.range(0, 100)), uint8_t(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    frame_reader r2;
    auto frames = read_all(r2, stream, 4096);
    ASSERT_EQ(frames.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(frames[size_t(i)].code, 8000 + i);
    EXPECT_GT(r2.skipped_bytes(), 0u);
}
