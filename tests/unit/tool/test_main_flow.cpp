// SPDX-License-Identifier: MIT
// The whole program against a scripted instrument: device listing, connection, device
// information and the download, with the failures on each step.
#include <string>

#include "capture_stdout.h"
#include "record_builder.h"
#include "tool_test_support.h"
#include "tool_under_test.h"

namespace {

using ToolMainFlow = ToolTest;

// Runs the program's whole main against the fake instrument and compares everything it prints, to
// the letter. A test scripts the instrument through inst(), calls run_main, then reads calls() for
// what the program asked of the library. Both sit in fake_vexmo's shared state, which SetUp resets
// once per test, so the tests that loop over rows of whole runs reset it again for each row. The
// return value is the captured text, so the exit code comes back through the reference.
std::string run_main(int &exit_code) {
    return capture_stdout([&] { exit_code = tool::run_main(); });
}

const std::string two_devices = "Found devices:\n"
                                "   usb:1-2/6015\n"
                                "   usb:1-3/6015\n";

TEST_F(ToolMainFlow, NoDeviceFound) {
    // -2 is not a result main is expected to give, so the check for 0 below cannot pass on a
    // variable left untouched.
    int exit_code = -2;
    EXPECT_EQ(run_main(exit_code), "No device found!\n");
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(calls().init, 1);
    EXPECT_EQ(calls().list, 1);
    EXPECT_EQ(calls().shut, 1);
    // With an empty list main stops before connecting, but the library is still shut down once for
    // its one init.
    EXPECT_TRUE(calls().connect_strings.empty());
}

TEST_F(ToolMainFlow, ConnectionErrorListsDevicesAndDoesNotDisconnect) {
    inst().devices = {"usb:1-2/6015", "usb:1-3/6015"};
    inst().connect_result = 255;
    int exit_code = -2;
    EXPECT_EQ(run_main(exit_code), two_devices + "Device connection error!\n");
    EXPECT_EQ(exit_code, 0);
    // Two devices are listed but only the first is tried; its failure does not lead to an attempt
    // on the second.
    EXPECT_EQ(calls().connect_strings, std::vector<std::string>{"usb:1-2/6015"});
    EXPECT_EQ(calls().connect_timeouts, std::vector<int32_t>{500});
    EXPECT_EQ(calls().disconnect, 0);
    EXPECT_EQ(calls().fw, 0);
    EXPECT_EQ(calls().shut, 1);
}

TEST_F(ToolMainFlow, FullDownloadOfASmallLog) {
    inst().devices = {"usb:1-2/6015", "usb:1-3/6015"};
    inst().fw_version = "2.17";
    inst().serial = "A0012345";
    inst().time = {2017, 10, 27, 12, 5, 9};
    inst().entry_count = 3;
    // The table order is 2, 0, 1. The third entry carries flag 1, so it is listed as a note and
    // has no record to read.
    inst().entries = {entry(2), entry(0), entry(1, 1)};
    inst().files["meas/meas0002.dat"] = encode_record(example_single());
    inst().files["meas/meas0000.dat"] = encode_record(example_series());
    int exit_code = -2;
    // The number in brackets is the position in the table, not the entry's value: value 2 sits at
    // [0000] and the note of value 1 at [0002].
    EXPECT_EQ(run_main(exit_code), two_devices +
                                       "\n"
                                       "\n"
                                       "Device connected.\n"
                                       "\n"
                                       "FW version:2.17\n"
                                       "Serial No:A0012345\n"
                                       "Date:27/10/2017\n"
                                       "Time:12:05:09\n"
                                       "\n"
                                       "\n"
                                       "Downloading entry table(3 entries)...\n"
                                       "Done.\n"
                                       "\n"
                                       "Entries:\n"
                                       "    [0000] : 2 \n"
                                       "    [0002] : 1  note\n"
                                       "\n"
                                       "\n" +
                                       example_single_text + example_series_text +
                                       "\n"
                                       "\n"
                                       "Device disconnected.\n");
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(records_read(), (std::vector<std::string>{"meas/meas0002.dat", "meas/meas0000.dat"}));
    // The two records arrive in pieces, in table order and not sorted by number. This counts all
    // 20 reads, while records_read takes just those at offset 0.
    EXPECT_EQ(calls().reads.size(), 20u);
    EXPECT_EQ(calls().disconnect, 1);
    EXPECT_EQ(calls().init, 1);
    EXPECT_EQ(calls().shut, 1);
}

TEST_F(ToolMainFlow, DeviceInformationAndItsFailures) {
    struct Case {
        const char *name;
        int32_t fw_result, serial_result, time_result;
        // The lines between "Device connected." and the download. A failed command's error line
        // takes the place of its value, and the commands after it still run.
        std::string info;
    } cases[] = {
        {"all read", 0, 0, 0,
         "FW version:ABCDEFGH\nSerial No:A1234567\nDate:3/2/1\nTime:4:05:06\n"},
        {"firmware fails", 255, 0, 0,
         "Command disp_fw_version error(code=255)!\nSerial No:A1234567\nDate:3/2/1\n"
         "Time:4:05:06\n"},
        {"serial fails", 0, 1, 0,
         "FW version:ABCDEFGH\nCommand disp_serial_no error(code=1)!\nDate:3/2/1\n"
         "Time:4:05:06\n"},
        {"clock fails", 0, 0, 255,
         "FW version:ABCDEFGH\nSerial No:A1234567\nCommand disp_time error(code=255)!\n"},
        {"all fail", 255, -3, 255,
         "Command disp_fw_version error(code=255)!\nCommand disp_serial_no error(code=-3)!\n"
         "Command disp_time error(code=255)!\n"},
    };
    for (const auto &c : cases) {
        // Without this reset the counters would add up over the rows, and disconnect would be 2 in
        // the second one.
        fake_vexmo::reset();
        inst().devices = {"usb:1-2/6015"};
        inst().fw_version = "ABCDEFGH"; // 8 characters: no terminator from the library
        inst().serial = "A1234567";
        // Year first here, day first in print: 3/2/1. Day, month and hour are printed without
        // padding, minutes and seconds with two digits.
        inst().time = {1, 2, 3, 4, 5, 6};
        inst().fw_result = c.fw_result;
        inst().serial_result = c.serial_result;
        inst().time_result = c.time_result;
        int exit_code = -2;
        std::string expected = "Found devices:\n   usb:1-2/6015\n\n\nDevice connected.\n\n" +
                               c.info +
                               "\n\nDownloading entry table(0 entries)...\nDone.\n\n"
                               "Entries:\n\n\n\n\nDevice disconnected.\n";
        EXPECT_EQ(run_main(exit_code), expected) << c.name;
        EXPECT_EQ(exit_code, 0);
        EXPECT_TRUE(calls().fw_tail_zeroed);
        EXPECT_EQ(calls().disconnect, 1);
    }
}

// The library codes 255 and 1 both come back as -1, and 0 as 0. TearDown expects no call on a
// wrong handle, so 7 has to be the handle the fake takes as connected.
TEST_F(ToolMainFlow, DisplayFunctionsReportResults) {
    inst().fw_result = 255;
    inst().time_result = 255;
    capture_stdout([] {
        EXPECT_EQ(tool::disp_fw_version(7), -1);
        EXPECT_EQ(tool::disp_serial_no(7), 0);
        EXPECT_EQ(tool::disp_time(7), -1);
    });
    inst().fw_result = 0;
    inst().serial_result = 1;
    inst().time_result = 0;
    capture_stdout([] {
        EXPECT_EQ(tool::disp_fw_version(7), 0);
        EXPECT_EQ(tool::disp_serial_no(7), -1);
        EXPECT_EQ(tool::disp_time(7), 0);
    });
}

TEST_F(ToolMainFlow, DeviceCountsTheListCannotHold) {
    struct Case {
        const char *name;
        // Set apart from the fake's device list, so that a count can be reported that no list
        // could have.
        int32_t reported;
        size_t listed;
        const char *connected;
    } cases[] = {
        {"more than 32 reported", 40, 32, "dev00"},
        {"negative count", -3, 0, ""},
    };
    for (const auto &c : cases) {
        fake_vexmo::reset();
        if (c.reported > 0)
            for (int i = 0; i < c.reported; ++i)
                inst().devices.push_back((i < 10 ? "dev0" : "dev") + std::to_string(i));
        inst().reported_device_count = c.reported;
        // Failing the connection ends the output right after the list, the part this test is
        // about.
        inst().connect_result = 255;
        int exit_code = -2;
        // With 40 reported, the expected list stops at dev31, the 32nd name.
        std::string expected = "Found devices:\n";
        for (size_t i = 0; i < c.listed; ++i)
            expected += "   " + inst().devices[i] + "\n";
        EXPECT_EQ(run_main(exit_code), expected + "Device connection error!\n") << c.name;
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(calls().connect_strings, std::vector<std::string>{c.connected});
    }
}

} // namespace
