// SPDX-License-Identifier: MIT
// Every export called with null pointers: an input it would read is refused before anything is
// sent, an output that is not wanted is simply not written. Run under ASan to catch the crashes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "vexmoint.h"

namespace {

using namespace command_test;

// Answer sizes that each reading command accepts; other commands get an empty answer.
const std::map<uint16_t, size_t> answer_sizes = {
    {9001, 3},   {9002, 24}, {9007, 8}, {9008, 4},  {9100, 4}, {9101, 64}, {9016, 8},   {9024, 4},
    {9201, 100}, {9203, 20}, {9204, 5}, {9209, 40}, {9211, 8}, {9212, 4},  {9213, 1060}};

// One call with at least one null pointer. The rows differ only in data, so a new export needs a
// row and no new test.
struct Case {
    // Names the export and, where several pointers can be null, the one that is. It also becomes
    // the test name, so after the spaces are replaced it must be unique and hold only letters,
    // digits and underscores.
    const char *what;
    // Gets the open handle; calls that work without a connection ignore it. The lambdas capture
    // nothing and take their other arguments from the variables below.
    std::function<int32_t(int32_t h)> call;
    // What the call must return: the argument error or 255 for a refusal, 0 where a null pointer
    // is accepted.
    int32_t result;
    bool sends; // writes a frame
};

// Makes googletest print the label in a failure and not the bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

// Uses a real connection so that a refusal is due to the null pointer and not to an unusable
// handle, and so that the accepted commands can run to their end.
class NullArguments : public Connected, public ::testing::WithParamInterface<Case> {};

// Every row goes through the same steps: answer whatever is written, make the call, then compare
// the result and the number of frames. A crash on a null pointer would end the run here.
TEST_P(NullArguments, RefusedOrNotWritten) {
    fake::on_write([](int32_t hh, const Bytes &frame, int) {
        // Answers use the request code plus 1000, so a request 8209 is looked up as 9209 and gets
        // 40 bytes.
        const uint16_t code = uint16_t(frame_code(frame) + 1000);
        auto it = answer_sizes.find(code);
        // The content is all zeros because only the size matters: a wrong size would give a size
        // error and hide whether the null output was handled. A code that is not in the table gets
        // an empty payload.
        fake::data(hh, fake::make_frame(code, Bytes(it == answer_sizes.end() ? 0 : it->second, 0)));
    });
    // Taken after the connection is set up, so the calls made for connecting are not held against
    // the row.
    const auto before = fake::calls().size();
    EXPECT_EQ(GetParam().call(h), GetParam().result);
    // Exactly one frame, so a command that ran without its output must not have been sent again.
    EXPECT_EQ(fake::count("comm_write"), GetParam().sends ? 1u : 0u);
    // Narrower than "sends nothing" on purpose of the table: rows that return 255, and rows that
    // return 0 without a frame such as M21_test_probe, are checked for the missing write only.
    if (!GetParam().sends && GetParam().result == MXX_ERR_ARGUMENT) {
        EXPECT_EQ(fake::calls().size(), before); // the transport is not called at all
    }
}

// Valid arguments for the parameters that a row does not test, so a refusal can be traced to the
// null pointer. They are shared by all rows and never reset or compared, so no row may rely on
// their content.
char out[COMM_CONN_STRING_MAX];
int32_t n;
// The rows that pass this give a length of 4, well inside the array.
uint8_t data[16];
// Short name for the table. A row that expects it is also checked for leaving the transport alone.
constexpr int32_t refused = MXX_ERR_ARGUMENT;

// The same command can stand in two groups: M21_File_Info is refused without a name but runs
// without a size. Not every null output is tolerated, either: the functions that build a
// connection string refuse a null `out`, and vexmo_get_unanswered refuses if either of its two
// results has nowhere to go. The 255 rows reach the caller through functions that do not pass on
// the argument error.
INSTANTIATE_TEST_SUITE_P(
    Exports, NullArguments,
    ::testing::Values(
        // Inputs that would be read: refused, nothing sent.
        Case{"MXX_connect string",
             [](int32_t) {
                 // The handle pointer is valid, so only the missing string can be the reason. The
                 // null callbacks do not matter, as the call is refused before a connection is
                 // opened.
                 return MXX_connect(nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
             },
             refused, false},
        Case{"MXX_connect handle",
             [](int32_t) {
                 // Here the string is usable and the place for the handle is missing. Refusing
                 // before the transport is called means that no connection is opened whose handle
                 // the caller could never learn.
                 return MXX_connect("TCP:x:1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
             },
             refused, false},
        Case{"MXX_send_cmd payload",
             [](int32_t h) {
                 // The null payload comes with a length of 24, so those bytes would have to be
                 // read from it to build the frame.
                 return MXX_send_cmd(h, 8003, nullptr, 24, nullptr, 0, nullptr, nullptr, nullptr,
                                     100, 1);
             },
             refused, false},
        Case{"MXX_list_usb_devices entries",
             [](int32_t) { return MXX_list_usb_devices(nullptr, 4, &n); }, refused, false},
        Case{"MXX_list_usb_devices count",
             [](int32_t) { return MXX_list_usb_devices(out, 1, nullptr); }, refused, false},
        Case{"MXX_make_usb_conn_string out",
             [](int32_t) { return MXX_make_usb_conn_string(nullptr, "USBF:1-1/0c44", 0); }, refused,
             false},
        Case{"MXX_make_usb_conn_string text",
             [](int32_t) { return MXX_make_usb_conn_string(out, nullptr, 0); }, refused, false},
        Case{"MXX_make_serial_conn_string out",
             [](int32_t) { return MXX_make_serial_conn_string(nullptr, 1); }, refused, false},
        Case{"MXX_make_serial_path_conn_string out",
             [](int32_t) { return MXX_make_serial_path_conn_string(nullptr, "/dev/ttyS0"); },
             refused, false},
        Case{"MXX_make_serial_path_conn_string path",
             [](int32_t) { return MXX_make_serial_path_conn_string(out, nullptr); }, refused,
             false},
        Case{"MXX_make_bt_conn_string out",
             [](int32_t) { return MXX_make_bt_conn_string(nullptr, "00:11:22:33:44:55", 1); },
             refused, false},
        Case{"MXX_make_bt_conn_string address",
             [](int32_t) { return MXX_make_bt_conn_string(out, nullptr, 1); }, refused, false},
        Case{"MXX_make_net_conn_string out",
             [](int32_t) { return MXX_make_net_conn_string(nullptr, "host", 1); }, refused, false},
        Case{"MXX_make_net_conn_string host",
             [](int32_t) { return MXX_make_net_conn_string(out, nullptr, 1); }, refused, false},
        Case{"MXX_set_bt_pin", [](int32_t) { return MXX_set_bt_pin(nullptr); }, refused, false},
        Case{"MXX_comm_bt_discover", [](int32_t) { return MXX_comm_bt_discover(nullptr, nullptr); },
             refused, false},
        Case{"M17_set_time", [](int32_t h) { return M17_set_time(h, nullptr, 1); }, refused, false},
        Case{"M17_set_serial", [](int32_t h) { return M17_set_serial(h, nullptr, 1); }, refused,
             false},
        Case{"M21_Set_Params", [](int32_t h) { return M21_Set_Params(h, nullptr, 1); }, refused,
             false},
        Case{"M21_File_Info name", [](int32_t h) { return M21_File_Info(h, nullptr, &n, 1); },
             refused, false},
        Case{"M21_Write_File name",
             [](int32_t h) { return M21_Write_File(h, nullptr, 0, data, 4, 1); }, refused, false},
        Case{"M21_Read_File name",
             [](int32_t h) { return M21_Read_File(h, nullptr, data, 0, 4, &n, 1); }, refused,
             false},
        Case{"vexmo_list_usb_devices",
             [](int32_t) { return vexmo_list_usb_devices(nullptr, 4, &n); }, refused, false},
        Case{"vexmo_set_params", [](int32_t h) { return vexmo_set_params(h, nullptr, 1); }, refused,
             false},
        Case{"vexmo_file_info", [](int32_t h) { return vexmo_file_info(h, nullptr, &n, 1); },
             refused, false},
        Case{"vexmo_write_file",
             [](int32_t h) { return vexmo_write_file(h, nullptr, 0, data, 4, 1); }, refused, false},
        Case{"vexmo_read_file",
             [](int32_t h) { return vexmo_read_file(h, nullptr, data, 0, 4, &n, 1); }, refused,
             false},
        Case{"vexmo_get_unanswered left",
             [](int32_t h) { return vexmo_get_unanswered(h, 8209, nullptr, &n); }, refused, false},
        Case{"vexmo_get_unanswered given_up",
             [](int32_t h) { return vexmo_get_unanswered(h, 8209, &n, nullptr); }, refused, false},
        // The public calls that map every failure to 255.
        Case{"vexmo_set_time", [](int32_t h) { return vexmo_set_time(h, nullptr); }, 255, false},
        Case{"vexmo_connect string", [](int32_t) { return vexmo_connect(nullptr, &n, 100); }, 255,
             false},
        Case{"vexmo_connect handle", [](int32_t) { return vexmo_connect("TCP:x:1", nullptr, 100); },
             255, false},
        // Outputs that are not wanted: the command runs, nothing is written.
        Case{"M17_get_fw_version", [](int32_t h) { return M17_get_fw_version(h, nullptr, 1); }, 0,
             true},
        Case{"M17_get_time", [](int32_t h) { return M17_get_time(h, nullptr, 1); }, 0, true},
        Case{"M17_get_serial", [](int32_t h) { return M17_get_serial(h, nullptr, 1); }, 0, true},
        Case{"M17_get_model_rev", [](int32_t h) { return M17_get_model_rev(h, nullptr, 1); }, 0,
             true},
        Case{"M17_erase_ext_flash", [](int32_t h) { return M17_erase_ext_flash(h, nullptr, 1); }, 0,
             true},
        Case{"M17_read_ext_flash", [](int32_t h) { return M17_read_ext_flash(h, 0, nullptr, 1); },
             0, true},
        Case{"M17_test_probe", [](int32_t h) { return M17_test_probe(h, nullptr, nullptr, 0); }, 0,
             false},
        Case{"M21_Memory_Usage",
             [](int32_t h) { return M21_Memory_Usage(h, nullptr, nullptr, 8, 1); }, 0, true},
        Case{"M21_Get_State", [](int32_t h) { return M21_Get_State(h, nullptr, 1); }, 0, true},
        Case{"M21_Get_Params", [](int32_t h) { return M21_Get_Params(h, nullptr, 1); }, 0, true},
        Case{"M21_Get_Status", [](int32_t h) { return M21_Get_Status(h, nullptr, 1); }, 0, true},
        Case{"M21_Get_Meas_Log_Entry_List",
             [](int32_t h) { return M21_Get_Meas_Log_Entry_List(h, 0, nullptr, 1); }, 0, true},
        Case{"M21_File_Info size",
             [](int32_t h) { return M21_File_Info(h, "meas/last.dat", nullptr, 1); }, 0, true},
        Case{"M21_Read_File outputs",
             [](int32_t h) { return M21_Read_File(h, "meas/last.dat", nullptr, 0, 4, nullptr, 1); },
             0, true},
        Case{"M21_Measure", [](int32_t h) { return M21_Measure(h, nullptr, 1); }, 0, true},
        Case{"M21_Get_Screen", [](int32_t h) { return M21_Get_Screen(h, nullptr, 1); }, 0, true},
        Case{"M21_test_probe", [](int32_t h) { return M21_test_probe(h, nullptr, nullptr, 0); }, 0,
             false},
        Case{"MXX_comm_bt_discover_wait",
             [](int32_t) { return MXX_comm_bt_discover_wait(0, nullptr); }, 0, false},
        Case{"vexmo_get_serial", [](int32_t h) { return vexmo_get_serial(h, nullptr); }, 0, true},
        Case{"vexmo_get_fw_version", [](int32_t h) { return vexmo_get_fw_version(h, nullptr); }, 0,
             true},
        Case{"vexmo_get_time", [](int32_t h) { return vexmo_get_time(h, nullptr); }, 0, true},
        Case{"vexmo_get_params", [](int32_t h) { return vexmo_get_params(h, nullptr, 1); }, 0,
             true},
        Case{"vexmo_get_status", [](int32_t h) { return vexmo_get_status(h, nullptr, 1); }, 0,
             true},
        Case{"vexmo_get_meas_log_entry_list",
             [](int32_t h) { return vexmo_get_meas_log_entry_list(h, 0, nullptr, 1); }, 0, true},
        Case{"vexmo_get_state", [](int32_t h) { return vexmo_get_state(h, nullptr, 1); }, 0, true},
        Case{"vexmo_get_screen", [](int32_t h) { return vexmo_get_screen(h, nullptr, 1); }, 0,
             true}),
    [](const auto &info) {
        // Turns the label into a name that googletest accepts: "M21_File_Info size" becomes
        // "M21_File_Info_size". Only spaces are replaced, so other punctuation in a label would
        // make the name invalid.
        std::string name = info.param.what;
        // Changes the copy through the reference; the label in the table keeps its spaces for
        // PrintTo.
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

} // namespace
