// SPDX-License-Identifier: MIT
// Library services: handler table rules, send attempts, USB listing and connection strings,
// the thin transport adapters, start-up and shut-down, and the Bluetooth pairing PIN.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "mxx_comm.h"

using ::testing::ElementsAre;

namespace {

void handler_a(int32_t, MXX_conn_ctx *, const uint8_t *, void *) {}
void handler_b(int32_t, MXX_conn_ctx *, const uint8_t *, void *) {}

class Hooks : public command_test::Connected {
protected:
    Hooks() : Connected("TCP:x:1,1000") {}
    // Ordinary registrations of codes first..last, all with handler_a.
    void fill(int first, int last) {
        // Both ends are included, so fill(1, 255) makes 255 registrations. A failed ASSERT leaves
        // this helper but not the calling test, which is why the callers check hook_count
        // themselves.
        for (int c = first; c <= last; ++c)
            ASSERT_EQ(MXX_hook_async_event(h, uint16_t(c), handler_a), 0) << c;
    }
};

// A slot is keyed by the pair of code and handler. Of the five calls, the first, third and fourth
// bring a new pair and take slots 0, 1 and 2; the second and fifth repeat a pair, succeed and
// store nothing, so the count ends at 3.
TEST_F(Hooks, DuplicatePairTakesOneSlotOtherHandlerAnother) {
    EXPECT_EQ(MXX_hook_async_event(h, 9001, handler_a), 0);
    EXPECT_EQ(MXX_hook_async_event(h, 9001, handler_a), 0);
    EXPECT_EQ(MXX_hook_async_event(h, 9001, handler_b), 0);
    EXPECT_EQ(MXX_hook_async_event(h, 9002, nullptr), 0); // null takes a slot too
    EXPECT_EQ(MXX_hook_async_event(h, 9002, nullptr), 0);
    ASSERT_EQ(ctx()->hook_count, 3);
    EXPECT_EQ(ctx()->hooks[0].handler, handler_a);
    EXPECT_EQ(ctx()->hooks[1].handler, handler_b);
    EXPECT_EQ(ctx()->hooks[2].code, 9002);
    EXPECT_EQ(ctx()->hooks[254].code, 0);
}

// The table has 255 slots, 0 to 254. Codes 1 to 255 land in order, code n in slot n - 1, so
// ordinary hooks may use the last slot too as long as no catch-all holds it.
TEST_F(Hooks, FullOrdinaryTableRefusesNewPairsAndCatchAll) {
    fill(1, 255);
    EXPECT_EQ(ctx()->hook_count, 255);
    EXPECT_EQ(ctx()->hooks[254].code, 255);
    EXPECT_EQ(MXX_hook_async_event(h, 256, handler_a), -1);
    // A catch-all fits only slot 254, which code 255 now holds; an ordinary entry is not pushed
    // out for it.
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_b), -1);
    EXPECT_EQ(MXX_hook_async_event(h, 7, handler_a), 0);   // repeats still succeed,
    EXPECT_EQ(MXX_hook_async_event(h, 255, handler_a), 0); // also the one in slot 254
    EXPECT_EQ(ctx()->hook_count, 255);
    EXPECT_EQ(ctx()->hooks[254].code, 255);
}

// A catch-all goes straight to slot 254 and is not counted in hook_count, so 254 ordinary pairs
// still fit into slots 0 to 253.
TEST_F(Hooks, CatchAllFirstLeaves254OrdinarySlots) {
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_b), 0);
    EXPECT_EQ(ctx()->hook_count, 0);
    fill(1, 254);
    EXPECT_EQ(MXX_hook_async_event(h, 255, handler_a), -1);
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_a), -1); // no replacement at 254
    EXPECT_EQ(ctx()->hook_count, 254);
    EXPECT_EQ(ctx()->hooks[254].code, MXX_HOOK_ANY);
    EXPECT_EQ(ctx()->hooks[254].handler, handler_b);
}

