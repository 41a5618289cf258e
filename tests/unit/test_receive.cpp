// SPDX-License-Identifier: MIT
// Receive engine: byte-by-byte frame assembly, identification by probing, handler dispatch,
// hand-over to the transport, release, and opening a connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_tarvel.h"
#include "mxx_comm.h"
#include "mxx_frame.h"

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;

namespace {

// What the callbacks saw, in order, with how many connection signals had been given by then.
std::vector<std::string> seen;
// Set back to 0 by the fixture before each test. No frame sent here has the code 0, so by default
// every frame is refused and the connection stays unidentified.
uint16_t accept_code = 0; // test_probe accepts frames with this code
// Kept for comparing addresses only. The context is freed once the callback has returned, so it
// must not be read through this pointer.
MXX_conn_ctx *released_ctx = nullptr;
// Only its address matters: it is given to MXX_connect, and the callbacks check that the same
// pointer comes back.
int user_token = 0;

// Added to a record to show whether a callback ran before or after the connection was signalled:
// "sig=0" means before.
std::string sig() { return " sig=" + std::to_string(fake::count("comm_signal_connected")); }
uint16_t code_of(const uint8_t *f) { return mxx::get_u16(f + 4); }

int probe(int32_t, int32_t n) {
    seen.push_back("probe " + std::to_string(n));
    return 0;
}
// The kind is set only on acceptance, and the 10 is then expected both in the identified callback
// and in ctx->device_kind.
int test_probe(int32_t, const uint8_t *f, uint32_t *kind, int32_t n) {
    seen.push_back("test " + std::to_string(code_of(f)) + " n=" + std::to_string(n));
    if (code_of(f) != accept_code)
        return 0;
    *kind = 10;
    return 1;
}
void identified(int32_t, MXX_conn_ctx *, uint32_t kind, void *user) {
    EXPECT_EQ(user, &user_token);
    seen.push_back("identified " + std::to_string(kind) + sig());
}
void link_down(int32_t, MXX_conn_ctx *, void *user) {
    EXPECT_EQ(user, &user_token);
    seen.push_back("down");
}
void released(int32_t, MXX_conn_ctx *ctx, void *user) {
    EXPECT_EQ(user, &user_token);
    EXPECT_EQ(ctx->user_data, user); // still alive: the sanitizer build catches an early free
    // Runs while the context still exists; the test compares this address afterwards.
    released_ctx = ctx;
    seen.push_back("released");
}
void handler_a(int32_t, MXX_conn_ctx *ctx, const uint8_t *f, void *user) {
    EXPECT_EQ(f, ctx->rx_buf); // frames are passed in place, not copied
    EXPECT_EQ(user, &user_token);
    seen.push_back("A " + std::to_string(code_of(f)) + sig());
}
void handler_b(int32_t, MXX_conn_ctx *, const uint8_t *f, void *) {
    seen.push_back("B " + std::to_string(code_of(f)));
}
void catch_all(int32_t, MXX_conn_ctx *, const uint8_t *f, void *) {
    seen.push_back("any " + std::to_string(code_of(f)));
}

// Takes named frames and brace-enclosed byte lists side by side, so a stream can be written down
// in the order it arrives.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A header-only frame whose length field is `length`, with a correct header check.
Bytes header(uint16_t code, uint16_t length) {
    Bytes h = {0x51,
               0x41,
               0x52,
               0x56,
               uint8_t(code),
               uint8_t(code >> 8),
               uint8_t(length),
               uint8_t(length >> 8),
               0,
               0,
               0,
               0};
    // Byte 11 is the XOR of bytes 0 to 10. It has to be worked out last, once the code and the
    // length are in place.
    h[11] = mxx::xor_bytes(h.data(), 11);
    return h;
}

// Connects through the real MXX_connect and then drives the engine with transport events. The
// callbacks write to `seen`, and the fake records what the engine hands over, so a test can check
// both sides.
class Receive : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before connecting, so that neither calls nor callbacks of an earlier test are
        // counted.
        fake::reset();
        seen.clear();
        accept_code = 0;
        released_ctx = nullptr;
        ASSERT_EQ(MXX_connect("TCP:x:1,1000", &h, identified, link_down, released, probe,
                              test_probe, &user_token),
                  0);
        // MXX_connect returns only the handle. The context is the user pointer that was given to
        // the transport, and from there the tests can look at its fields.
        ctx = static_cast<MXX_conn_ctx *>(fake::user_data(h));
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        // A test may have released the connection itself, and releasing again would hand a freed
        // context to the engine.
        if (fake::is_open(h))
            fake::release(h);
    }
    // Frames handed over to the transport, in order.
    std::vector<Bytes> handed_over() {
        std::vector<Bytes> out;
        for (auto &c : fake::calls_named("comm_fill_rsp_buff")) {
            // Each hand-over must name the handle, the code and the length that belong to its
            // bytes. The list covers the whole test, including frames sent for identification.
            EXPECT_EQ(c.ints[0], h);
            EXPECT_EQ(c.ints[1], code_of(c.bytes.data()));
            EXPECT_EQ(c.ints[2], int64_t(c.bytes.size()));
            out.push_back(c.bytes);
        }
        return out;
    }
    void identify() {
        accept_code = 9007;
        fake::data(h, fake::make_frame(9007));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(ctx->identified, 1);
        seen.clear();
    }

    int32_t h = 0;
    // Belongs to the library and is dangling after release.
    MXX_conn_ctx *ctx = nullptr;
};

