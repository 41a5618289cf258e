// SPDX-License-Identifier: MIT
// vexmo list, info and clock: what is attached and what it says about itself, as text or as
// one JSON document.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "nlohmann/json.hpp"
#include "session.h"
#include "thread_annotations.h"
#include "vexmoint.h"
#include "vexmolog.h"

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
    vexmolog_info_options o;
    vexmolog_info_defaults(&o);
    o.verbose = options().verbose;
    o.format = as_json ? VEXMOLOG_INFO_JSON : VEXMOLOG_INFO_TEXT;
    o.text = [](const char *text, int64_t length, void *) {
        console_write(stdout, std::string_view(text, size_t(length)));
    };
    o.message = [](int32_t level, const char *text, void *) { say(message_level(level), text); };
    return vexmolog_info(options().conn.c_str(), &o);
}

int cmd_clock(const std::string &set, bool as_json) {
    vexmolog_clock_options o;
    vexmolog_clock_defaults(&o);
    o.verbose = options().verbose;
    o.format = as_json ? VEXMOLOG_INFO_JSON : VEXMOLOG_INFO_TEXT;
    o.set = set.c_str();
    o.text = [](const char *text, int64_t length, void *) {
        std::fwrite(text, 1, size_t(length), stdout);
    };
    o.message = [](int32_t level, const char *text, void *) { say(message_level(level), text); };
    library_scope lib;
    return vexmolog_clock(options().conn.c_str(), &o);
}

} // namespace vexmo
