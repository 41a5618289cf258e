// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "conn_target.h"
#include "vexmoint.h"

namespace {

// Checks how text typed for a link becomes a connection string, and how large a read may be on
// that link. resolve_conn takes full strings as well as device names, bare numbers and addresses.
// vexmo_describe_link reads the baud rate out of a string, and largest_read_for turns it into a
// size.
TEST(ConnTarget, ShorthandsBecomeConnectionStrings) {
    struct row {
        const char *typed;
        const char *prefix; // of the resolved string; null: refused
    };
    const row rows[] = {
        {"USBF:1-1/0c44", "USBF:1-1/0c44"},
        {"TCP:127.0.0.1:5025,1000", "TCP:127.0.0.1:5025,1000"},
        {"/dev/ttyUSB0", "TTY:/dev/ttyUSB0:"},
        {"COM3", "COM3:"},
        {"3", "COM3:"},
        {"127.0.0.1:5025", "TCP:127.0.0.1:5025,"},
        {"[::1]:5025", "TCP:[::1]:5025,"},
        {"instrument.local:7000", "TCP:instrument.local:7000,"},
        {"00:11:22:33:44:55", "BT:00:11:22:33:44:55,"},
        {"COM0", nullptr},
        {"127.0.0.1:99999", nullptr},
        {"127.0.0.1:", nullptr},
        {"hello", nullptr},
        {"", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        std::string conn, error;
        bool ok = vexmo::resolve_conn(r.typed, conn, error);
        if (!r.prefix) {
            EXPECT_FALSE(ok) << conn;
            EXPECT_NE(error.find(r.typed), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // Only the start is compared, because the resolved string can go on with settings after
        // it.
        EXPECT_EQ(conn.rfind(r.prefix, 0), 0u) << conn;
    }
}

TEST(ConnTarget, RequestSizeFitsTheLinkSpeed) {
    struct row {
        const char *conn;
        int32_t baud, largest_read;
    };
    // The rows fit baud * 0.06 - 17, held between 64 and 3996: 9600 gives 576 - 17 = 559, 300
    // would give 1 and is raised to 64, and 115200 is cut to 3996. Links without a baud rate
    // report 0 and get the largest size.
    const row rows[] = {
        {"USBF:1-1/0c44", 0, 3996},
        {"TCP:127.0.0.1:5025,1000", 0, 3996},
        {"TTY:/dev/ttyS0:115200,8,1,0,0", 115200, 3996},
        {"COM2:57600,8,1,0,0", 57600, 3439},
        {"TTY:/dev/pts/3:38400,8,1,0,0", 38400, 2287},
        {"COM1:9600,8,1,0,0", 9600, 559},
        {"COM1:300,8,1,0,0", 300, 64},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.conn);
        vexmo_link_info link{};
        link.size = int32_t(sizeof link);
        ASSERT_EQ(vexmo_describe_link(r.conn, &link), 0);
        EXPECT_EQ(link.baud, r.baud);
        EXPECT_EQ(vexmo::largest_read_for(link.baud), r.largest_read);
    }
}

} // namespace