// 18 bytes: 12 of header, 5 of payload and the payload check.
const Bytes F1 = fake::make_frame(9001, {1, 2, 3, 4, 5}, 0x1234, 0);
// Its payload ends with 0x51, the first marker byte, so the tests also cover a marker byte that
// does not start a frame.
const Bytes F2 = fake::make_frame(9002, {0xAA, 0x00, 0x51}, 7, 2);
const Bytes F3 = fake::make_frame(0x4321, {});

// Sends the frame whole, byte by byte, and in two parts at each of the 17 places inside it. That
// makes 1 + 1 + 17 = 19 deliveries, which is F1.size() + 1.
TEST_F(Receive, FrameSurvivesAnySplitIntoEvents) {
    fake::data(h, F1);
    fake::data_split(h, F1, 1);
    for (size_t cut = 1; cut < F1.size(); ++cut) {
        fake::data(h, Bytes(F1.begin(), F1.begin() + long(cut)));
        fake::data(h, Bytes(F1.begin() + long(cut), F1.end()));
    }
    EXPECT_EQ(handed_over(), std::vector<Bytes>(F1.size() + 1, F1));
}

struct StreamCase {
    const char *name;
    Bytes stream;
    std::vector<Bytes> frames;
};
void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

// Works on its own copy and flips the bits of `x` in byte `i`. The check bytes are not worked out
// again, so the frame becomes invalid.
Bytes with_byte(Bytes f, size_t i, uint8_t x) {
    f[i] ^= x;
    return f;
}

class Streams : public Receive, public ::testing::WithParamInterface<StreamCase> {};

// The expected frames must arrive complete and in order. A count of 0 at the end shows that the
// engine is back to looking for a marker and that no rest of the junk waits for the next event.
TEST_P(Streams, DeliverOnlyValidFrames) {
    const auto &c = GetParam();
    fake::data(h, c.stream);
    EXPECT_EQ(handed_over(), c.frames);
    EXPECT_EQ(ctx->rx_count, 0);
}

