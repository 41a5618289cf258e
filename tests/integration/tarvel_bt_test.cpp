// SPDX-License-Identifier: MIT
// Bluetooth without hardware: the transport against a mocked BlueZ (python-dbusmock's bluez5
// template, extended by tarvel_bt_bluez_mock.py) on a private system bus of the test's own.
// The RFCOMM connect itself needs a kernel adapter; its address building is tested alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bluetooth_rfcomm.h"
#include "tarvel_test_support.h"

// Tests the Bluetooth side of the transport against processes the fixture starts itself: a D-Bus
// daemon on a socket in a temporary directory and a Python mock that answers as org.bluez. The
// tests drive the mock through their own sd-bus connection and watch the library through the comm_
// calls and the discovery callback. The start order matters: bus, environment variable, control
// connection, mock, then comm_init, with teardown running the other way. Child processes are
// started, awaited and stopped by small helpers above the fixture, and a last test checks address
// building without a bus.
extern char **environ;

namespace {

using namespace tarvel_test;
namespace fs = std::filesystem;

// The same value stands as ffe050 in the connection strings below, which write it in hexadecimal
// without a prefix.
constexpr uint32_t instrument_class = 0xFFE050;
// In hexadecimal this is 0x5A020C. What matters to the tests is that it is neither zero nor the
// instrument class, so a filtered discovery has something to leave out.
constexpr uint32_t phone_class = 5898764;

// Runs argv with stdout and stderr into out_file; 0 when it cannot start.
pid_t spawn(const std::vector<std::string> &argv, const std::string &out_file) {
    // The pointers borrow from argv, which outlives the call. The cast is needed because
    // posix_spawnp takes pointers to non-const char, though it does not change the strings.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // The argument array ends at a null pointer; without it the new program would read past the
    // vector.
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Append mode keeps what the file already holds, and creation with 0600 makes it readable to
    // the owner alone.
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the file when it
    // is duplicated to 2. Swapped, stderr would go to the parent's stdout.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    // The p variant searches PATH for names without a slash, such as dbus-daemon. It returns an
    // error number instead of setting errno, and pid is unspecified on failure, hence the reset to
    // 0 that callers test for.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits up to the bound for the child to end: its exit status, or -1.
int reap(pid_t pid, std::chrono::milliseconds within) {
    // The steady clock keeps the limit right when the wall clock is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 10 ms
    // and gives up once the deadline has passed. A child that ended is also reaped here and leaves
    // no zombie.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    // A child killed by a signal gives -1 too, so callers cannot tell that from a timeout by the
    // result alone.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks politely first and uses SIGKILL after three seconds. A pid of 0 or less is left alone,
// which matters because kill would take such a number as a process group. Clearing the caller's
// variable makes a second call do nothing.
void stop(pid_t &pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // A child that died of the SIGTERM also gives -1, but it is reaped by then, so kill finds no
    // such process and the second wait is skipped. Only a child that outlived the first wait is
    // killed and reaped again.
    if (reap(pid, 3s) == -1 && kill(pid, SIGKILL) == 0)
        reap(pid, 3s);
    pid = 0;
}

// Runs a command to its end with its output discarded. True needs exit status 0 within ten
// seconds; a command that cannot start, fails or hangs gives false, and a hanging one is stopped
// before returning.
bool runs_ok(const std::vector<std::string> &argv) {
    pid_t pid = spawn(argv, "/dev/null");
    if (pid == 0)
        return false;
    int rc = reap(pid, 10s);
    if (rc == -1)
        stop(pid);
    return rc == 0;
}

// Importing the very template the mock builds on shows that both the interpreter and the module
// are there. The fixed path is tried before whatever python3 PATH finds, and an empty result makes
// SetUp skip the test.
std::string python_with_dbusmock() {
    for (const char *py : {"/usr/bin/python3", "python3"})
        if (runs_ok({py, "-c", "import dbusmock.templates.bluez5"}))
            return py;
    return {};
}

// A file that does not exist reads as an empty string, so this can be used in failure messages
// before a child has written anything.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True when text holds number on its own, not as part of a longer run of digits (the mock's
// log is full of time stamps).
bool has_number(const std::string &text, const std::string &number) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // For the number 5831 in the text "15831 5831", the first match at index 1 has a digit before
    // it and is passed over. The search goes on from index 2 and finds index 6, which has a space
    // before it and the end of the text after it, so the answer is true.
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1))
        if ((at == 0 || !digit(text[at - 1])) &&
            (at + number.size() == text.size() || !digit(text[at + number.size()])))
            return true;
    return false;
}

