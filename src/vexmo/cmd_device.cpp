// SPDX-License-Identifier: MIT
// vexmo list, info and clock: what is attached and what it says about itself.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "instrument.h"
#include "log_table.h"
#include "saved_folder.h"
#include "session.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

constexpr int list_slots = 32;
constexpr int32_t bt_discovery_ms = 15000;

void print_bt(const char *address, const char *name, uint32_t device_class, void *user) {
    auto *mx = static_cast<std::mutex *>(user);
    std::lock_guard lock(*mx);
    std::printf("BT:%s,1,%06x,1,60000\t%s\n", address, device_class & 0xFFFFFF, name ? name : "");
    std::fflush(stdout);
}

std::string hex_of(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

} // namespace

int cmd_list(bool bluetooth) {
    library_scope lib;
    if (!lib.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    std::vector<char> entries(size_t{list_slots} * MXX_CONN_STRING_SIZE, '\0');
    int32_t count = 0;
    int32_t r = logged("list USB instruments", vexmo_list_usb_devices(entries.data(), list_slots, &count));
    if (r != 0 && count == 0)
        error("listing USB instruments failed: " + explain(r));
    for (int32_t i = 0; i < count && i < list_slots; ++i) {
        std::string conn(&entries[size_t(i) * MXX_CONN_STRING_SIZE]);
        std::string pid = conn.substr(conn.rfind('/') + 1);
        std::printf("%s\t%s\n", conn.c_str(), pid.c_str());
    }
    int found = count;
    if (bluetooth) {
        if (!MXX_bt_is_available()) {
            error("Bluetooth is not available on this machine");
            return found ? exit_ok : exit_no_instrument;
        }
        std::mutex mx;
        r = logged("start Bluetooth discovery", MXX_comm_bt_discover(print_bt, &mx));
        if (r != 0) {
            error("Bluetooth discovery failed: " + explain(r));
        } else {
            note("searching for Bluetooth instruments for " + std::to_string(bt_discovery_ms / 1000) + " s");
            int32_t bt_found = 0;
            if (MXX_comm_bt_discover_wait(bt_discovery_ms, &bt_found) == VEXMO_LINK_ERR_TIMEOUT) {
                MXX_comm_bt_discover_cancel();
                MXX_comm_bt_discover_wait(bt_discovery_ms, &bt_found);
            }
            found += bt_found;
        }
    }
    if (found == 0) {
        note("no instrument found");
        return exit_no_instrument;
    }
    return exit_ok;
}

int cmd_info() {
    library_scope lib;
    std::unique_ptr<session> s;
    if (int rc = session::open(options().conn, &lib, s))
        return rc;
    auto j = describe_instrument(s->handle(), s->serial(), s->conn());
    std::printf("Link:            %s\n", s->conn().c_str());
    std::printf("Serial number:   %s\n", s->serial().c_str());
    if (j.contains("firmware"))
        std::printf("Firmware:        %s\n", j["firmware"].get<std::string>().c_str());
    if (j.contains("model_revision"))
        std::printf("Model revision:  %u\n", j["model_revision"].get<uint32_t>());
    if (j.contains("clock"))
        std::printf("Clock:           %s (%+lld s from this computer)\n",
                    j["clock"].get<std::string>().c_str(), (long long)j["clock_offset_s"].get<int64_t>());
    int failed = 0;
    std::vector<vexrec::entry_row> table;
    std::string what_failed;
    int32_t r = read_entry_table(*s, 0, table, what_failed);
    if (r == 0) {
        std::printf("Log entries:     %zu (%zu records)\n", table.size(), record_entries(table).size());
    } else {
        error(what_failed + " failed: " + explain(r));
        ++failed;
    }
    int32_t usage = 0;
    char text[M21_MEMORY_TEXT_MAX + 1] = {};
    r = logged("read memory use", M21_Memory_Usage(s->handle(), &usage, text, M21_MEMORY_TEXT_MAX, 1));
    if (r == 0)
        // The instrument's own text says more than the number when it sends one.
        text[0] ? std::printf("Memory use:      %s\n", text) : std::printf("Memory use:      %d\n", usage);
    else
        ++failed, error("reading the memory use failed: " + explain(r));
    uint8_t status[M21_STATUS_SIZE] = {};
    r = logged("read status", vexmo_get_status(s->handle(), status, 1));
    if (r == 0)
        std::printf("Status:          %s\n", hex_of(status, sizeof status).c_str());
    else
        ++failed, error("reading the status failed: " + explain(r));
    for (const char *key : {"firmware", "model_revision", "clock"})
        if (!j.contains(key))
            ++failed, error(std::string("reading the ") + key + " failed (run with -v for the cause)");
    return failed ? exit_command : exit_ok;
}

int cmd_clock(const std::string &set) {
    M17_time_rec wanted{};
    if (!set.empty() && set != "now" && !parse_civil_time(set, wanted)) {
        error("--set takes now or a time as \"YYYY-MM-DD HH:MM:SS\" (2000 to 2099), not \"" + set + "\"");
        return exit_usage;
    }
    library_scope lib;
    std::unique_ptr<session> s;
    if (int rc = session::open(options().conn, &lib, s))
        return rc;
    if (!set.empty()) {
        if (set == "now")
            wanted = host_local_now();
        int32_t r = logged("set clock to " + iso_of(wanted), vexmo_set_time(s->handle(), &wanted));
        if (r != 0) {
            error("setting the clock failed: " + explain(r));
            return exit_command;
        }
    }
    M17_time_rec t{};
    int32_t r = logged("read clock", vexmo_get_time(s->handle(), &t));
    M17_time_rec host = host_local_now();
    if (r != 0) {
        error("reading the clock failed: " + explain(r));
        return exit_command;
    }
    std::printf("Instrument: %s\nComputer:   %s\nOffset:     %+lld s\n", iso_of(t).c_str(),
                iso_of(host).c_str(), (long long)clock_offset_s(t, host));
    return exit_ok;
}

} // namespace vexmo