// After a bad header check the remaining bytes of F1 are skipped as junk until the next marker. A
// second 'Q' breaks off a started marker and is not taken as a new start, so 'Q' followed by F1
// loses F1. A length of 0 means a frame of 12 bytes without even a payload check. In the bad
// payload row, byte 14 is the third payload byte and changes from 3 to 0x13.
INSTANTIATE_TEST_SUITE_P(
    Receive, Streams,
    ::testing::Values(
        StreamCase{"two_frames_one_event", cat({F1, F2}), {F1, F2}},
        StreamCase{"junk_before_and_between",
                   cat({{0, 'Q', 'A', 'R', 'X', 'Q', 'A', 1}, F1, {'Q', 'A', 7}, F2}),
                   {F1, F2}},
        StreamCase{"bad_header_check_then_next", cat({with_byte(F1, 11, 1), F2}), {F2}},
        // The bad header's 12 bytes swallow the marker of the frame that starts inside them.
        StreamCase{
            "frame_inside_bad_header_lost", cat({{'Q', 'A', 'R', 'V', 1, 0, 0, 0}, F2, F3}), {F3}},
        StreamCase{"bad_payload_check_then_next", cat({with_byte(F1, 14, 0x10), F2}), {F2}},
        StreamCase{"repeated_m0_loses_frame", cat({{'Q'}, F1, F2}), {F2}},
        StreamCase{
            "zero_length_header_is_a_frame", cat({header(0x5555, 0), F1}), {header(0x5555, 0), F1}},
        StreamCase{"oversize_length_dropped_at_header",
                   cat({header(0x5555, 65535), Bytes(300, 0), F1}),
                   {F1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The length field counts everything behind the 12 header bytes, so this value makes header and
// body together exactly as long as the buffer. F1 behind it shows that the engine goes on
// normally.
TEST_F(Receive, LargestHoldableFrameFillsRxBufExactly) {
    Bytes f = header(0x7777, MXX_RX_BUF_SIZE - 12);
    f.resize(MXX_RX_BUF_SIZE, 0x11);
    // The payload check covers the bytes from 12 up to the one before the last, which are size -
    // 13 bytes: 12 of header and the check itself are left out.
    f.back() = mxx::xor_bytes(f.data() + 12, f.size() - 13);
    fake::data(h, cat({f, F1}));
    EXPECT_EQ(handed_over(), (std::vector<Bytes>{f, F1}));
}

TEST_F(Receive, OversizeFrameBodyNeverWritesPastRxBuf) {
    // Without the drop, 65535 bytes behind the header would run 11 bytes past rx_buf into the
    // fields behind it; all-zero bytes would even pass the payload check.
    MXX_set_cmd_num_try(h, 0x5A5A5A5A);
    fake::data(h, cat({header(0x5555, 65535), Bytes(65535, 0)}));
    EXPECT_EQ(ctx->num_try, 0x5A5A5A5A);
    EXPECT_EQ(ctx->probe_count, 0);
    EXPECT_EQ(ctx->probe, probe);
    EXPECT_TRUE(handed_over().empty());
    fake::data(h, F1);
    EXPECT_EQ(handed_over(), std::vector<Bytes>{F1});
}

// Before identification a tick leaves a half-received frame alone; afterwards it throws it away.
// The rest of F2 then arrives without a header and is skipped, so F3 is the only new frame.
TEST_F(Receive, TickKeepsPartialFrameOnlyBeforeIdentification) {
    fake::data(h, Bytes(F1.begin(), F1.begin() + 9));
    EXPECT_EQ(fake::tick(h), 0);
    fake::data(h, Bytes(F1.begin() + 9, F1.end()));
    ASSERT_EQ(handed_over().back(), F1);

    identify();
    const size_t before = handed_over().size();
    // Cut inside the payload, so the rest begins with 0x51. The byte after it does not continue
    // the marker, and F3 must still be found.
    fake::data(h, Bytes(F2.begin(), F2.begin() + 14));
    EXPECT_EQ(fake::tick(h), 0);
    fake::data(h, cat({Bytes(F2.begin() + 14, F2.end()), F3}));
    auto after = handed_over();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), F3);
}

// Link up probes with the current count without raising it, and each tick probes first and then
// counts, which is why "probe 0" appears twice. The count stops at 6, and from the seventh tick on
// each tick returns -1 and signals the failure again.
TEST_F(Receive, ProbesOnLinkUpAndSixTicksThenReportsFailure) {
    EXPECT_EQ(fake::link_up(h), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fake::tick(h), 0);
    EXPECT_THAT(seen, ElementsAre("probe 0", "probe 0", "probe 1", "probe 2", "probe 3", "probe 4",
                                  "probe 5"));
    EXPECT_EQ(fake::count("comm_signal_connected"), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fake::tick(h), -1);
    EXPECT_EQ(fake::count("comm_signal_connected"), 3u);
    EXPECT_EQ(fake::last("comm_signal_connected").ints[0], h);
    EXPECT_EQ(ctx->probe_count, 6);
    EXPECT_EQ(seen.size(), 7u); // no further probes
    EXPECT_EQ(fake::signalled(h), -1);
    EXPECT_NE(MXX_wait_connected(h, 100), 0);

    // A failed connection still receives, and may still be identified.
    accept_code = 9007;
    // Giving up on probing does not close the receiving side: an accepted frame still identifies
    // the device, and the next tick returns 0 again.
    fake::data(h, fake::make_frame(9007));
    EXPECT_EQ(ctx->identified, 1);
    EXPECT_EQ(fake::tick(h), 0);
}

// For the accepted frame the order is: test, identified callback, signal, handler, hand-over. So
// "identified" still sees no signal while the handler already sees one. The refused 9001 is handed
// over all the same, and the second 9007 is not tested any more.
TEST_F(Receive, IdentifiesOnceBeforeDispatchAndHandOver) {
    ASSERT_EQ(MXX_hook_async_event(h, 9007, handler_a), 0);
    accept_code = 9007;
    fake::link_up(h);
    fake::tick(h);
    fake::tick(h);
    fake::data(h, cat({F1, fake::make_frame(9007), fake::make_frame(9007)}));
    EXPECT_THAT(seen, ElementsAre("probe 0", "probe 0", "probe 1", "test 9001 n=2", "test 9007 n=2",
                                  "identified 10 sig=0", "A 9007 sig=1", "A 9007 sig=1"));
    EXPECT_EQ(ctx->device_kind, 10u);
    EXPECT_EQ(handed_over().size(), 3u);
    // comm_fill_rsp_buff comes after the signal for the accepted frame.
    EXPECT_THAT(fake::names({"comm_signal_connected", "comm_fill_rsp_buff"}),
                ElementsAre("comm_fill_rsp_buff", "comm_signal_connected", "comm_fill_rsp_buff",
                            "comm_fill_rsp_buff"));
    EXPECT_EQ(fake::signalled(h), 0);
    EXPECT_EQ(MXX_wait_connected(h, 100), 0);

    // Identified: ticks only drop partial frames, link up still probes, no more tests.
    seen.clear();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fake::tick(h), 0);
    // The link coming up again sends a probe with the count of 2 left from the two ticks, though
    // the device is known; the ticks after identification did not raise it.
    fake::link_down(h);
    fake::link_up(h);
    fake::data(h, F1);
    EXPECT_THAT(seen, ElementsAre("down", "probe 2"));
    EXPECT_EQ(fake::count("comm_signal_connected"), 1u);
}

// Handlers are searched in the order of registration, and an entry without a function is passed
// over. Code 0x4321 (17185) has only such an entry and so falls through to the catch-all, as does
// 9999, which has none.
TEST_F(Receive, DispatchTakesFirstMatchingHandlerElseCatchAll) {
    ASSERT_EQ(MXX_hook_async_event(h, 9002, nullptr), 0); // passed over
    ASSERT_EQ(MXX_hook_async_event(h, 9002, handler_b), 0);
    ASSERT_EQ(MXX_hook_async_event(h, 9002, handler_a), 0); // shadowed by handler_b
    ASSERT_EQ(MXX_hook_async_event(h, 9001, handler_a), 0);
    ASSERT_EQ(MXX_hook_async_event(h, 0x4321, nullptr), 0);
    ASSERT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, catch_all), 0);
    fake::data(h, cat({F1, F2, F3, fake::make_frame(9999)}));
    EXPECT_THAT(seen, ElementsAre("test 9001 n=0", "A 9001 sig=0", "test 9002 n=0", "B 9002",
                                  "test 17185 n=0", "any 17185", "test 9999 n=0", "any 9999"));
    // Handing over does not depend on the handler: all four frames reach the transport.
    EXPECT_EQ(handed_over().size(), 4u);
}