struct found_device {
    std::string address;
    std::string name;
    uint32_t device_class;
};

// What the discovery callback reported.
struct found_list {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<found_device> devices;

    // A static function, since the library takes a plain function pointer; the list itself travels
    // in the user pointer and must outlive the discovery. Address and name are copied into strings
    // under the lock, so nothing here depends on how long the caller keeps them.
    static void on_found(const char *address, const char *name, uint32_t cls, void *user) {
        auto *f = static_cast<found_list *>(user);
        std::lock_guard lk(f->mx);
        f->devices.push_back({address, name, cls});
        f->cv.notify_all();
    }
    // Waits until at least n reports have come in and returns false when the time limit passes
    // first. Repeated reports count as well, so a test that cares about duplicates must also check
    // size().
    bool wait_count(size_t n) {
        std::unique_lock lk(mx);
        return cv.wait_for(lk, bound, [&] { return devices.size() >= n; });
    }
    // Keyed by address, so a device reported twice collapses into one entry. That makes comparison
    // independent of the order of reports, but hides duplicates.
    std::map<std::string, std::string> by_address() {
        std::lock_guard lk(mx);
        std::map<std::string, std::string> m;
        for (const found_device &d : devices)
            m[d.address] = d.name;
        return m;
    }
    size_t size() {
        std::lock_guard lk(mx);
        return devices.size();
    }
};

