// SPDX-License-Identifier: MIT
// Public device API against the real engine and command sets, over the fake transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "vexmoint.h"

namespace {

using namespace command_test;
using ::testing::ElementsAre;

constexpr uint8_t untouched = 0xEE;

class Vexmo : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fresh(); }

    // Releases what a case left open (freeing the engine's contexts) and forgets every call.
    static void fresh() {
        // Releasing comes before the reset, which then also clears whatever the releases recorded.
        // Handles 1 to 7 are covered; a case that opens higher ones needs a larger bound.
        for (int32_t h = 1; h < 8; ++h)
            if (fake::is_open(h))
                fake::release(h);
        fake::reset();
    }

    // A plain engine connection (one send attempt), as the command calls see one.
    int32_t open() {
        // EXPECT is used because an ASSERT cannot appear in a function that returns a value; after
        // a failed connect the caller goes on with the handle as it stands. These connections skip
        // vexmo_connect, whose identification raises the attempts to 3.
        int32_t h = -1;
        EXPECT_EQ(
            MXX_connect("TCP:sim:1", &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        return h;
    }
};

// ---- Connect ------------------------------------------------------------------------------

TEST_F(Vexmo, ConnectOutcomes) {
    struct Case {
        const char *what;
        const char *conn_string;
        int32_t connect_result;
        std::optional<int32_t> wait_result; // nullopt: the fake's own (no identification)
        int32_t result;
        int32_t handle;
        bool opened;
        bool disconnected;
    };
    const Case cases[] = {
        {"identified", "TCP:sim:1", 0, 0, 0, 1, true, false},
        {"empty string", "", 0, std::nullopt, 255, -1, false, false},
        {"no string", nullptr, 0, std::nullopt, 255, -1, false, false},
        {"transport refuses", "TCP:sim:1", COMM_ERR_NO_DEVICE, std::nullopt, 255, -1, false, false},
        {"not identified in time", "TCP:sim:1", 0, std::nullopt, 255, -1, true, true},
        {"identification failed", "TCP:sim:1", 0, -1, 255, -1, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fake::set_result("comm_connect_within", c.connect_result);
        if (c.wait_result)
            fake::set_result("comm_wait_connected", *c.wait_result);

        // 42 is neither the handle 1 nor the -1 of a failure, so the call has to write the output
        // in every case.
        int32_t handle = 42;
        EXPECT_EQ(vexmo_connect(c.conn_string, &handle, 1500), c.result);
        EXPECT_EQ(handle, c.handle);
        if (!c.conn_string || !*c.conn_string) {
            EXPECT_TRUE(fake::calls().empty());
            continue;
        }
        ASSERT_EQ(fake::count("comm_connect_within"), 1u);
        EXPECT_EQ(fake::count("comm_connect"), 0u);
        EXPECT_EQ(fake::last("comm_connect_within").strs[0], c.conn_string);
        if (!c.opened) {
            EXPECT_EQ(fake::count("comm_wait_connected"), 0u);
            continue;
        }
        // The open and the wait share the time-out.
        EXPECT_THAT(fake::names({"comm_connect_within", "comm_wait_connected"}),
                    ElementsAre("comm_connect_within", "comm_wait_connected"));
        // The 1500 is the caller's time-out; the other two numbers are fixed by the library.
        EXPECT_EQ(fake::last("comm_connect_within").ints, (std::vector<int64_t>{4096, 200, 1500}));
        const auto &wait = fake::last("comm_wait_connected").ints;
        EXPECT_EQ(wait[0], 1);
        // The wait gets what the open left of the 1500. The exact value depends on the clock, so a
        // range is checked.
        EXPECT_LE(wait[1], 1500);
        EXPECT_GT(wait[1], 0);
        MXX_conn_ctx *cx = conn_ctx(1);
        ASSERT_NE(cx, nullptr);
        EXPECT_EQ(cx->probe, &M21_probe);
        EXPECT_EQ(cx->test_probe, &M21_test_probe);
        // vexmo_connect waits by itself and returns the outcome, so it registers no callbacks and
        // no user data with the engine.
        EXPECT_EQ(cx->on_identified, nullptr);
        EXPECT_EQ(cx->on_link_down, nullptr);
        EXPECT_EQ(cx->on_released, nullptr);
        EXPECT_EQ(cx->user_data, nullptr);
        if (c.disconnected)
            EXPECT_EQ(fake::last("comm_disconnect").ints, (std::vector<int64_t>{1}));
        else
            EXPECT_EQ(fake::count("comm_disconnect"), 0u);
    }
}

// With nowhere to put the handle, the caller could not close the connection again, so the call is
// refused before the transport is touched.
TEST_F(Vexmo, ConnectWithoutHandleOutOpensNothing) {
    EXPECT_EQ(vexmo_connect("TCP:sim:1", nullptr, 100), 255);
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(Vexmo, ConnectTellsWhyItFailed) {
    struct Case {
        const char *what;
        const char *conn_string;
        int32_t connect_result;
        int32_t wait_result;
        int32_t state; // the connection's state after the wait
        int32_t result;
        int32_t cause;
        // While the caller waits, the probes run out and the transport closes the link and
        // forgets the connection, as it does on the engine's -1.
        bool probes_run_out = false;
    };
    // The return value is 255 for each failure; the cause comes from vexmo_last_error. The last
    // two rows get the same COMM_ERR_LINK_DOWN from the wait and differ in the state: unknown,
    // after the probes ran out, means not identified, while down means the link was lost.
    const Case cases[] = {
        {"identified", "TCP:sim:1", 0, 0, COMM_STATE_CONNECTED, 0, 0},
        {"empty string", "", 0, 0, 0, 255, COMM_ERR_CONN_STR},
        {"permission", "TTY:/dev/ttyS0:115200,8,1,0,0", COMM_ERR_PERMISSION, 0, 0, 255,
         COMM_ERR_PERMISSION},
        {"busy", "TTY:/dev/ttyS0:115200,8,1,0,0", COMM_ERR_BUSY, 0, 0, 255, COMM_ERR_BUSY},
        {"time-out", "TCP:sim:1", 0, COMM_ERR_TIMEOUT, COMM_STATE_UP, 255, COMM_ERR_TIMEOUT},
        {"not this instrument", "TCP:sim:1", 0, COMM_ERR_LINK_DOWN, COMM_STATE_UNKNOWN, 255,
         MXX_ERR_NOT_IDENTIFIED, true},
        {"link lost", "TCP:sim:1", 0, COMM_ERR_LINK_DOWN, COMM_STATE_DOWN, 255, COMM_ERR_LINK_DOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fake::set_result("comm_connect_within", c.connect_result);
        fake::set_result("comm_wait_connected", c.wait_result);
        fake::set_result("comm_get_state", c.state);
        if (c.probes_run_out)
            fake::on_wait_connected([](int32_t hh) {
                // Bringing the link up starts the probing, and the ticks then run it without an
                // answer until the engine gives up with -1. The limit of 20 keeps a failure from
                // looping forever.
                fake::link_up(hh);
                for (int i = 0; i < 20 && fake::tick(hh) != -1; ++i) {
                }
                // Releasing here, inside the wait, means that vexmo_connect must find the cause
                // after its context is gone.
                fake::release(hh);
            });
        int32_t h = 0;
        EXPECT_EQ(vexmo_connect(c.conn_string, &h, 100), c.result);
        EXPECT_EQ(vexmo_last_error(), c.cause);
        EXPECT_NE(std::string(vexmo_strerror(vexmo_last_error())), "");
    }
}

TEST(VexmoTexts, EveryResultHasItsOwnText) {
    std::set<std::string> texts;
    for (int32_t code : {0, 1, 255, MXX_ERR_ARGUMENT, MXX_ERR_ANSWER_TOO_LONG, MXX_ERR_ANSWER_SIZE,
                         MXX_ERR_NOT_IDENTIFIED}) {
        const char *t = vexmo_strerror(code);
        // A null pointer must stop the test here, since the next line builds a string from it.
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(texts.insert(t).second) << code << " shares its text";
    }
    fake::reset();
    EXPECT_STREQ(vexmo_strerror(COMM_ERR_BUSY), "fake transport error"); // the transport's own
    EXPECT_EQ(fake::last("comm_strerror").ints[0], COMM_ERR_BUSY);
    // The numbers from the header are joined by hand and compared both with the function and with
    // the string macro, so that changing one of them alone fails.
    const std::string version = std::to_string(VEXMO_VERSION_MAJOR) + "." +
                                std::to_string(VEXMO_VERSION_MINOR) + "." +
                                std::to_string(VEXMO_VERSION_PATCH);
    EXPECT_EQ(vexmo_version(), version);
    EXPECT_EQ(version, VEXMO_VERSION_STRING);
}

// The probe pair that vexmo_connect hands the engine, driven through it.
TEST_F(Vexmo, IdentificationWantsASerialNumberStartingWithA) {
    // Written out as bytes and not built with make_frame, so that a change in the frame layout
    // shows here.
    const Bytes probe = {0x51, 0x41, 0x52, 0x56, 0x47, 0x1F, 0x01,
                         0x00, 0x64, 0x00, 0x00, 0x29, 0x00};
    for (const char *serial : {"A1234567", "B1234567"}) {
        SCOPED_TRACE(serial);
        fresh();
        // Lets vexmo_connect return before anything is identified; the probing then runs step by
        // step below.
        fake::set_result("comm_wait_connected", 0);
        int32_t h = -1;
        ASSERT_EQ(vexmo_connect("TCP:sim:1", &h, 1000), 0);
        // The probe with code 8007 is answered with 9007: an answer carries the request's code
        // plus 1000. Other requests stay unanswered.
        fake::on_write([serial](int32_t hh, const Bytes &frame, int) {
            if (frame_code(frame) == 8007)
                fake::data(hh, fake::make_frame(9007, text_bytes(serial)));
        });

        fake::link_up(h);
        EXPECT_EQ(written(), probe);
        EXPECT_EQ(conn_ctx(h)->device_kind, 10u);
        // Set for the refused serial number as well, so the attempt count does not show that
        // identification succeeded.
        EXPECT_EQ(conn_ctx(h)->num_try, 3);
        if (serial[0] == 'A') {
            EXPECT_EQ(fake::signalled(h), 0);
            continue;
        }
        // The answer arrived but does not begin with A, so there is no verdict yet. Six ticks pass
        // with 0 and the seventh gives up with -1, which is also what the waiter is told.
        EXPECT_EQ(fake::signalled(h), std::nullopt);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fake::tick(h), 0);
        EXPECT_EQ(fake::tick(h), -1);
        EXPECT_EQ(fake::signalled(h), -1);
    }
}

TEST_F(Vexmo, IdentifiedInstrumentGetsEachCommandUpToThreeTimes) {
    fake::set_result("comm_wait_connected", 0);
    int32_t h = -1;
    ASSERT_EQ(vexmo_connect("TCP:sim:1", &h, 1000), 0);
    fake::on_write([](int32_t hh, const Bytes &frame, int) {
        if (frame_code(frame) == 8007)
            fake::data(hh, fake::make_frame(9007, text_bytes("A1")));
    });
    fake::link_up(h);
    ASSERT_EQ(fake::signalled(h), 0);

    // The probing has written frames of its own, so the count is taken as a difference.
    const size_t writes = fake::count("comm_write");
    uint8_t state[4];
    EXPECT_EQ(vexmo_get_state(h, state, 1), 255); // nobody answers
    // The write handler answers nothing but 8007, so the request is sent num_try = 3 times before
    // 255 is returned.
    EXPECT_EQ(fake::count("comm_write") - writes, 3u);
}

// ---- Device information: fixed waits and the result mapping --------------------------------

TEST_F(Vexmo, DeviceInformationResults) {
    struct Case {
        const char *what;
        std::function<void()> instrument;
        int32_t serial, fw_version, get_time, set_time;
    };
    // vexmo_get_serial passes the engine's result on, so 1 and COMM_ERR_IO come through; the other
    // three turn each failure into 255. Code 8002 is answered with 24 bytes because a time answer
    // has to fill the whole record.
    const Case cases[] = {
        {"answered",
         [] {
             fake::on_write([](int32_t h, const Bytes &frame, int) {
                 const uint16_t code = frame_code(frame);
                 fake::data(h,
                            fake::make_frame(code + 1000, code == 8002 ? Bytes(24, 1) : Bytes{}));
             });
         },
         0, 0, 0, 0},
        {"instrument failure", [] { answer_with({}, 2); }, 1, 255, 255, 255},
        {"rejected", [] { answer_with({}, 0, MXX_CODE_REJECT); }, 1, 255, 255, 255},
        {"no answer", [] { fake::on_write(nullptr); }, 255, 255, 255, 255},
        {"write error", [] { fake::set_result("comm_write", COMM_ERR_IO); }, COMM_ERR_IO, 255, 255,
         255},
    };
    const M17_time_rec t{2024, 1, 2, 3, 4, 5};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const int32_t h = open();
        c.instrument();
        char text[9];
        M17_time_rec got{};
        EXPECT_EQ(vexmo_get_serial(h, text), c.serial);
        EXPECT_EQ(vexmo_get_fw_version(h, text), c.fw_version);
        EXPECT_EQ(vexmo_get_time(h, &got), c.get_time);
        EXPECT_EQ(vexmo_set_time(h, &t), c.set_time);
        // All four always wait.
        EXPECT_EQ(fake::count("comm_hook_response"), 4u);
        // One write per call, since open() leaves the connection at a single attempt; a retry
        // would raise the count.
        EXPECT_EQ(fake::count("comm_write"), 4u);
    }
}

TEST_F(Vexmo, GetTimeWritesTheRecordOnlyOnSuccess) {
    const M17_time_rec t{2024, 5, 17, 13, 45, 30};
    Bytes full(sizeof t);
    std::memcpy(full.data(), &t, sizeof t);
    struct Case {
        const char *what;
        std::optional<Bytes> answer;
        uint8_t status;
        int32_t result;
        Bytes record; // the 24 bytes of the caller's record afterwards
    };
    // A 12-byte answer must not be copied in part: the record keeps all its old bytes and the
    // result is 255, even though the status is 0.
    const Case cases[] = {
        {"full answer", full, 0, 0, full},
        {"short answer leaves the record", Bytes(full.begin(), full.begin() + 12), 0, 255,
         Bytes(24, untouched)},
        {"failure leaves the record", full, 1, 255, Bytes(24, untouched)},
        {"no answer leaves the record", std::nullopt, 0, 255, Bytes(24, untouched)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const int32_t h = open();
        if (c.answer)
            answer_with(*c.answer, c.status);
        // The 4 extra bytes reveal a write past the end of the record.
        Bytes buf(28, untouched); // the record and 4 bytes behind it
        EXPECT_EQ(vexmo_get_time(h, reinterpret_cast<M17_time_rec *>(buf.data())), c.result);
        EXPECT_EQ(buf, cat(c.record, Bytes(4, untouched)));
    }
}

TEST_F(Vexmo, SetTimeSendsTheCallersRecordUnchanged) {
    const int32_t h = open();
    const M17_time_rec t{-1, 13, 32, 25, 61, 99}; // not checked, not converted
    answer_with({});
    EXPECT_EQ(vexmo_set_time(h, &t), 0);
    Bytes rec(sizeof t);
    std::memcpy(rec.data(), &t, sizeof t);
    EXPECT_EQ(written(), fake::make_frame(8003, rec, 1000));

    // Comparing the number of calls shows that a null record is refused without any call to the
    // transport.
    const size_t before = fake::calls().size();
    EXPECT_EQ(vexmo_set_time(h, nullptr), 255);
    EXPECT_EQ(fake::calls().size(), before);
}

TEST_F(Vexmo, RestartNeverWaits) {
    const int32_t h = open();
    EXPECT_EQ(vexmo_restart(h), 0);
    EXPECT_EQ(frame_code(written()), 8021);
    // As nothing waits for an answer, the result of the write is all the caller learns.
    fake::set_result("comm_write", COMM_ERR_LINK_DOWN);
    EXPECT_EQ(vexmo_restart(h), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
    EXPECT_EQ(fake::count("comm_wait_response"), 0u);
}

// ---- Pass-through wrappers ----------------------------------------------------------------

struct Wrapper {
    const char *name;
    std::function<int32_t(int32_t h, int32_t wait)> call;
    uint16_t code;
    Bytes request;
};

TEST_F(Vexmo, WrappersPassArgumentsWaitAndResultThrough) {
    // Static, so that the captureless lambdas in the table can use them.
    static M21_param_block params{};
    static uint8_t out[4400];
    // Marks the first and last of the 319 bytes that vexmo_set_params sends, so a length that is
    // one off shows in the comparison.
    params.bytes[0] = 0x11;
    params.bytes[318] = 0x22;
    Bytes params_head(params.bytes, params.bytes + 319);
    // The request column holds the payload alone. In the file calls the name is followed by the
    // two numbers of the call, or by zeros for vexmo_file_info; writing the two bytes of "hi" at 7
    // therefore gives 7 and 2, with the data appended.
    const Wrapper wrappers[] = {
        {"get_params",
         [](int32_t h, int32_t w) { return vexmo_get_params(h, &params, w); },
         8201,
         {}},
        {"set_params", [](int32_t h, int32_t w) { return vexmo_set_params(h, &params, w); }, 8202,
         params_head},
        {"get_status", [](int32_t h, int32_t w) { return vexmo_get_status(h, out, w); }, 8203, {}},
        {"get_meas_log_entry_list",
         [](int32_t h, int32_t w) {
             return vexmo_get_meas_log_entry_list(h, 64, (log_entry *)out, w);
         },
         8204, le32(64)},
        {"file_info",
         [](int32_t h, int32_t w) { return vexmo_file_info(h, "x.dat", (int32_t *)out, w); }, 8209,
         file_req("x.dat", 0, 0)},
        {"write_file",
         [](int32_t h, int32_t w) {
             return vexmo_write_file(h, "x.dat", 7, (const uint8_t *)"hi", 2, w);
         },
         8210, cat(file_req("x.dat", 7, 2), text_bytes("hi"))},
        {"read_file",
         [](int32_t h, int32_t w) {
             return vexmo_read_file(h, "x.dat", out, 9, 30, (int32_t *)(out + 100), w);
         },
         8211, file_req("x.dat", 9, 30)},
        {"clear_logs", [](int32_t h, int32_t w) { return vexmo_clear_logs(h, 3, w); }, 8206,
         le32(3)},
        {"send_event", [](int32_t h, int32_t w) { return vexmo_send_event(h, 4, w); }, 8022,
         le32(4)},
        {"set_state", [](int32_t h, int32_t w) { return vexmo_set_state(h, 5, w); }, 8023, le32(5)},
        {"get_state", [](int32_t h, int32_t w) { return vexmo_get_state(h, out, w); }, 8024, {}},
        {"get_screen", [](int32_t h, int32_t w) { return vexmo_get_screen(h, out, w); }, 8213, {}},
    };
    const int32_t h = open();
    for (const auto &w : wrappers) {
        SCOPED_TRACE(w.name);
        // Waiting: the instrument's failure comes back unchanged.
        answer_with({}, 6);
        // Counted afresh for each wrapper because the calls add up over the loop.
        const size_t hooks = fake::count("comm_hook_response");
        EXPECT_EQ(w.call(h, 1), 1);
        const Bytes frame = written();
        EXPECT_EQ(frame_code(frame), w.code);
        EXPECT_EQ(Bytes(frame.begin() + 12, frame.end() - 1), w.request);
        EXPECT_EQ(fake::count("comm_hook_response"), hooks + 1);

        // Not waiting: the write's result comes back unchanged.
        fake::set_result("comm_write", COMM_ERR_IO);
        EXPECT_EQ(w.call(h, 0), COMM_ERR_IO);
        EXPECT_EQ(fake::count("comm_hook_response"), hooks + 1);
        // Without this the waiting run of the next wrapper would fail on its write.
        fake::set_result("comm_write", 0);
    }
}

TEST_F(Vexmo, GetParamsWithoutWaitingLeavesTheBlockUnfilled) {
    const int32_t h = open();
    // An answer is ready, so the block staying unfilled below is due to the wait flag 0 and not to
    // silence.
    answer_with(Bytes(100, 0x55));
    M21_param_block block;
    std::memset(block.bytes, untouched, sizeof block.bytes);
    EXPECT_EQ(vexmo_get_params(h, &block, 0), 0);
    EXPECT_EQ(fake::count("comm_write"), 1u);
    EXPECT_EQ(Bytes(block.bytes, block.bytes + sizeof block.bytes),
              Bytes(sizeof block.bytes, untouched));
}

// ---- Library life and USB listing ---------------------------------------------------------

TEST_F(Vexmo, LibraryStartStopAndListing) {
    struct Case {
        int32_t init, usb_register, result;
    };
    // A failed comm_init becomes -1 and ends the start at once; a failed watch registration comes
    // back with its own code.
    for (const Case &c :
         {Case{0, 0, 0}, Case{COMM_ERR_NO_MEMORY, 0, -1}, Case{0, COMM_ERR_IO, COMM_ERR_IO}}) {
        SCOPED_TRACE(c.init);
        fake::reset();
        fake::set_result("comm_init", c.init);
        fake::set_result("comm_usb_register", c.usb_register);
        EXPECT_EQ(vexmo_library_init(), c.result);
        if (c.init != 0) {
            EXPECT_EQ(fake::names(), (std::vector<std::string>{"comm_init"}));
            continue;
        }
        const auto &reg = fake::last("comm_usb_register");
        EXPECT_EQ(reg.ptrs, (std::vector<const void *>{nullptr, nullptr}));
    }

    // Closing down reports success even if the transport fails, and the watch is removed before
    // the transport is shut.
    fake::set_result("comm_shut", COMM_ERR_IO);
    EXPECT_EQ(vexmo_library_shut(), 0);
    EXPECT_EQ(fake::names({"comm_usb_deregister", "comm_shut"}),
              (std::vector<std::string>{"comm_usb_deregister", "comm_shut"}));

    fake::set_usb_list({"USBS:1-1/c44", "USBS:1-2/c4d"});
    fake::set_result("comm_list_devices_usb", COMM_ERR_PERMISSION);
    char entries[3 * 128] = {};
    int32_t count = 0;
    // The error and the filled list come back together, so a caller may see a count of 2 next to
    // COMM_ERR_PERMISSION.
    EXPECT_EQ(vexmo_list_usb_devices(entries, 3, &count), COMM_ERR_PERMISSION);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fake::last("comm_list_devices_usb").ints[1], 3);
    // The second entry starts at byte 128; its product is not c44, so the prefix stays USBS.
    EXPECT_STREQ(entries + 128, "USBS:1-2/c4d");
}

} // namespace