TEST_F(Receive, HandlerRegisteredFromAnotherThreadIsSeenWholeOrNotAtAll) {
    // Registration runs on a caller's thread while frames arrive; a sanitizer build checks it.
    constexpr int codes = 200;
    std::thread t([&] {
        for (int c = 1; c <= codes; ++c)
            MXX_hook_async_event(h, uint16_t(c), handler_b);
    });
    // What these rounds deliver depends on timing and is not checked. The frames are handled on
    // this thread, so `seen` is touched by one thread only.
    for (int round = 0; round < 3; ++round)
        for (int c = 1; c <= codes; ++c)
            fake::data(h, fake::make_frame(uint16_t(c)));
    t.join();
    // From here on every registration is finished, so each of the 200 codes must reach handler_b
    // exactly once. The records of test_probe are in the list too, hence the count by the letter
    // 'B'.
    seen.clear();
    for (int c = 1; c <= codes; ++c)
        fake::data(h, fake::make_frame(uint16_t(c)));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto &s) { return s[0] == 'B'; }), codes);
}

struct EventCase {
    const char *name;
    int32_t code;
};
void PrintTo(const EventCase &c, std::ostream *os) { *os << c.name; }

class IgnoredEvents : public Receive, public ::testing::WithParamInterface<EventCase> {};

// Compares the whole context byte by byte, so a change to any field is noticed, also one that has
// no check of its own.
TEST_P(IgnoredEvents, ChangeNothing) {
    fake::data(h, Bytes(F1.begin(), F1.begin() + 5)); // some assembly state to keep
    std::vector<uint8_t> before(sizeof(MXX_conn_ctx));
    std::memcpy(before.data(), ctx, sizeof(MXX_conn_ctx));
    const size_t calls = fake::calls().size();
    // Comes with a complete valid frame, so an event wrongly taken for data would change the
    // assembly state.
    EXPECT_EQ(fake::event(h, GetParam().code, F1.data(), int32_t(F1.size())), 0);
    EXPECT_EQ(std::memcmp(before.data(), ctx, sizeof(MXX_conn_ctx)), 0);
    EXPECT_EQ(fake::calls().size(), calls);
    EXPECT_TRUE(seen.empty());
}