// A private bus with the mocked bluetoothd on it, and a bus connection of the test that drives
// the mock. The library finds the bus through DBUS_SYSTEM_BUS_ADDRESS.
class bt_mock : public ::testing::Test {
protected:
    // GTEST_SKIP and the ASSERT macros return from this function at once, so it may stop after any
    // step. Each resource is therefore stored in a member as soon as it exists, where TearDown
    // finds it.
    void SetUp() override {
        const std::string python = python_with_dbusmock();
        if (python.empty())
            GTEST_SKIP() << "python3-dbusmock is not installed (Debian: python3-dbusmock)";
        if (!runs_ok({"dbus-daemon", "--version"}))
            GTEST_SKIP() << "dbus-daemon is not installed (Debian: dbus)";
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/tarvel-bt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const fs::path socket = dir / "bus";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the daemon is started to read it.
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << socket.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        // With --nofork the daemon stays the direct child, so the stored pid is the one that
        // stop() must signal.
        daemon = spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                        "--nopidfile"},
                       (dir / "daemon.out").string());
        ASSERT_NE(daemon, 0) << "cannot start dbus-daemon";
        address = "unix:path=" + socket.string();
        // Has to come before the mock is spawned, since the child inherits the environment and is
        // told to use the system bus, and before comm_init. The last argument overwrites a value
        // left by an earlier test.
        ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1), 0);
        // The daemon needs a moment before it listens on its socket, so connecting is retried
        // until it works or the limit passes.
        ASSERT_TRUE(eventually([&] { return open_control(); }))
            << "private bus did not come up: " << read_all(dir / "daemon.out");
        mock = spawn({python, "-m", "dbusmock", "--system", "--template", TARVEL_BT_MOCK_TEMPLATE,
                      "-l", (dir / "mock.log").string()},
                     (dir / "mock.out").string());
        ASSERT_NE(mock, 0) << "cannot start the mock";
        // GetNameOwner fails while nobody owns org.bluez, so its first success means the mock has
        // claimed the name. Starting the library sooner could make it see a bus without BlueZ.
        ASSERT_TRUE(eventually([&] {
            return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetNameOwner", nullptr, nullptr, "s",
                                      "org.bluez") >= 0;
        })) << "mocked bluetoothd did not come up: "
            << read_all(dir / "mock.out");
        ASSERT_EQ(comm_init(), COMM_OK);
        started = true;
    }

    // googletest calls this after a skipped or failed SetUp too, so every step checks that its
    // resource exists. The library is shut down first, while the bus and the mock are still there
    // to answer it, and the bus daemon is stopped after the mock that uses it.
    void TearDown() override {
        if (started) {
            EXPECT_EQ(comm_shut(), COMM_OK);
        }
        if (bus)
            sd_bus_flush_close_unref(bus);
        bus = nullptr;
        stop(mock);
        stop(daemon);
        if (!dir.empty()) {
            std::error_code ec;
            // The overload with an error code does not throw when something cannot be removed, so
            // cleanup trouble does not fail the test.
            fs::remove_all(dir, ec);
        }
    }

    // Polls a condition every 20 ms. It is tested before the deadline is looked at, so it runs at
    // least once and once more after the last sleep.
    template <class F> static bool eventually(F f) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!f()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    bool open_control() {
        if (sd_bus_new(&bus) < 0)
            return false;
        // Setting the bus client flag makes sd-bus send the Hello call that a bus daemon expects
        // first; without it the connection would be treated as a direct peer.
        if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0)
            return true;
        // sd_bus_unref returns a null pointer, so a failed try leaves the member empty for the
        // next try and for TearDown.
        bus = sd_bus_unref(bus);
        return false;
    }

    // Calls a method of the mock and fails the test when it errs.
    template <class... A>
    void call(const std::string &path, const char *iface, const char *member, const char *types,
              A... args) {
        sd_bus_error err = SD_BUS_ERROR_NULL;
        // The arguments go through C varargs, so their types must match the signature exactly. For
        // "sa{sv}" they are the interface name, the number of dictionary entries, then per entry
        // the key, the variant's type and the value, as in "Class", "u", cls.
        int r = sd_bus_call_method(bus, "org.bluez", path.c_str(), iface, member, &err, nullptr,
                                   types, args...);
        EXPECT_GE(r, 0) << member << ": " << (err.message ? err.message : "");
        sd_bus_error_free(&err);
    }

    std::string add_adapter() {
        sd_bus_message *reply = nullptr;
        const char *path = "";
        EXPECT_GE(sd_bus_call_method(bus, "org.bluez", "/", "org.bluez.Mock", "AddAdapter", nullptr,
                                     &reply, "ss", "hci0", "field laptop"),
                  0);
        if (reply)
            sd_bus_message_read(reply, "s", &path);
        // The string read from the reply points into the message, so it is copied before the
        // message is released. If the call failed, the path stays empty and the expectation above
        // has already marked the test as failed.
        std::string p = path;
        sd_bus_message_unref(reply);
        return p;
    }

    std::string add_device(const char *addr, const char *name, uint32_t cls) {
        sd_bus_message *reply = nullptr;
        const char *path = "";
        EXPECT_GE(sd_bus_call_method(bus, "org.bluez", "/", "org.bluez.Mock", "AddDevice", nullptr,
                                     &reply, "sss", "hci0", addr, name),
                  0);
        if (reply)
            sd_bus_message_read(reply, "s", &path);
        std::string p = path;
        sd_bus_message_unref(reply);
        // Class 0 leaves the property alone, which gives a device without a class. Otherwise the
        // class follows in a second call, so it arrives as a property change after the device has
        // been added.
        if (cls != 0)
            call(p, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}", "org.bluez.Device1",
                 1, "Class", "u", cls);
        return p;
    }

    void set_text(const std::string &path, const char *iface, const char *name, const char *value) {
        sd_bus_error err = SD_BUS_ERROR_NULL;
        EXPECT_GE(
            sd_bus_set_property(bus, "org.bluez", path.c_str(), iface, name, &err, "s", value), 0)
            << name;
        sd_bus_error_free(&err);
    }

    // Returns a marker text when the property cannot be read, so that a comparison fails with
    // something visible. sd-bus allocates the string and the caller has to free it.
    std::string get_text(const std::string &path, const char *iface, const char *name) {
        char *v = nullptr;
        if (sd_bus_get_property_string(bus, "org.bluez", path.c_str(), iface, name, nullptr, &v) <
            0)
            return "<unreadable>";
        std::string s = v;
        free(v);
        return s;
    }

    // T must have the size sd-bus writes for the type character, because only an untyped pointer
    // is passed. On failure the result is the zero value and the test is marked as failed.
    template <class T>
    T get_trivial(const std::string &path, const char *iface, const char *name, char type) {
        T v{};
        EXPECT_GE(sd_bus_get_property_trivial(bus, "org.bluez", path.c_str(), iface, name, nullptr,
                                              type, &v),
                  0)
            << name;
        return v;
    }
    bool get_bool(const std::string &path, const char *iface, const char *name) {
        // sd-bus stores a D-Bus boolean as an int. Reading it into a C++ bool would write past the
        // variable.
        return get_trivial<int>(path, iface, name, 'b') != 0;
    }

    bool discovering(const std::string &adapter) {
        return get_bool(adapter, "org.bluez.Adapter1", "Discovering");
    }

    // Every output the mock and the bus daemon wrote.
    std::string outputs() {
        return read_all(dir / "mock.log") + read_all(dir / "mock.out") +
               read_all(dir / "daemon.out");
    }

    fs::path dir;
    std::string address;
    pid_t daemon = 0;
    pid_t mock = 0;
    sd_bus *bus = nullptr;
    bool started = false;
};