// The opposite order to the test above: the ordinary pairs come first and slot 254 is still free,
// so the catch-all is accepted. From then on the table is full for new ordinary codes, as 999
// shows.
TEST_F(Hooks, CatchAllTakesFreeLastSlotAt254) {
    fill(1, 254);
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_b), 0);
    EXPECT_EQ(ctx()->hook_count, 254);
    EXPECT_EQ(ctx()->hooks[254].code, MXX_HOOK_ANY);
    EXPECT_EQ(MXX_hook_async_event(h, 999, handler_a), -1);
}

// With 10 ordinary entries a new catch-all overwrites the old one in slot 254, whereas at a count
// of 254 the same call is refused. A change to the full-table check has to keep both outcomes.
TEST_F(Hooks, SecondCatchAllReplacesFirst) {
    fill(1, 10);
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_a), 0);
    EXPECT_EQ(MXX_hook_async_event(h, MXX_HOOK_ANY, handler_b), 0);
    EXPECT_EQ(ctx()->hook_count, 10);
    EXPECT_EQ(ctx()->hooks[254].handler, handler_b);
}

// One handle can stand for several container entries, and a registration is written to each of
// them. The entry under h + 1 shows that a neighbour is left alone.
TEST_F(Hooks, RegistrationReachesEveryEntryWithTheHandleOnly) {
    MXX_conn_ctx twin{};
    MXX_conn_ctx other{};
    fake::add_container_entry(h, &twin);
    fake::add_container_entry(h + 1, &other);
    EXPECT_EQ(MXX_hook_async_event(h, 42, handler_a), 0);
    EXPECT_EQ(ctx()->hook_count, 1);
    EXPECT_EQ(twin.hook_count, 1);
    EXPECT_EQ(twin.hooks[0].code, 42);
    EXPECT_EQ(other.hook_count, 0);

    EXPECT_EQ(MXX_hook_async_event(99, 43, handler_a), 0); // no such handle: nothing stored
    EXPECT_EQ(ctx()->hook_count, 1);
    EXPECT_EQ(twin.hook_count, 1);
}

TEST_F(Hooks, SendAttemptsStoredAsGivenOnMatchingEntries) {
    MXX_conn_ctx twin{};
    MXX_conn_ctx other{};
    other.num_try = 1;
    fake::add_container_entry(h, &twin);
    fake::add_container_entry(h + 1, &other);
    // Zero and negative counts are stored as they come, with no clamping, so code that reads
    // num_try has to cope with them.
    for (int32_t n : {3, 0, -5}) {
        MXX_set_cmd_num_try(h, n);
        EXPECT_EQ(ctx()->num_try, n);
        EXPECT_EQ(twin.num_try, n);
        EXPECT_EQ(other.num_try, 1);
    }
    MXX_set_cmd_num_try(77, 9);
    EXPECT_EQ(ctx()->num_try, -5);
}

// ---- USB list ------------------------------------------------------------------------------

constexpr size_t entry = COMM_CONN_STRING_MAX;

// Entries have a fixed width and lie back to back, so entry 1 starts at byte 128. The length
// search is bounded by that width because an entry may fill it completely, with no terminator.
std::string entry_text(const std::vector<char> &buf, size_t i) {
    const char *p = buf.data() + i * entry;
    return std::string(p, strnlen(p, entry));
}

struct UsbCase {
    const char *name;
    std::string listed;
    std::string after;
};
void PrintTo(const UsbCase &c, std::ostream *os) { *os << c.name; }