INSTANTIATE_TEST_SUITE_P(Receive, IgnoredEvents,
                         ::testing::Values(EventCase{"zero", 0}, EventCase{"four", 4},
                                           EventCase{"seven", 7}, EventCase{"max", 255},
                                           EventCase{"high_bits_zero", 0x7F00}),
                         [](const auto &info) { return std::string(info.param.name); });

// The engine masks the event code: 0x100 combined with the data event still delivers F1. Data
// events without a pointer or with a negative length are accepted with 0 and deliver nothing.
TEST_F(Receive, OnlyLowEightBitsOfEventCount) {
    fake::event(h, 0x100 | COMM_EV_DATA, F1.data(), int32_t(F1.size()));
    fake::event(h, 0x7700 | COMM_EV_LINK_UP);
    EXPECT_EQ(handed_over(), std::vector<Bytes>{F1});
    EXPECT_EQ(seen.back(), "probe 0");
    EXPECT_EQ(fake::event(h, COMM_EV_DATA, nullptr, 0), 0);
    EXPECT_EQ(fake::event(h, COMM_EV_DATA, F1.data(), -5), 0);
    EXPECT_EQ(handed_over().size(), 1u);
}

TEST_F(Receive, ReleaseTellsThenFreesContext) {
    EXPECT_EQ(fake::release(h), 0);
    // Compares the addresses only, since the context no longer exists at this point.
    EXPECT_EQ(released_ctx, ctx);
    EXPECT_THAT(seen, ElementsAre("released"));
    // The sanitizer build reports a leak if the context was not freed.
}

TEST(Connect, PassesContextToTransport) {
    fake::reset();
    int32_t handle = -1;
    ASSERT_EQ(MXX_connect("USBS:1-1/c44", &handle, identified, link_down, released, probe,
                          test_probe, &user_token),
              0);
    const auto &c = fake::last("comm_connect");
    // The transport writes the handle straight into the caller's variable.
    EXPECT_EQ(c.ptrs[0], &handle);
    EXPECT_EQ(c.strs[0], "USBS:1-1/c44");
    EXPECT_EQ(c.ptrs[2], reinterpret_cast<const void *>(&MXX_event_proc));
    EXPECT_THAT(c.ints, ElementsAre(4096, 200));
    // The recorded pointer is const, but it is the context that MXX_connect allocated, so the
    // fields can be checked against the arguments.
    auto *ctx = static_cast<MXX_conn_ctx *>(const_cast<void *>(c.ptrs[3]));
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(ctx->user_data, &user_token);
    EXPECT_EQ(ctx->num_try, 1);
    EXPECT_EQ(ctx->on_identified, identified);
    EXPECT_EQ(ctx->on_link_down, link_down);
    EXPECT_EQ(ctx->on_released, released);
    EXPECT_EQ(ctx->probe, probe);
    EXPECT_EQ(ctx->test_probe, test_probe);
    // The OR is 0 only if each of the fields is 0, so one check covers all five.
    EXPECT_EQ(ctx->identified | ctx->rx_count | ctx->rx_len | ctx->probe_count | ctx->hook_count,
              0);
    EXPECT_EQ(ctx->hooks[254].code, 0);
    EXPECT_EQ(fake::calls().size(), 1u); // connecting fires no event
    fake::release(handle);
}

// An empty or null string is refused before the transport is asked. A failure of the transport
// itself also comes back as -1, so the caller does not see COMM_ERR_NO_DEVICE.
TEST(Connect, FailuresReturnMinusOneAndKeepNothing) {
    fake::reset();
    int32_t handle = -1;
    EXPECT_EQ(MXX_connect("", &handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(MXX_connect(nullptr, &handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              -1);
    EXPECT_TRUE(fake::calls().empty());

    fake::set_result("comm_connect", COMM_ERR_NO_DEVICE);
    EXPECT_EQ(MXX_connect("TTY:/dev/none:115200,8,1,0,0", &handle, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(fake::count("comm_connect"), 1u);
    EXPECT_EQ(handle, -1); // the fake wrote nothing; the sanitizer build checks the free
}

} // namespace