TEST_F(bt_mock, adapter_presence_follows_bluez) {
    EXPECT_EQ(comm_bt_is_available(), 0) << "no adapter yet";
    found_list f;
    EXPECT_EQ(comm_bt_discover(found_list::on_found, 0, &f), COMM_ERR_UNSUPPORTED);

    const std::string adapter = add_adapter();
    EXPECT_EQ(comm_bt_is_available(), 1);

    // The D-Bus type b takes an int through varargs; 0 switches the adapter off while its object
    // stays on the bus. Availability thus depends on power, not just on presence.
    call(adapter, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}", "org.bluez.Adapter1",
         1, "Powered", "b", 0);
    EXPECT_EQ(comm_bt_is_available(), 0) << "adapter switched off";

    // Changes the environment of the whole process. The fixture's own connection is already open
    // and unaffected, and the next SetUp overwrites the variable.
    ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1), 0);
    EXPECT_EQ(comm_bt_is_available(), 0) << "no system bus at all";
}

// Devices known before the discovery and one that turns up during it: only the instrument's
// class is reported, each once, with its address and name; cancel ends the discovery.
TEST_F(bt_mock, discovery_reports_the_instrument_class_once) {
    const std::string adapter = add_adapter();
    add_device("00:11:22:33:44:01", "VX-1 1001", instrument_class);
    add_device("00:11:22:33:44:02", "VX-1 1002", instrument_class);
    add_device("00:11:22:33:44:03", "phone", phone_class);
    add_device("00:11:22:33:44:04", "no class", 0);

    found_list f;
    ASSERT_EQ(comm_bt_discover(found_list::on_found, instrument_class, &f), COMM_OK);
    // Waiting for the adapter to be discovering makes sure that the next device really turns up
    // during the discovery and does not join the ones known before.
    ASSERT_TRUE(eventually([&] { return discovering(adapter); }));
    const std::string late = add_device("00:11:22:33:44:05", "VX-1 1005", 0);
    call(late, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}", "org.bluez.Device1", 1,
         "Class", "u", instrument_class); // the class comes after the device, as it may
    // The three expected reports are devices 01, 02 and 05; the phone and the device without a
    // class must stay out.
    ASSERT_TRUE(f.wait_count(3)) << f.size();
    // An RSSI update of a reported device must not report it again.
    call("/org/bluez/hci0/dev_00_11_22_33_44_01", "org.freedesktop.DBus.Mock", "UpdateProperties",
         "sa{sv}", "org.bluez.Device1", 1, "RSSI", "n", int16_t{-60});

    int32_t count = -1;
    // A wait that times out leaves the discovery running, which the busy answer to a second start
    // confirms.
    EXPECT_EQ(comm_bt_discover_wait(50, &count), COMM_ERR_TIMEOUT) << "still discovering";
    EXPECT_EQ(comm_bt_discover(found_list::on_found, 0, &f), COMM_ERR_BUSY);
    EXPECT_EQ(comm_bt_discover_cancel(), COMM_OK);
    // Dividing the duration by one millisecond gives a plain count, which is what the call takes
    // as its limit.
    EXPECT_EQ(comm_bt_discover_wait(static_cast<int32_t>(bound / 1ms), &count), COMM_OK);
    EXPECT_EQ(count, 3);
    const std::map<std::string, std::string> expected = {{"00:11:22:33:44:01", "VX-1 1001"},
                                                         {"00:11:22:33:44:02", "VX-1 1002"},
                                                         {"00:11:22:33:44:05", "VX-1 1005"}};
    EXPECT_EQ(f.by_address(), expected);
    // The map comparison cannot see duplicates, so the raw number of reports is checked as well.
    EXPECT_EQ(f.size(), 3u) << "a device was reported twice";
    for (const found_device &d : f.devices)
        EXPECT_EQ(d.device_class, instrument_class);
    EXPECT_FALSE(discovering(adapter)) << "discovery not stopped";
}

