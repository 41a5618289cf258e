// SPDX-License-Identifier: MIT
// USB instruments in a umockdev testbed: enumeration, opening by USB string, the device watch
// and unplugging. Runs under umockdev-wrapper.
#include <umockdev.h>

#include <future>
#include <thread>

#include "tarvel_test_support.h"

using namespace tarvel_test;

#if defined(__SANITIZE_THREAD__)
// The testbed (umockdev, its preload and glib) keeps shared state of its own that the race
// detector cannot follow; these entries cover only races with a frame inside those libraries.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
    // The race detector's runtime looks this function up by name and reads one suppression per
    // line, so each entry needs its newline.
    return "race:libumockdev.so\n"
           "race:libumockdev-preload.so\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n";
}
#endif

namespace {

// Sysfs path with /sys in front, as the uevent and remove calls take it. The records built by
// usb_device name the same devices without /sys.
const std::string root = "/sys/devices/pci0000:00/0000:00:14.0/usb1/";

std::string usb_device(const std::string &port, const char *vid, const char *pid,
                       const std::string &tty, const char *manufacturer = "Vexmo",
                       const char *product = "Meter") {
    const std::string dev = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
    return "P: " + dev + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vid +
           "\nA: idProduct=" + pid + "\nA: manufacturer=" + manufacturer +
           "\nA: product=" + product + "\nA: serial=A0001\n\n" + "P: " + dev + "/" + port +
           ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n" + "P: " + dev + "/" + port +
           ":1.0/tty/" + tty + "\nN: " + tty + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty +
           "\n\n";
}

// For 1-5 and ttyACM5 this gives root followed by 1-5/1-5:1.0/tty/ttyACM5, the path of the third
// record from usb_device.
std::string tty_syspath(const std::string &port, const std::string &tty) {
    return root + port + "/" + port + ":1.0/tty/" + tty;
}

// Collects the reports of the device watch. The callback and the waiting test share events, so
// both access it under mx.
struct watch_log {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, std::string>> events;

    static void fn(int32_t event, const char *conn, void *user) {
        auto *w = static_cast<watch_log *>(user);
        std::lock_guard lk(w->mx);
        // Stores its own copy of the string, so the log does not depend on how long conn stays
        // valid.
        w->events.emplace_back(event, conn);
        w->cv.notify_all();
    }
    // Searches the whole log, so a report that came before the call counts as well, and other
    // reports in between do no harm.
    bool wait_for(int32_t event, const std::string &conn) {
        std::unique_lock lk(mx);
        return cv.wait_for(lk, bound, [&] {
            for (auto &e : events)
                if (e.first == event && e.second == conn)
                    return true;
            return false;
        });
    }
};

class usb : public transport {
protected:
    void SetUp() override {
        tb = umockdev_testbed_new();
        GError *error = nullptr;
        const std::string devices =
            usb_device("1-1", "1781", "0c44", "ttyACM0") +
            usb_device("1-10", "1781", "0c4d", "ttyACM1", "Vexmo", "Logger") +
            usb_device("1-2", "1781", "0c4d", "ttyACM2", "Other") +
            usb_device("2-1", "1781", "0c50", "ttyACM3") + // product id out of range
            usb_device("1-3", "0403", "6001", "ttyUSB0") + // another vendor
            "P: /devices/platform/serial8250/tty/ttyS0\nN: ttyS0\nE: SUBSYSTEM=tty\n"
            "E: DEVNAME=/dev/ttyS0\n\n"; // not on USB
        ASSERT_TRUE(umockdev_testbed_add_from_string(tb, devices.c_str(), &error))
            << (error ? error->message : "");
        transport::SetUp();
    }
    void TearDown() override {
        comm_usb_deregister();
        transport::TearDown();
        g_object_unref(tb);
    }
    std::vector<std::string> list(int32_t max, int32_t &count, const char *manufacturer = "",
                                  const char *product = "") {
        entries.assign(static_cast<size_t>(max + 1) * COMM_CONN_STRING_MAX, '#');
        count = -1;
        EXPECT_EQ(comm_list_devices_usb(0, entries.data(), max, &count, manufacturer, product,
                                        0x1781, 0x1781, 0x0c44, 0x0c4d),
                  COMM_OK);
        std::vector<std::string> got;
        for (int32_t i = 0; i < count; ++i)
            got.emplace_back(entries.data() + static_cast<size_t>(i) * COMM_CONN_STRING_MAX);
        for (size_t i = static_cast<size_t>(count) * COMM_CONN_STRING_MAX; i < entries.size(); ++i)
            if (entries[i] != '#') {
                ADD_FAILURE() << "written past the reported entries at byte " << i;
                break;
            }
        return got;
    }
    int master_of(const char *devnode) { return umockdev_testbed_get_dev_fd(tb, devnode); }

