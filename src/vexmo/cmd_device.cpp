// SPDX-License-Identifier: MIT
// vexmo list, info and clock: what is attached and what it says about itself, as text or as
// one JSON document.
#include <cstdio>
#include <cstring>
#include <vector>

#include "clock_zone.h"
#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "instrument.h"
#include "log_table.h"
#include "saved_folder.h"
#include "session.h"
#include "thread_annotations.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

constexpr int32_t bt_discovery_ms = 15000;

using nlohmann::json;

// Bluetooth instruments as discovery finds them: printed at once as text, or kept for the JSON.
struct bt_found {
    explicit bt_found(bool json_out) : as_json(json_out) {}
    tarvel::checked_mutex mx;
    const bool as_json;
    json instruments GUARDED_BY(mx) = json::array();
};

void on_bt_found(const char *address, const char *name, uint32_t device_class, void *user) {
    auto *found = static_cast<bt_found *>(user);
    tarvel::checked_lock lock(found->mx);
    char conn[64], klass[8];
    std::snprintf(conn, sizeof conn, "BT:%s,1,%06x,1,60000", address, device_class & 0xFFFFFF);
    std::snprintf(klass, sizeof klass, "%06x", device_class & 0xFFFFFF);
    if (found->as_json) {
        found->instruments.push_back({{"link", conn},
                                      {"kind", "bluetooth"},
                                      {"name", name ? name : ""},
                                      {"device_class", klass}});
        return;
    }
    console_write(stdout, std::string(conn) + "\t" + (name ? name : "") + "\n");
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

// One document on stdout; text from an instrument that is not UTF-8 is replaced, not thrown on.
void print_json(const std::string &schema, json j) {
    j["schema"] = schema;
    console_write(stdout, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

} // namespace

int cmd_list(bool bluetooth, bool as_json) {
    library_scope lib;
    if (!lib.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    int32_t r = 0;
    const std::vector<std::string> usb = usb_instruments(r);
    if (r != 0 && usb.empty())
        error("listing USB instruments failed: " + explain(r));
    bt_found found(as_json);
    for (const std::string &conn : usb) {
        std::string pid = conn.substr(conn.rfind('/') + 1);
        if (as_json) {
            tarvel::checked_lock lock(found.mx);
            found.instruments.push_back({{"link", conn}, {"kind", "usb"}, {"product_id", pid}});
        } else {
            std::printf("%s\t%s\n", conn.c_str(), pid.c_str());
        }
    }
    int bt_count = 0;
    if (bluetooth && !MXX_bt_is_available()) {
        error("Bluetooth is not available on this machine");
    } else if (bluetooth) {
        r = logged("start Bluetooth discovery", MXX_comm_bt_discover(on_bt_found, &found));
        if (r != 0) {
            error("Bluetooth discovery failed: " + explain(r));
        } else {
            note("searching for Bluetooth instruments for " +
                 std::to_string(bt_discovery_ms / 1000) + " s");
            int32_t n = 0;
            if (MXX_comm_bt_discover_wait(bt_discovery_ms, &n) == VEXMO_LINK_ERR_TIMEOUT) {
                MXX_comm_bt_discover_cancel();
                MXX_comm_bt_discover_wait(bt_discovery_ms, &n);
            }
            bt_count = n;
        }
    }
    if (as_json) {
        tarvel::checked_lock lock(found.mx);
        print_json("vexmo.list/1", {{"instruments", found.instruments}});
    }
    if (usb.empty() && bt_count == 0) {
        note("no instrument found");
        return exit_no_instrument;
    }
    return exit_ok;
}

int cmd_info(bool as_json) {
    library_scope lib;
    std::unique_ptr<session> s;
    if (int rc = session::open(options().conn, &lib, s))
        return rc;
    // Every member is there; one whose read failed is null.
    json j = {{"link", s->conn()},         {"serial", s->serial()}, {"firmware", nullptr},
              {"model_revision", nullptr}, {"clock", nullptr},      {"clock_offset_s", nullptr},
              {"log_entries", nullptr},    {"records", nullptr},    {"memory_use", nullptr},
              {"memory_text", nullptr},    {"status", nullptr}};
    j.update(describe_instrument(s->handle(), s->serial(), s->conn()));
    int failed = 0;
    std::vector<vexrec::entry_row> table;
    std::string what_failed;
    int32_t r = read_entry_table(*s, 0, table, what_failed);
    if (r == 0) {
        j["log_entries"] = table.size();
        j["records"] = record_entries(table).size();
    } else {
        error(what_failed + " failed: " + explain(r));
        ++failed;
    }
    int32_t usage = 0;
    char text[M21_MEMORY_TEXT_MAX + 1] = {};
    r = logged("read memory use",
               M21_Memory_Usage(s->handle(), &usage, text, M21_MEMORY_TEXT_MAX, 1));
    if (r == 0) {
        j["memory_use"] = usage;
        if (text[0])
            j["memory_text"] = std::string(text);
    } else {
        ++failed, error("reading the memory use failed: " + explain(r));
    }
    uint8_t status[M21_STATUS_SIZE] = {};
    r = logged("read status", vexmo_get_status(s->handle(), status, 1));
    if (r == 0)
        j["status"] = hex_of(status, sizeof status);
    else
        ++failed, error("reading the status failed: " + explain(r));
    for (const char *key : {"firmware", "model_revision", "clock"})
        if (j[key].is_null())
            ++failed,
                error(std::string("reading the ") + key + " failed (run with -v for the cause)");
    if (as_json) {
        print_json("vexmo.info/1", j);
        return failed ? exit_command : exit_ok;
    }
    std::printf("Link:            %s\n", s->conn().c_str());
    std::printf("Serial number:   %s\n", s->serial().c_str());
    if (!j["firmware"].is_null())
        std::printf("Firmware:        %s\n", j["firmware"].get<std::string>().c_str());
    if (!j["model_revision"].is_null())
        std::printf("Model revision:  %u\n", j["model_revision"].get<uint32_t>());
    if (!j["clock"].is_null())
        std::printf("Clock:           %s (%+lld s from this computer)\n",
                    j["clock"].get<std::string>().c_str(),
                    (long long)j["clock_offset_s"].get<int64_t>());
    if (std::string zone = other_zone_note(j); !zone.empty())
        console_write(stdout, "Clock zone:      " + zone + "\n"); // a zone name may be any text
    if (!j["log_entries"].is_null())
        std::printf("Log entries:     %zu (%zu records)\n", j["log_entries"].get<size_t>(),
                    j["records"].get<size_t>());
    // The instrument's own text says more than the number when it sends one.
    if (!j["memory_text"].is_null())
        std::printf("Memory use:      %s\n", j["memory_text"].get<std::string>().c_str());
    else if (!j["memory_use"].is_null())
        std::printf("Memory use:      %d\n", j["memory_use"].get<int32_t>());
    if (!j["status"].is_null())
        std::printf("Status:          %s\n", j["status"].get<std::string>().c_str());
    return failed ? exit_command : exit_ok;
}

int cmd_clock(const std::string &set, bool as_json) {
    M17_time_rec wanted{};
    if (!set.empty() && set != "now" && !parse_civil_time(set, wanted)) {
        error("--set takes now or a time as \"YYYY-MM-DD HH:MM:SS\" (2000 to 2099), not \"" + set +
              "\"");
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
    if (as_json) {
        print_json("vexmo.clock/1", {{"link", s->conn()},
                                     {"serial", s->serial()},
                                     {"instrument", iso_of(t)},
                                     {"computer", iso_of(host)},
                                     {"offset_s", clock_offset_s(t, host)},
                                     {"set", set.empty() ? json(nullptr) : json(iso_of(wanted))}});
        return exit_ok;
    }
    std::printf("Instrument: %s\nComputer:   %s\nOffset:     %+lld s\n", iso_of(t).c_str(),
                iso_of(host).c_str(), (long long)clock_offset_s(t, host));
    return exit_ok;
}

} // namespace vexmo