// Without cancel the discovery runs for its bounded time, reports every class for class 0, and
// stops the adapter's discovery; a second discovery may follow.
TEST_F(bt_mock, discovery_of_any_class_ends_by_itself) {
    const std::string adapter = add_adapter();
    add_device("00:11:22:33:44:01", "VX-1 1001", instrument_class);
    add_device("00:11:22:33:44:03", "phone", phone_class);

    found_list f;
    ASSERT_EQ(comm_bt_discover(found_list::on_found, 0, &f), COMM_OK);
    int32_t count = -1;
    // The limit only has to exceed the time the discovery runs by itself; no cancel is sent here,
    // so success means that it ended on its own.
    EXPECT_EQ(comm_bt_discover_wait(30000, &count), COMM_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(f.by_address().size(), 2u);
    EXPECT_FALSE(discovering(adapter));

    found_list again;
    ASSERT_EQ(comm_bt_discover(found_list::on_found, phone_class, &again), COMM_OK);
    ASSERT_TRUE(again.wait_count(1));
    EXPECT_EQ(comm_bt_discover_cancel(), COMM_OK);
    EXPECT_EQ(comm_bt_discover_wait(static_cast<int32_t>(bound / 1ms), &count), COMM_OK);
    EXPECT_EQ(count, 1);
    // The outer parentheses are needed: the commas between the template arguments and inside the
    // braces would otherwise split the macro's argument.
    EXPECT_EQ(again.by_address(),
              (std::map<std::string, std::string>{{"00:11:22:33:44:03", "phone"}}));
}

// comm_shut during a discovery ends it without waiting for its time to run out.
TEST_F(bt_mock, shut_ends_a_running_discovery) {
    const std::string adapter = add_adapter();
    found_list f;
    ASSERT_EQ(comm_bt_discover(found_list::on_found, 0, &f), COMM_OK);
    ASSERT_TRUE(eventually([&] { return discovering(adapter); }));
    EXPECT_EQ(comm_shut(), COMM_OK);
    // Checked straight after comm_shut without polling, so the adapter's discovery must be stopped
    // before that call returns.
    EXPECT_FALSE(discovering(adapter));
    // Shows that the transport starts again after being shut down in mid-discovery, and leaves it
    // running for the shutdown in TearDown.
    ASSERT_EQ(comm_init(), COMM_OK);
}

// One row of the pairing test. The first field also becomes part of the test's name, so it may
// hold only letters, digits and underscores; the last is compared with the text the mock keeps in
// its Outcome property.
struct pairing_case {
    const char *what;
    const char *ask;        // what the device asks the agent for
    const char *remembered; // PIN given to the builder; nullptr: none
    bool paired;
    const char *outcome;
};

// googletest finds this by argument-dependent lookup and prints the case's name; without it, the
// bytes of the struct would be printed.
void PrintTo(const pairing_case &c, std::ostream *os) { *os << c.what; }

class bt_pairing : public bt_mock, public ::testing::WithParamInterface<pairing_case> {};

// comm_connect on an auth string pairs first: the agent answers with the remembered PIN, or
// refuses when there is none. The PIN shows up in no output.
TEST_P(bt_pairing, pairs_with_the_remembered_pin) {
    const pairing_case &c = GetParam();
    const char *device_pin = "5831";
    add_adapter();
    const std::string dev = add_device("00:11:22:AA:BB:CC", "VX-1 1234", instrument_class);
    set_text(dev, "org.vexmoint.TestPairing", "Ask", c.ask);
    call(dev, "org.freedesktop.DBus.Mock", "AddProperty", "ssv", "org.vexmoint.TestPairing",
         "Expected", "s", device_pin);

    // Carries the same values as the builder call below, but was made without a PIN, so the agent
    // has nothing to answer with.
    std::string conn = "BT:00:11:22:AA:BB:CC,1,ffe050,1,5000";
    if (c.remembered) {
        char out[COMM_CONN_STRING_MAX];
        // lower case: the PIN is found whatever the letter case
        ASSERT_EQ(comm_make_conn_string_bt(out, "00:11:22:aa:bb:cc", 1, instrument_class, 1,
                                           c.remembered, 5000),
                  COMM_OK);
        conn = out;
    }

    // Our own output during the connect is kept, to look for the PIN in it.
    const fs::path captured = dir / "own.out";
    // Text still buffered from before must go to the real output first, or it would end up in the
    // capture file.
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    const int cap = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(cap, 0);
    // From here until the descriptors are restored no ASSERT may be used: its early return would
    // leave the whole process writing into the capture file.
    dup2(cap, 1);
    dup2(cap, 2);
    recorder rec;
    int32_t handle = 0;
    const int32_t rc = connect(rec, conn, handle);
    // Flushed again before switching back, so that text buffered during the connect lands in the
    // capture file, where the PIN is searched for.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(cap);
    if (rc == COMM_OK)
        comm_disconnect(handle);

    EXPECT_EQ(get_text(dev, "org.vexmoint.TestPairing", "Outcome"), c.outcome);
    EXPECT_EQ(get_bool(dev, "org.bluez.Device1", "Paired"), c.paired);
    // Exactly one Pair call is expected, also in the failing cases, so a refused PIN must not be
    // tried again.
    EXPECT_EQ((get_trivial<uint32_t>(dev, "org.vexmoint.TestPairing", "PairCalls", 'u')), 1u);
    if (c.paired) {
        EXPECT_NE(rc, COMM_ERR_PERMISSION) << "paired, then only the RFCOMM connect may fail";
    } else {
        EXPECT_EQ(rc, COMM_ERR_PERMISSION) << comm_strerror(rc);
    }

    const std::string all = outputs() + read_all(captured);
    EXPECT_FALSE(has_number(all, device_pin)) << "the device's PIN leaked into output";
    // The case without a PIN holds a null pointer, which must not be turned into a string.
    if (c.remembered) {
        EXPECT_FALSE(has_number(all, c.remembered)) << "the PIN leaked into output";
    }
}

// In wrong_pin the agent answers 1111 while the device expects 5831, so the mock records "wrong".
// Without a remembered PIN the outcome carries the D-Bus error name with which the agent refused.
INSTANTIATE_TEST_SUITE_P(
    cases, bt_pairing,
    ::testing::Values(pairing_case{"pin_code", "pin", "5831", true, "paired"},
                      pairing_case{"passkey", "passkey", "5831", true, "paired"},
                      pairing_case{"wrong_pin", "pin", "1111", false, "wrong"},
                      pairing_case{"no_pin_remembered", "pin", nullptr, false,
                                   "refused org.bluez.Error.Rejected"}),
    [](const ::testing::TestParamInfo<pairing_case> &i) { return std::string(i.param.what); });

// A paired device is connected without pairing again; one BlueZ has never seen is no device.
TEST_F(bt_mock, pairs_only_when_needed) {
    add_adapter();
    const std::string dev = add_device("00:11:22:33:44:55", "VX-1 1234", instrument_class);
    // The mock marks the device as paired itself, without the Pair method being called on the
    // device, so the counter checked below shows only what the library did.
    call("/", "org.bluez.Mock", "PairDevice", "ssi", "hci0", "00:11:22:33:44:55",
         static_cast<int32_t>(instrument_class));
    recorder rec;
    int32_t handle = 0;
    char out[COMM_CONN_STRING_MAX];
    ASSERT_EQ(
        comm_make_conn_string_bt(out, "00:11:22:33:44:55", 1, instrument_class, 1, "5831", 5000),
        COMM_OK);
    const int32_t rc = connect(rec, out, handle);
    if (rc == COMM_OK)
        comm_disconnect(handle);
    EXPECT_NE(rc, COMM_ERR_PERMISSION);
    EXPECT_EQ((get_trivial<uint32_t>(dev, "org.vexmoint.TestPairing", "PairCalls", 'u')), 0u);

    // This address was never added to the mock, so the connect must fail for want of a device
    // instead of trying to pair.
    EXPECT_EQ(connect(rec, "BT:00:11:22:33:44:66,1,ffe050,1,5000", handle), COMM_ERR_NO_DEVICE);
}

// The kernel's sockaddr_rc: family, address bytes least significant first, channel 0 meaning 1.
TEST(bt_rfcomm, sockaddr_building) {
    struct row {
        const char *address;
        int32_t channel;
        bool ok;
        std::array<uint8_t, 6> bytes;
        uint8_t channel_out;
    };
    // The accepted rows cover channel 0, which becomes 1, and the upper end 30; 31 and -1 are just
    // outside. Mixed letter case is accepted, while a missing byte, dashes or a G are refused.
    const row rows[] = {
        {"00:11:22:33:44:55", 1, true, {0x55, 0x44, 0x33, 0x22, 0x11, 0x00}, 1},
        {"aB:cD:eF:01:23:9f", 0, true, {0x9f, 0x23, 0x01, 0xef, 0xcd, 0xab}, 1},
        {"FF:FF:FF:FF:FF:FE", 30, true, {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff}, 30},
        {"00:11:22:33:44:55", 31, false, {}, 0},
        {"00:11:22:33:44:55", -1, false, {}, 0},
        {"00:11:22:33:44", 1, false, {}, 0},
        {"00-11-22-33-44-55", 1, false, {}, 0},
        {"00:11:22:33:44:5G", 1, false, {}, 0},
    };
    // Two bytes of family, six of address and one of channel make nine; alignment to two bytes
    // pads the structure to ten, the size the kernel expects.
    static_assert(sizeof(tarvel::rfcomm_sockaddr) == 10);
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.address) + " channel " + std::to_string(r.channel));
        tarvel::rfcomm_sockaddr a{};
        ASSERT_EQ(tarvel::make_rfcomm_sockaddr(r.address, r.channel, a), r.ok);
        if (!r.ok)
            continue;
        // 31 is AF_BLUETOOTH on Linux.
        EXPECT_EQ(a.family, 31);
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), a.bdaddr));
        EXPECT_EQ(a.channel, r.channel_out);
    }
}

} // namespace
