// SPDX-License-Identifier: MIT
// Connection strings (parser and builders), error texts and the errno mapping: pure parts of
// the transport, linked in directly.
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "conn_string.h"
#include "errors.h"
#include "tarvel.h"

using namespace tarvel;

namespace {

// Table-driven checks of the code that turns connection strings into conn_params and back, and of
// the lookups for error codes and texts. The parser tests feed text to parse_conn_string and
// inspect the fields. The builder tests write into an out_buffer and pass it to check_built, which
// parses each successful result again, so builders and parser have to agree on one format. The
// last two tests cover open_error, io_error and comm_strerror. Nothing here calls comm_init, so
// these functions have to work before the transport is started.
TEST(conn_strings, WellFormedStringsParse) {
    struct {
        const char *text;
        // The rows use generic lambdas; this signature fixes their auto to const conn_params, so
        // each row can check just the fields that matter for its kind of link.
        std::function<void(const conn_params &)> check;
    } cases[] = {
        {"USBS:1-1.4/0c44",
         [](auto &p) {
             EXPECT_EQ(p.kind, link_kind::usb);
             EXPECT_EQ(p.usb_prefix, "USBS");
             EXPECT_EQ(p.usb_port, "1-1.4");
             // The product id is read as hexadecimal, and the next row shows that upper-case
             // digits count too: C4D, with only three digits, gives 0x0c4d.
             EXPECT_EQ(p.usb_pid, 0x0c44);
         }},
        {"USBU:2-10/C4D", [](auto &p) { EXPECT_EQ(p.usb_pid, 0x0c4d); }},
        {"COM1:115200,8,1,0,0",
         [](auto &p) {
             EXPECT_EQ(p.kind, link_kind::serial);
             EXPECT_EQ(p.com_port, 1u);
             EXPECT_EQ(p.serial.baud, 115200);
         }},
        {"TTY:/dev/pts/3:9600,7,2,1,1",
         [](auto &p) {
             // The path ends at the last colon, not the first. The by-path row below depends on
             // this: its path contains colons itself, and only the final one separates it from
             // 115200,8,1,0,0.
             EXPECT_EQ(p.path, "/dev/pts/3");
             // A link given by path leaves the port number at 0, which is not a valid COM number,
             // so the two serial forms can be told apart.
             EXPECT_EQ(p.com_port, 0u);
             EXPECT_EQ(p.serial.data_bits, 7);
             EXPECT_EQ(p.serial.stop_bits, 2);
             EXPECT_EQ(p.serial.parity, 1);
             EXPECT_EQ(p.serial.flow, 1);
         }},
        {"TTY:/dev/serial/by-path/pci-0:0:14.0-usb-0:1:1.0:115200,8,1,0,0",
         [](auto &p) { EXPECT_EQ(p.path, "/dev/serial/by-path/pci-0:0:14.0-usb-0:1:1.0"); }},
        {"TCP:127.0.0.1:5025,1000",
         [](auto &p) {
             EXPECT_EQ(p.kind, link_kind::tcp);
             // The host is stored without the brackets of the IPv6 form: [fe80::1%eth0] in the
             // next row becomes fe80::1%eth0, with the zone kept.
             EXPECT_EQ(p.host, "127.0.0.1");
             EXPECT_EQ(p.tcp_port, 5025);
             EXPECT_EQ(p.timeout_ms, 1000);
         }},
        {"TCP:[fe80::1%eth0]:65535,1", [](auto &p) { EXPECT_EQ(p.host, "fe80::1%eth0"); }},
        {"TCP:instrument-7.lab:80,250", [](auto &p) { EXPECT_EQ(p.host, "instrument-7.lab"); }},
        {"BT:00:11:22:AA:bb:CC,0,ffe050,1,60000",
         [](auto &p) {
             EXPECT_EQ(p.kind, link_kind::bluetooth);
             // The address keeps the letter case it was written in. The class after it is
             // hexadecimal without a 0x, so ffe050 must come out as 0xFFE050.
             EXPECT_EQ(p.bt_address, "00:11:22:AA:bb:CC");
             EXPECT_EQ(p.bt_channel, 0);
             EXPECT_EQ(p.bt_class, 0xFFE050u);
             EXPECT_EQ(p.bt_auth, 1);
             EXPECT_EQ(p.timeout_ms, 60000);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A new object for each row, so a field the parser forgets to set cannot pass with the
        // value of the row before.
        conn_params p;
        // The fields mean nothing after a failed parse, so the test stops here instead of running
        // the check.
        ASSERT_EQ(parse_conn_string(c.text, p), COMM_OK);
        c.check(p);
    }
}

TEST(conn_strings, MalformedStringsAreRefused) {
    const std::string long_path = "TTY:/" + std::string(110, 'a') + ":115200,8,1,0,0";
    const char *cases[] = {
        "",
        "USBS",
        "USBS:",
        "USBS:1-1",
        "usbs:1-1/0c44",
        "USBX:1-1/0c44",
        "USBS:1-1/",
        "USBS:1-1/0c445",
        "USBS:1-1/0g44",
        "USBS:-1/0c44",
        "USBS:1-/0c44",
        "USBS:1-1./0c44",
        "USBS:1-1..2/0c44",
        "USBS:a-1/0c44",
        "COM0:115200,8,1,0,0",
        "COM:115200,8,1,0,0",
        "COM1",
        "COM1:",
        "COM-1:115200,8,1,0,0",
        "COM1:115200,8,1,0",
        "COM1:115200,8,1,0,0,0",
        "COM1:115200,4,1,0,0",
        "COM1:115200,9,1,0,0",
        "COM1:115200,8,3,0,0",
        "COM1:115200,8,1,3,0",
        "COM1:115200,8,1,0,2",
        "COM1:115201,8,1,0,0",
        "COM1:+115200,8,1,0,0",
        "COM1: 115200,8,1,0,0",
        "COM1:115200,8,1,0,0 ",
        "COM4294967296:115200,8,1,0,0",
        "TTY::115200,8,1,0,0",
        "TTY:/dev/ttyS0",
        "TTY:/dev/tty\x01:115200,8,1,0,0",
        "TCP:127.0.0.1:0,1000",
        "TCP:127.0.0.1:65536,1000",
        "TCP:127.0.0.1:80",
        "TCP::80,1000",
        "TCP:127.0.0.1:80,0",
        "TCP:127.0.0.1:80,-5",
        "TCP:::1:80,1000",
        "TCP:[127.0.0.1]:80,1000",
        "TCP:[::1:80,1000",
        "TCP:bad host:80,1000",
        "TCP:a/b:80,1000",
        "BT:00:11:22:33:44:55,1,ffe050,1",
        "BT:00:11:22:33:44,1,ffe050,1,60000",
        "BT:00:11:22:33:44:5G,1,ffe050,1,60000",
        "BT:00:11:22:33:44:55,31,ffe050,1,60000",
        "BT:00:11:22:33:44:55,1,1000000,1,60000",
        "BT:00:11:22:33:44:55,1,ffe050,2,60000",
        "BT:00:11:22:33:44:55,1,ffe050,1,0",
        "BT:00-11-22-33-44-55,1,ffe050,1,60000",
        long_path.c_str(),
    };
    for (const char *text : cases) {
        conn_params p;
        EXPECT_EQ(parse_conn_string(text, p), COMM_ERR_CONN_STR) << text;
    }
    conn_params p;
    EXPECT_EQ(parse_conn_string(nullptr, p), COMM_ERR_CONN_STR);
}

// Every builder writes at most COMM_CONN_STRING_MAX bytes: a canary behind them must survive.
constexpr size_t canary_size = 64;

// The builders get a bare pointer and no size, so every caller must provide at least
// COMM_CONN_STRING_MAX bytes. This buffer adds the canary behind that limit.
struct out_buffer {
    char bytes[COMM_CONN_STRING_MAX + canary_size];
    // The fill also covers the string area. Since 0x5A is not zero, the buffer starts without a
    // terminator, and an empty string after a failure proves that the builder wrote one.
    out_buffer() { memset(bytes, 0x5A, sizeof bytes); }
    bool canary_intact() const {
        for (size_t i = COMM_CONN_STRING_MAX; i < sizeof bytes; ++i)
            if (bytes[i] != 0x5A)
                return false;
        return true;
    }
};

// Checks one builder call made into out: its result, the canary, and the string it left.
void check_built(const out_buffer &out, int32_t got, int32_t rc, const char *expected) {
    // Here got is what the builder returned and rc what the row expects. A mismatch does not end
    // the function, so the canary and the string are still reported.
    EXPECT_EQ(got, rc);
    EXPECT_TRUE(out.canary_intact());
    // The branch follows the expected code, so the expected text of a failing row is never looked
    // at.
    if (rc != COMM_OK) {
        EXPECT_STREQ(out.bytes, "") << "a failed builder leaves an empty string";
        return;
    }
    EXPECT_STREQ(out.bytes, expected);
    // The round trip catches a builder that writes a form its own parser would refuse, even if the
    // expected text in the table had the same mistake.
    conn_params p;
    EXPECT_EQ(parse_conn_string(out.bytes, p), COMM_OK) << "built strings parse";
}

TEST(conn_strings, UsbBuilderKeepsThePrefixAndSetsTheProductId) {
    // The port is well formed apart from its length, 137 characters before any product id, so the
    // answer must be COMM_ERR_TOO_LONG and not COMM_ERR_CONN_STR.
    const std::string long_port = "USBS:1-" + std::string(130, '1');
    // Whatever follows the slash is replaced without being checked: USBU:1-1.4/xyz with 0x0c45
    // becomes USBU:1-1.4/0c45. A text without a slash gets one added. Prefix and port are still
    // validated.
    struct {
        std::string text;
        uint16_t pid;
        int32_t rc;
        const char *expected;
    } cases[] = {
        {"USBU:1-1.4/xyz", 0x0c45, COMM_OK, "USBU:1-1.4/0c45"},
        {"USBF:3-2", 0x0c44, COMM_OK, "USBF:3-2/0c44"},
        {"usbs:1-1", 0x0c44, COMM_ERR_CONN_STR, ""},
        {"USBS:1-x/0c44", 0x0c44, COMM_ERR_CONN_STR, ""},
        {"USBS1-1", 0x0c44, COMM_ERR_CONN_STR, ""},
        {"USB", 0x0c44, COMM_ERR_CONN_STR, ""},
        {long_port, 0x0c44, COMM_ERR_TOO_LONG, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        out_buffer out;
        // The builder call is an argument and runs before the body of check_built; out is passed
        // by reference, so the body sees the finished bytes.
        check_built(out, comm_make_conn_string_usb(out.bytes, c.text.c_str(), 0, 0x1781, c.pid),
                    c.rc, c.expected);
    }
    out_buffer out;
    check_built(out, comm_make_conn_string_usb(out.bytes, nullptr, 0, 0x1781, 0x0c44),
                COMM_ERR_CONN_STR, "");
}

TEST(conn_strings, SerialBuildersCheckTheLineSettings) {
    struct {
        // Port 0 is refused and 4294967295, the largest value of this type, is accepted and
        // printed unsigned.
        uint32_t port;
        const char *path; // null: by port number
        // Same order as in the string: 9600, 7, 2, 2, 1 is written as 9600,7,2,2,1. The fields are
        // signed, so a row can also pass -1.
        int32_t baud, data, stop, parity, flow;
        int32_t rc;
        const char *expected;
    } cases[] = {
        {1, nullptr, 115200, 8, 1, 0, 0, COMM_OK, "COM1:115200,8,1,0,0"},
        {4294967295u, nullptr, 9600, 7, 2, 2, 1, COMM_OK, "COM4294967295:9600,7,2,2,1"},
        {0, nullptr, 115200, 8, 1, 0, 0, COMM_ERR_CONN_STR, ""},
        {1, nullptr, 12345, 8, 1, 0, 0, COMM_ERR_CONN_STR, ""},
        {1, nullptr, 115200, 4, 1, 0, 0, COMM_ERR_CONN_STR, ""},
        {1, nullptr, 115200, 8, 3, 0, 0, COMM_ERR_CONN_STR, ""},
        {1, nullptr, 115200, 8, 1, 3, 0, COMM_ERR_CONN_STR, ""},
        {1, nullptr, 115200, 8, 1, 0, 2, COMM_ERR_CONN_STR, ""},
        {0, "/dev/ttyUSB0", 115200, 8, 1, 0, 0, COMM_OK, "TTY:/dev/ttyUSB0:115200,8,1,0,0"},
        {0, "", 115200, 8, 1, 0, 0, COMM_ERR_CONN_STR, ""},
        {0, "/dev/tty\n", 115200, 8, 1, 0, 0, COMM_ERR_CONN_STR, ""},
        {0, "/dev/ttyUSB0", 115200, 8, 1, -1, 0, COMM_ERR_CONN_STR, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : std::to_string(c.port));
        out_buffer out;
        // Only a null path selects the port-number builder. The row with an empty path goes to the
        // path builder, which has to refuse it.
        const int32_t got =
            c.path ? comm_make_conn_string_serial_path(out.bytes, c.path, c.baud, c.data, c.stop,
                                                       c.parity, c.flow)
                   : comm_make_conn_string_serial(out.bytes, c.port, c.baud, c.data, c.stop,
                                                  c.parity, c.flow);
        check_built(out, got, c.rc, c.expected);
    }
    // 110 characters fit a path, but not the whole string; 200 do not even fit the buffer.
    for (size_t len : {110u, 200u}) {
        // len counts the whole path, including the 5 characters of /dev/. With 110 the full string
        // would be 4 + 110 + 15 = 129 characters.
        const std::string path = "/dev/" + std::string(len - 5, 'p');
        out_buffer out;
        check_built(out,
                    comm_make_conn_string_serial_path(out.bytes, path.c_str(), 115200, 8, 1, 0, 0),
                    COMM_ERR_TOO_LONG, "");
    }
    out_buffer out;
    check_built(out, comm_make_conn_string_serial_path(out.bytes, nullptr, 115200, 8, 1, 0, 0),
                COMM_ERR_CONN_STR, "");
    // With no buffer there is nothing for check_built to inspect, so only the returned code is
    // checked.
    EXPECT_EQ(comm_make_conn_string_serial(nullptr, 1, 115200, 8, 1, 0, 0), COMM_ERR_CONN_STR);
}

TEST(conn_strings, NetBuilderBracketsIpv6AndRefusesBadHosts) {
    // With TCP: and :80,1000 around it, this host would give a string of 132 characters.
    const std::string long_host(120, 'h');
    // An IPv6 host may come with or without brackets; both ::1 and [::1] give TCP:[::1]:80,1000.
    // The brackets keep the colons of the address apart from the one before the port.
    struct {
        std::string host;
        // Wider than a real port, so that 65536 reaches the range check instead of wrapping to 0
        // on the way.
        uint32_t port;
        int32_t timeout;
        int32_t rc;
        const char *expected;
    } cases[] = {
        {"127.0.0.1", 5025, 1000, COMM_OK, "TCP:127.0.0.1:5025,1000"},
        {"::1", 80, 1000, COMM_OK, "TCP:[::1]:80,1000"},
        {"[::1]", 80, 1000, COMM_OK, "TCP:[::1]:80,1000"},
        {"h", 0, 1000, COMM_ERR_CONN_STR, ""},
        {"h", 65536, 1000, COMM_ERR_CONN_STR, ""},
        {"h", 80, 0, COMM_ERR_CONN_STR, ""},
        {"a b", 80, 1000, COMM_ERR_CONN_STR, ""},
        {"", 80, 1000, COMM_ERR_CONN_STR, ""},
        {long_host, 80, 1000, COMM_ERR_TOO_LONG, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.host);
        out_buffer out;
        check_built(out, comm_make_conn_string_net(out.bytes, c.host.c_str(), c.port, c.timeout),
                    c.rc, c.expected);
    }
    EXPECT_EQ(comm_make_conn_string_net(nullptr, "h", 1, 1), COMM_ERR_CONN_STR);
}

TEST(conn_strings, BluetoothBuilderValidatesAddressClassAndPin) {
    struct {
        const char *address;
        int32_t channel;
        uint32_t device_class;
        const char *pin;
        int32_t rc;
        const char *expected;
    } cases[] = {
        {"00:11:22:33:44:55", 1, 0xFFE050, "5831", COMM_OK,
         "BT:00:11:22:33:44:55,1,ffe050,1,60000"},
        {"00:11:22:33:44:55", 1, 0xFFE050, "583", COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44:55", 1, 0xFFE050, "58311", COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44:55", 1, 0xFFE050, "58a1", COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44:55", 1, 0xFFE050, nullptr, COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44", 1, 0xFFE050, "5831", COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44:55", 31, 0xFFE050, "5831", COMM_ERR_CONN_STR, ""},
        {"00:11:22:33:44:55", 1, 0x1000000, "5831", COMM_ERR_CONN_STR, ""},
        {nullptr, 1, 0xFFE050, "5831", COMM_ERR_CONN_STR, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.address ? c.address : "null");
        out_buffer out;
        check_built(out,
                    comm_make_conn_string_bt(out.bytes, c.address, c.channel, c.device_class, 1,
                                             c.pin, 60000),
                    c.rc, c.expected);
    }
}

TEST(conn_strings, ThePinNeverAppearsInTheString) {
    out_buffer out;
    ASSERT_EQ(
        comm_make_conn_string_bt(out.bytes, "00:11:22:33:44:55", 0, 0xFFE050, 1, "9137", 60000),
        COMM_OK);
    EXPECT_EQ(std::string(out.bytes).find("9137"), std::string::npos);
}

TEST(errors, OsErrorsMapToTheirCodes) {
    struct {
        int err;
        int32_t code;
    } cases[] = {
        {ENOENT, COMM_ERR_NO_DEVICE},
        {ENODEV, COMM_ERR_NO_DEVICE},
        {ENXIO, COMM_ERR_NO_DEVICE},
        {ECONNREFUSED, COMM_ERR_REFUSED},
        {EACCES, COMM_ERR_PERMISSION},
        {EPERM, COMM_ERR_PERMISSION},
        {EBUSY, COMM_ERR_BUSY},
        {EWOULDBLOCK, COMM_ERR_BUSY},
        {ETIMEDOUT, COMM_ERR_TIMEOUT},
        {EMFILE, COMM_ERR_NO_MEMORY},
        {EAFNOSUPPORT, COMM_ERR_UNSUPPORTED},
        {EIO, COMM_ERR_IO},
    };
    for (auto &c : cases)
        EXPECT_EQ(open_error(c.err), c.code) << strerror(c.err);
    EXPECT_EQ(io_error(EIO), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(io_error(EPIPE), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(io_error(EINVAL), COMM_ERR_IO);
}

TEST(errors, EveryCodeHasItsOwnText) {
    const int32_t codes[] = {COMM_OK,
                             COMM_ERR_HANDLE,
                             COMM_ERR_LINK_DOWN,
                             COMM_ERR_TIMEOUT,
                             COMM_ERR_IO,
                             COMM_ERR_CONN_STR,
                             COMM_ERR_PERMISSION,
                             COMM_ERR_BUSY,
                             COMM_ERR_NO_DEVICE,
                             COMM_ERR_NOT_INIT,
                             COMM_ERR_NO_MEMORY,
                             COMM_ERR_TOO_LONG,
                             COMM_ERR_UNSUPPORTED,
                             COMM_ERR_NOT_A_PORT,
                             COMM_ERR_REFUSED};
    const std::string unknown = comm_strerror(1);
    std::set<std::string> texts;
    for (int32_t c : codes) {
        ASSERT_NE(comm_strerror(c), nullptr);
        EXPECT_NE(comm_strerror(c), unknown) << c;
        texts.insert(comm_strerror(c));
    }
    EXPECT_EQ(texts.size(), std::size(codes));
    EXPECT_EQ(unknown, comm_strerror(255));
    const std::string permission = comm_strerror(COMM_ERR_PERMISSION);
    EXPECT_NE(permission.find("60-vexmoint.rules"), std::string::npos);
    EXPECT_NE(permission.find("/etc/udev/rules.d"), std::string::npos);
    EXPECT_NE(permission.find("dialout"), std::string::npos);
    EXPECT_NE(std::string(comm_strerror(COMM_ERR_BUSY)).find("another program"), std::string::npos);
    EXPECT_EQ(std::string(comm_strerror(COMM_ERR_REFUSED)).rfind("connection refused", 0), 0u);
}

} // namespace