    UMockdevTestbed *tb = nullptr;
    std::string entries;
};

using entries_t = std::vector<std::string>;

TEST_F(usb, ListsMatchingInstrumentsInPortOrder) {
    int32_t count;
    EXPECT_EQ(list(8, count), (entries_t{"USBS:1-1/0c44", "USBS:1-2/0c4d", "USBS:1-10/0c4d"}));
    EXPECT_EQ(list(2, count), (entries_t{"USBS:1-1/0c44", "USBS:1-2/0c4d"}));
    EXPECT_EQ(list(0, count), entries_t{});
    EXPECT_EQ(list(8, count, "Vexmo"), (entries_t{"USBS:1-1/0c44", "USBS:1-10/0c4d"}));
    EXPECT_EQ(list(8, count, "Vexmo", "Logger"), (entries_t{"USBS:1-10/0c4d"}));
    EXPECT_EQ(list(8, count, "Nobody"), entries_t{});

    std::vector<char> all(8 * COMM_CONN_STRING_MAX);
    EXPECT_EQ(
        comm_list_devices_usb(0, all.data(), 8, &count, nullptr, nullptr, 0, 0xffff, 0, 0xffff),
        COMM_OK);
    EXPECT_EQ(count, 5) << "every USB tty, none of the others";
    EXPECT_EQ(comm_list_devices_usb(0, all.data(), 8, nullptr, "", "", 0, 1, 0, 1),
              COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_list_devices_usb(0, nullptr, 8, &count, "", "", 0, 1, 0, 1), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_list_devices_usb(0, all.data(), -1, &count, "", "", 0, 1, 0, 1),
              COMM_ERR_CONN_STR);
}

TEST_F(usb, BuildsStringsForTheNthAttachedInstrument) {
    struct {
        const char *text;
        // Counts from 0 through the devices with matching ids, in port order. For 0x0c4d index 0
        // is 1-2, index 1 is 1-10 and index 2 finds nothing.
        int32_t index;
        uint16_t pid;
        int32_t rc;
        const char *expected;
    } cases[] = {
        {"USBS", 0, 0x0c4d, COMM_OK, "USBS:1-2/0c4d"},
        {"USBU:", 1, 0x0c4d, COMM_OK, "USBU:1-10/0c4d"},
        {"USBF", 0, 0x0c44, COMM_OK, "USBF:1-1/0c44"},
        {"USBS", 2, 0x0c4d, COMM_ERR_NO_DEVICE, ""},
        {"USBS", 0, 0x0c45, COMM_ERR_NO_DEVICE, ""},
        {"USBS", -1, 0x0c4d, COMM_ERR_CONN_STR, ""},
        {"USBS:9-9/0c44", 5, 0x0c44, COMM_OK, "USBS:9-9/0c44"}, // a given port is not looked up
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        char out[COMM_CONN_STRING_MAX];
        EXPECT_EQ(comm_make_conn_string_usb(out, c.text, c.index, 0x1781, c.pid), c.rc);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST_F(usb, OpensTheInstrumentBehindAPortAndProductId) {
    int32_t h = 0;
    EXPECT_EQ(connect(rec, "USBS:1-1/0c4d", h), COMM_ERR_NO_DEVICE) << "wrong product id";
    EXPECT_EQ(connect(rec, "USBS:1-7/0c44", h), COMM_ERR_NO_DEVICE) << "no such port";
    ASSERT_EQ(connect(rec, "USBF:1-10/0c4d", h), COMM_OK);
    comm_link_info opened{}, described{}, absent{};
    opened.size = described.size = absent.size = int32_t(sizeof opened);
    ASSERT_EQ(comm_get_link_info(h, &opened), COMM_OK);
    EXPECT_EQ(opened.kind, COMM_LINK_USB);
    EXPECT_EQ(opened.baud, 0) << "a USB string names no speed";
    EXPECT_STREQ(opened.device, "/dev/ttyACM1");
    // Told without a connection, for one that failed: the same node, or none when nothing is
    // attached at the port.
    ASSERT_EQ(comm_describe_link("USBS:1-10/0c4d", &described), COMM_OK);
    EXPECT_STREQ(described.device, "/dev/ttyACM1");
    ASSERT_EQ(comm_describe_link("USBS:1-7/0c44", &absent), COMM_OK);
    EXPECT_EQ(absent.kind, COMM_LINK_USB);
    EXPECT_STREQ(absent.device, "");
    EXPECT_EQ(connect(another_recorder(), "USBS:1-10/0c4d", h), COMM_ERR_BUSY);
    const int master = master_of("/dev/ttyACM1");
    ASSERT_GE(master, 0);
    ASSERT_EQ(::write(master, "hi", 2), 2);
    EXPECT_TRUE(rec.wait_data("hi"));
    ASSERT_EQ(comm_write(h, "cmd", 3, 0, 1000), COMM_OK);
    char buf[3];
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(::read(master, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cmd");
}

TEST_F(usb, UnplugTakesTheLinkDownAndTheWatchReportsIt) {
    watch_log log;
    ASSERT_EQ(comm_usb_register(watch_log::fn, &log), COMM_OK);
    int32_t h = 0, other = 0;
    ASSERT_EQ(connect(rec, "USBS:1-1/0c44", h), COMM_OK);
    recorder &bystander = another_recorder();
    ASSERT_EQ(connect(bystander, "USBS:1-2/0c4d", other), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_UP));

    // The event is sent while the device still exists in the testbed, and only then is its tree
    // removed.
    umockdev_testbed_uevent(tb, (root + "1-1").c_str(), "remove");
    umockdev_testbed_remove_device(tb, (root + "1-1").c_str());
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_DOWN));
    EXPECT_EQ(comm_get_state(h), COMM_STATE_DOWN);
    EXPECT_EQ(comm_write(h, "x", 1, 0, 100), COMM_ERR_LINK_DOWN);
    EXPECT_TRUE(log.wait_for(COMM_USB_REMOVED, "USBS:1-1/0c44"));
    EXPECT_EQ(comm_get_state(other), COMM_STATE_UP) << "the other instrument stays";

    GError *error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(
        tb, usb_device("1-5", "1781", "0c44", "ttyACM5").c_str(), &error));
    // Arrival is announced for the tty, while the removal above was announced for the USB device;
    // the watch has to handle both levels.
    umockdev_testbed_uevent(tb, tty_syspath("1-5", "ttyACM5").c_str(), "add");
    EXPECT_TRUE(log.wait_for(COMM_USB_ARRIVED, "USBS:1-5/0c44"));

    // A null callback is a valid registration: it takes the place of log, and the watch goes on
    // without reporting.
    EXPECT_EQ(comm_usb_register(nullptr, nullptr), COMM_OK) << "a second registration replaces";
    EXPECT_EQ(comm_usb_deregister(), COMM_OK);
    EXPECT_EQ(comm_usb_deregister(), COMM_OK);
    // Checked last, so it covers the removal, the arrival and the end of the watch.
    EXPECT_EQ(recorder::count_of(bystander.snapshot(), COMM_EV_LINK_DOWN), 0u);
}

// Without a callback the watch only keeps USB links honest, and costs no scan; a callback given
// later still hears of the removal of a device that was there before it.
TEST_F(usb, AWatchWithoutACallbackTakesLinksDownAndReportsOnceGivenOne) {
    ASSERT_EQ(comm_usb_register(nullptr, nullptr), COMM_OK);
    int32_t h = 0;
    ASSERT_EQ(connect(rec, "USBS:1-1/0c44", h), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_UP));
    umockdev_testbed_uevent(tb, (root + "1-1").c_str(), "remove");
    umockdev_testbed_remove_device(tb, (root + "1-1").c_str());
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_DOWN));
    EXPECT_EQ(comm_get_state(h), COMM_STATE_DOWN);

    watch_log log;
    // Registers again without deregistering, which gives the running watch its callback.
    ASSERT_EQ(comm_usb_register(watch_log::fn, &log), COMM_OK);
    umockdev_testbed_uevent(tb, (root + "1-2").c_str(), "remove");
    umockdev_testbed_remove_device(tb, (root + "1-2").c_str());
    ASSERT_TRUE(log.wait_for(COMM_USB_REMOVED, "USBS:1-2/0c4d"));
    std::lock_guard lk(log.mx); // events come in order: an earlier report would be here
    // The one entry is the removal of 1-2; that of 1-1 happened before there was a callback and
    // must not be reported afterwards.
    EXPECT_EQ(log.events.size(), 1u) << "only what happened after the callback is reported";
}

} // namespace