class UsbRewrite : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbRewrite, RenamesOnlyProductC44) {
    fake::reset();
    fake::set_usb_list({GetParam().listed});
    std::vector<char> buf(entry, 'z');
    int32_t count = -1;
    EXPECT_EQ(MXX_list_usb_devices(buf.data(), 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entry_text(buf, 0), GetParam().after);
}

// What counts is the text after the last slash, read as a hexadecimal number: c44, 0C44 and
// 00000c44 are equal, c4d and zz do not match, and in USBS:c44/1 the number is 1. On a match the
// first four bytes become USBF whatever they were, so /c44, just four bytes long, is replaced
// entirely.
INSTANTIATE_TEST_SUITE_P(
    Services, UsbRewrite,
    ::testing::Values(UsbCase{"lower", "USBS:1-1.4/c44", "USBF:1-1.4/c44"},
                      UsbCase{"upper", "USBU:1-1.4/0C44", "USBF:1-1.4/0C44"},
                      UsbCase{"leading_zeros", "USBS:2-1/00000c44", "USBF:2-1/00000c44"},
                      UsbCase{"last_slash_counts", "USBS:3-1/c4d/c44", "USBF:3-1/c4d/c44"},
                      UsbCase{"c4d_unchanged", "USBS:1-2/c4d", "USBS:1-2/c4d"},
                      UsbCase{"c45_unchanged", "USBU:1-2/C45", "USBU:1-2/C45"},
                      UsbCase{"no_slash_unchanged", "USBS:1-2", "USBS:1-2"},
                      UsbCase{"unparsable_unchanged", "USBS:1-2/zz", "USBS:1-2/zz"},
                      UsbCase{"last_slash_not_c44", "USBS:c44/1", "USBS:c44/1"},
                      UsbCase{"short_entry", "/c44", "USBF"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UsbList, PassesFixedFiltersAndResultEvenOnFailure) {
    fake::reset();
    fake::set_usb_list({"USBS:1-1/c44"});
    fake::set_result("comm_list_devices_usb", COMM_ERR_IO);
    std::vector<char> buf(3 * entry);
    int32_t count = 0;
    EXPECT_EQ(MXX_list_usb_devices(buf.data(), 3, &count), COMM_ERR_IO);
    EXPECT_EQ(entry_text(buf, 0), "USBF:1-1/c44"); // rewritten whatever the result
    const auto &c = fake::last("comm_list_devices_usb");
    EXPECT_THAT(c.ints, ElementsAre(0, 3, 0x1781, 0x1781, 0x0C44, 0x0C4D));
    EXPECT_EQ(c.ptrs[0], buf.data());
    EXPECT_EQ(c.ptrs[1], &count);
    EXPECT_THAT(c.strs, ElementsAre("", ""));
}

TEST(UsbList, StaysInsideEachEntryAndTheBuffer) {
    fake::reset();
    // Entry 0 fills all 128 bytes with no terminator and ends in "/c4"; a search past it would
    // read "/c44" out of entry 1. Entry 2 ends in "/c44" exactly at byte 128.
    std::string no_nul = "USBS:" + std::string(entry - 5 - 3, 'x') + "/c4";
    std::string exact = "USBS:" + std::string(entry - 5 - 4, 'y') + "/c44";
    ASSERT_EQ(no_nul.size(), entry);
    ASSERT_EQ(exact.size(), entry);
    // The walk has to stop at the smaller of the reported 9 and the capacity 3, while the count
    // itself is handed back as 9.
    fake::set_usb_list({no_nul, "4", exact}, 9); // reports more than the buffer holds
    std::vector<char> buf(3 * entry); // heap: a sanitizer build catches any visit past it
    int32_t count = 0;
    EXPECT_EQ(MXX_list_usb_devices(buf.data(), 3, &count), 0);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(std::string(buf.data(), entry), no_nul);
    EXPECT_EQ(entry_text(buf, 1), "4");
    EXPECT_EQ(std::string(buf.data() + 2 * entry, entry), "USBF" + exact.substr(4));
}

TEST(UsbList, VisitsOnlyTheReportedCount) {
    fake::reset();
    fake::set_usb_list({"USBS:1/c44", "USBS:2/c44"}, 1);
    std::vector<char> buf(2 * entry);
    int32_t count = 0;
    MXX_list_usb_devices(buf.data(), 2, &count);
    EXPECT_EQ(entry_text(buf, 0), "USBF:1/c44");
    EXPECT_EQ(entry_text(buf, 1), "USBS:2/c44");
    // Converted to an unsigned size, -3 would become a huge count and lead the walk out of the
    // buffer; it has to mean no entries.
    fake::set_usb_list({"USBS:1/c44"}, -3);
    EXPECT_EQ(MXX_list_usb_devices(buf.data(), 2, &count), 0);
}

// ---- Connection strings ---------------------------------------------------------------------

struct UsbConnCase {
    const char *text;
    int32_t result; // -1: refused without calling the transport
    int64_t pid;
};
void PrintTo(const UsbConnCase &c, std::ostream *os) { *os << c.text; }

class UsbConnString : public ::testing::TestWithParam<UsbConnCase> {};

TEST_P(UsbConnString, PrefixSelectsProductId) {
    fake::reset();
    fake::set_result("comm_make_conn_string_usb", 17);
    char out[COMM_CONN_STRING_MAX] = "untouched";
    const auto &c = GetParam();
    EXPECT_EQ(MXX_make_usb_conn_string(out, c.text, 5), c.result);
    // A refusal happens before the transport is called and leaves the output buffer as it was.
    if (c.result == -1) {
        EXPECT_TRUE(fake::calls().empty());
        EXPECT_STREQ(out, "untouched");
        return;
    }
    const auto &call = fake::last("comm_make_conn_string_usb");
    EXPECT_EQ(call.ptrs[0], out);
    EXPECT_EQ(call.strs[0], c.text);
    EXPECT_THAT(call.ints, ElementsAre(5, 0x1781, c.pid));
}

// The first four characters decide, and they must be in upper case: USBS passes without a colon or
// path, usbs is refused. USBF and USBS select 0x0C44, USBU selects 0x0C45, and shorter or unknown
// prefixes are refused.
INSTANTIATE_TEST_SUITE_P(Services, UsbConnString,
                         ::testing::Values(UsbConnCase{"USBF:1-1.4/c44", 17, 0x0C44},
                                           UsbConnCase{"USBS", 17, 0x0C44},
                                           UsbConnCase{"USBU:", 17, 0x0C45},
                                           UsbConnCase{"usbs:1-1/c44", -1, 0},
                                           UsbConnCase{"USB", -1, 0}, UsbConnCase{"", -1, 0},
                                           UsbConnCase{"USBX:1-1", -1, 0}));

// The null check must come before the prefix is read. The suite name is free for a plain TEST
// because the parameterised one runs as Services/UsbConnString.
TEST(UsbConnString, NullTextRefused) {
    fake::reset();
    char out[COMM_CONN_STRING_MAX];
    EXPECT_EQ(MXX_make_usb_conn_string(out, nullptr, 0), -1);
    EXPECT_TRUE(fake::calls().empty());
}

// ---- Thin adapters: one transport call with fixed values, its result passed back ------------

void bt_found(const char *, const char *, uint32_t, void *) {}
// These have file scope so that the captureless lambdas below and the expected pointer lists refer
// to the same addresses.
char out_buf[COMM_CONN_STRING_MAX];
int32_t found_count;
int token;

struct Adapter {
    const char *name;
    std::function<int32_t()> call;
    const char *transport;
    std::vector<int64_t> ints;
    std::vector<const void *> ptrs;
    std::vector<std::string> strs;
};
void PrintTo(const Adapter &c, std::ostream *os) { *os << c.name; }

class Adapters : public ::testing::TestWithParam<Adapter> {};

TEST_P(Adapters, CallTransportOnceWithFixedValues) {
    fake::reset();
    const auto &c = GetParam();
    fake::set_result(c.transport, -4242);
    EXPECT_EQ(c.call(), -4242);
    ASSERT_EQ(fake::calls().size(), 1u);
    const auto &call = fake::calls()[0];
    EXPECT_EQ(call.name, c.transport);
    EXPECT_EQ(call.ints, c.ints);
    EXPECT_EQ(call.ptrs, c.ptrs);
    EXPECT_EQ(call.strs, c.strs);
}

// Each text is named once because two equal string literals need not share an address, and the
// rows compare addresses.
const char *host = "instrument.local";
const char *path = "/dev/ttyUSB0";
const char *bt_addr = "00:11:22:33:44:55";

// Arguments given in the lambda should reappear in the lists; the remaining numbers are fixed by
// the library. Port 65535 would come out as -1 if it went through a signed 16-bit type.
INSTANTIATE_TEST_SUITE_P(
    Services, Adapters,
    ::testing::Values(
        Adapter{"serial",
                [] { return MXX_make_serial_conn_string(out_buf, 65535); },
                "comm_make_conn_string_serial",
                {65535, 115200, 8, 1, 0, 0},
                {out_buf},
                {}},
        Adapter{"serial_path",
                [] { return MXX_make_serial_path_conn_string(out_buf, path); },
                "comm_make_conn_string_serial_path",
                {115200, 8, 1, 0, 0},
                {out_buf, path},
                {path}},
        Adapter{"net",
                [] { return MXX_make_net_conn_string(out_buf, host, 65535); },
                "comm_make_conn_string_net",
                {65535, 1000},
                {out_buf, host},
                {host}},
        Adapter{"wait_connected",
                [] { return MXX_wait_connected(3, 5000); },
                "comm_wait_connected",
                {3, 5000},
                {},
                {}},
        Adapter{"disconnect", [] { return MXX_disconnect(4); }, "comm_disconnect", {4}, {}, {}},
        Adapter{"state", [] { return MXX_get_conn_state_id(5); }, "comm_get_state", {5}, {}, {}},
        Adapter{"bt_available",
                [] { return MXX_bt_is_available(); },
                "comm_bt_is_available",
                {},
                {},
                {}},
        Adapter{"bt_discover",
                [] { return MXX_comm_bt_discover(bt_found, &token); },
                "comm_bt_discover",
                {0xFFE050},
                {reinterpret_cast<const void *>(&bt_found), &token},
                {}},
        Adapter{"bt_cancel",
                [] { return MXX_comm_bt_discover_cancel(); },
                "comm_bt_discover_cancel",
                {},
                {},
                {}},
        Adapter{"bt_wait",
                [] { return MXX_comm_bt_discover_wait(7000, &found_count); },
                "comm_bt_discover_wait",
                {7000},
                {&found_count},
                {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Bluetooth pairing PIN ------------------------------------------------------------------

std::string pin_in_bt_string() {
    // Resetting the fake drops its recorded calls but not the PIN, which the library holds; that
    // is why a PIN set before this call still shows up here.
    fake::reset();
    EXPECT_EQ(MXX_make_bt_conn_string(out_buf, bt_addr, 3), 0);
    const auto &c = fake::last("comm_make_conn_string_bt");
    EXPECT_EQ(c.ptrs[0], out_buf);
    EXPECT_EQ(c.strs[0], bt_addr);
    EXPECT_THAT(c.ints, ElementsAre(3, 0xFFE050, 1, 60000));
    return c.strs[1];
}

// Taken before any test can change the setting.
std::string default_pin;
// GoogleTest runs an environment's SetUp before the first test, so the value is captured in time
// even when the tests are shuffled or filtered.
struct DefaultPin : ::testing::Environment {
    void SetUp() override { default_pin = pin_in_bt_string(); }
};
// The variable is there to run the registration during static initialisation, ahead of the test
// run. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *default_pin_env = ::testing::AddGlobalTestEnvironment(new DefaultPin);

TEST(BtPin, DefaultIsTheBuildSetting) { EXPECT_EQ(default_pin, "5831"); }

TEST(BtPin, SetterTakesExactlyFourDigits) {
    // Leading zeros have to survive, so the PIN must be handled as text and not as a number.
    ASSERT_EQ(MXX_set_bt_pin("0042"), 0);
    EXPECT_EQ(pin_in_bt_string(), "0042");
    // The entries with a blank or a minus in front are four characters long and would pass a plain
    // number conversion. The last one looks like four digits, but these are full-width characters
    // of several bytes each.
    for (const char *bad : {"123", "12345", "12a4", "", " 123", "-123", "１２３４"}) {
        EXPECT_EQ(MXX_set_bt_pin(bad), -1) << bad;
        EXPECT_EQ(pin_in_bt_string(), "0042") << bad;
    }
    EXPECT_EQ(MXX_set_bt_pin(nullptr), -1);
    // The setting outlives the test, so the default is put back for whatever runs next.
    ASSERT_EQ(MXX_set_bt_pin(default_pin.c_str()), 0);
    EXPECT_EQ(pin_in_bt_string(), default_pin);
}

// ---- Start-up, shut-down, idle wait ---------------------------------------------------------

std::vector<int64_t> wait_args;
int32_t wait_a(int32_t a, uint32_t b, int32_t c) {
    wait_args = {a, b, c};
    return 11;
}
int32_t wait_b(int32_t, uint32_t, int32_t) { return 22; }
void usb_watch(int32_t, const char *, void *) {}

// The callback is a global variable, so it is cleared on both sides of each test: before, against
// leftovers of other tests, and after, so that no later test calls into wait_a.
class Life : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        MXX_wait_callback = nullptr;
    }
    void TearDown() override { MXX_wait_callback = nullptr; }
};

TEST_F(Life, InitStartsTransportThenUsbWatch) {
    fake::set_result("comm_usb_register", COMM_ERR_NO_DEVICE);
    EXPECT_EQ(MXX_init(wait_a, usb_watch, &token), COMM_ERR_NO_DEVICE);
    EXPECT_THAT(fake::names(), ElementsAre("comm_init", "comm_usb_register"));
    const auto &reg = fake::last("comm_usb_register");
    EXPECT_EQ(reg.ptrs[0], reinterpret_cast<const void *>(&usb_watch));
    EXPECT_EQ(reg.ptrs[1], &token);
    EXPECT_EQ(MXX_wait_callback, wait_a); // kept although the watch failed
}

TEST_F(Life, FailedTransportStartKeepsOldCallbackAndNoWatch) {
    ASSERT_EQ(MXX_init(wait_a, nullptr, nullptr), 0);
    fake::set_result("comm_init", COMM_ERR_NO_MEMORY);
    EXPECT_EQ(MXX_init(wait_b, usb_watch, nullptr), -1);
    EXPECT_EQ(fake::count("comm_usb_register"), 1u);
    // 11 comes from wait_a, so the failed start did not install wait_b.
    EXPECT_EQ(MXX_idle_wait(0, 0, 0), 11);
}

TEST_F(Life, IdleWaitCallsCallbackUntilShut) {
    EXPECT_EQ(MXX_idle_wait(1, 2, 3), 0);
    ASSERT_EQ(MXX_init(wait_a, nullptr, nullptr), 0);
    EXPECT_EQ(MXX_idle_wait(-5, 0xFFFF, 7), 11);
    EXPECT_THAT(wait_args, ElementsAre(-5, 65535, 7)); // zero-extended, not sign-extended
    // Both closing steps fail here, yet the second still runs after the first, the result is 0 and
    // the callback is dropped.
    fake::set_result("comm_usb_deregister", -1);
    fake::set_result("comm_shut", -1);
    EXPECT_EQ(MXX_shut(), 0);
    EXPECT_THAT(fake::names({"comm_usb_deregister", "comm_shut"}),
                ElementsAre("comm_usb_deregister", "comm_shut"));
    EXPECT_EQ(MXX_idle_wait(1, 2, 3), 0);
}

} // namespace
