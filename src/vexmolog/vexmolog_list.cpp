// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h for the library's run and vexmo list: what is attached, as text or as
// one JSON document.
#include <cstdio>
#include <string>
#include <vector>

#include "abi_support.h"
#include "messages.h"
#include "nlohmann/json.hpp"
#include "session.h"
#include "sized_options.h"
#include "thread_annotations.h"
#include "vexmoint.h"
#include "vexmolog.h"

// The handle C callers hold. It carries nothing but the library scope, so the library's run lasts
// exactly as long as this object: vexmolog_library_start creates it and vexmolog_library_stop
// deletes it.
struct vexmolog_library {
    vexmo::library_scope scope;
};

namespace {

using namespace vexmo;
using nlohmann::json;

// Used for each of the two waits in discover_bluetooth, so a search that has to be cancelled can
// take up to 30 s in all.
constexpr int32_t bt_discovery_ms = 15000;

// What the listing has found: each line handed out at once as text, or kept for the JSON.
struct found_list {
    explicit found_list(const vexmolog_list_options &o) : opts(o) {}
    // A reference, not a copy: the options must outlive the list and any discovery still reporting
    // to it.
    const vexmolog_list_options &opts;
    tarvel::checked_mutex mx;
    json instruments GUARDED_BY(mx) = json::array();

    bool as_json() const { return opts.format == VEXMOLOG_INFO_JSON; }
    // Called from the listing thread for USB and from the discovery thread for Bluetooth. The lock
    // guards the array and also covers the text callback, so two lines are never handed out at the
    // same time. In text mode the caller's callback may therefore run on the discovery thread.
    void add(json instrument, const std::string &line) {
        tarvel::checked_lock lock(mx);
        if (as_json())
            instruments.push_back(std::move(instrument));
        else if (opts.text)
            opts.text(line.data(), int64_t(line.size()), opts.user);
    }
};

// Discovery calls this on its own thread.
void on_bt_found(const char *address, const char *name, uint32_t device_class, void *user) {
    // The mask keeps the class to 24 bits, so %06x yields exactly six digits and klass holds them
    // with the terminator: 0x1F00 becomes 001f00. The fixed parts of conn take 20 characters,
    // which leaves room for an address of 43; a longer one is cut off by snprintf.
    char conn[64], klass[8];
    std::snprintf(conn, sizeof conn, "BT:%s,1,%06x,1,60000", address, device_class & 0xFFFFFF);
    std::snprintf(klass, sizeof klass, "%06x", device_class & 0xFFFFFF);
    static_cast<found_list *>(user)->add({{"link", conn},
                                          {"kind", "bluetooth"},
                                          {"name", name ? name : ""},
                                          {"device_class", klass}},
                                         std::string(conn) + "\t" + (name ? name : "") + "\n");
}

// Bluetooth instruments found in the discovery's time; 0 when the search could not run.
int32_t discover_bluetooth(found_list &found) {
    if (!MXX_bt_is_available()) {
        error("Bluetooth is not available on this machine");
        return 0;
    }
    const int32_t r =
        logged("start Bluetooth discovery", MXX_comm_bt_discover(on_bt_found, &found));
    if (r != 0) {
        error("Bluetooth discovery failed: " + explain(r));
        return 0;
    }
    note("searching for Bluetooth instruments for " + std::to_string(bt_discovery_ms / 1000) +
         " s");
    int32_t n = 0;
    // A timeout leaves the search running. It is cancelled and then waited for again, because
    // found lives in the frame of list_instruments and must not be reported to after that returns.
    // The second wait also refreshes n with the count so far.
    if (MXX_comm_bt_discover_wait(bt_discovery_ms, &n) == VEXMO_LINK_ERR_TIMEOUT) {
        MXX_comm_bt_discover_cancel();
        MXX_comm_bt_discover_wait(bt_discovery_ms, &n);
    }
    return n;
}

// Lists USB first, then Bluetooth if asked for. Text lines go out as they are found, while JSON is
// handed out once at the end, as a complete document even when nothing was found.
int32_t list_instruments(const vexmolog_list_options &o) {
    found_list found(o);
    int32_t r = 0;
    const std::vector<std::string> usb = usb_instruments(r);
    // Reported only when the list is empty; if some instruments came back along with an error
    // code, they are listed and the code is passed over.
    if (r != 0 && usb.empty())
        error("listing USB instruments failed: " + explain(r));
    for (const std::string &conn : usb) {
        // Takes what follows the last slash, so a/b/1234 gives 1234. Without a slash, rfind
        // returns npos, adding 1 wraps to 0, and the whole string is used.
        const std::string pid = conn.substr(conn.rfind('/') + 1);
        found.add({{"link", conn}, {"kind", "usb"}, {"product_id", pid}}, conn + "\t" + pid + "\n");
    }
    const int32_t bt_count = o.bluetooth ? discover_bluetooth(found) : 0;
    if (found.as_json() && o.text) {
        tarvel::checked_lock lock(found.mx);
        // Text from an instrument that is not UTF-8 is replaced, not thrown on.
        const std::string doc =
            json({{"schema", "vexmo.list/1"}, {"instruments", found.instruments}})
                .dump(2, ' ', false, json::error_handler_t::replace) +
            "\n";
        o.text(doc.data(), int64_t(doc.size()), o.user);
    }
    // A failed search counts as nothing found here, so only the messages tell it from an empty
    // result.
    if (usb.empty() && bt_count == 0) {
        note("no instrument found");
        return VEXMOLOG_NOT_FOUND;
    }
    return VEXMOLOG_OK;
}

} // namespace

extern "C" {

int32_t vexmolog_library_start(vexmolog_library **out) {
    if (!out)
        return VEXMOLOG_BAD_ARGUMENT;
    *out = nullptr;
    try {
        auto lib = std::make_unique<vexmolog_library>();
        // On this return the unique_ptr frees the object and *out stays null, so the caller has
        // nothing to stop.
        if (!lib->scope.started())
            return VEXMOLOG_CONNECT_FAILED;
        *out = lib.release();
        return VEXMOLOG_OK;
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

// Accepts null, as delete does. A handle may be passed only once, since it is gone afterwards.
void vexmolog_library_stop(vexmolog_library *library) { delete library; }

int32_t vexmolog_list_defaults_sized(vexmolog_list_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_list_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_list(const vexmolog_list_options *options) {
    vexmolog_list_options o;
    if (!options || !take_sized(options, o) ||
        (o.format != VEXMOLOG_INFO_JSON && o.format != VEXMOLOG_INFO_TEXT))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        callback_sink sink(o);
        message_scope scope(&sink);
        return list_instruments(o);
    } catch (...) {
        return VEXMOLOG_FAILED; // none may cross into C
    }
}

} // extern "C"
