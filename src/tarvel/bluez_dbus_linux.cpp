// SPDX-License-Identifier: MIT
#include "bluez_dbus.h"

#include <poll.h>
#include <string.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "bluetooth.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// Talks to BlueZ for three tasks: checking for a powered adapter, pairing one device and
// discovering devices. Each task opens its own bus connection and reads BlueZ's object tree into
// plain structs. Pairing registers an agent on that connection, then runs the bus loop so that PIN
// requests are answered while the Pair call is pending. Discovery merges the object list with
// incoming signals into one table, from which matching devices are reported once each. Slots refer
// to state on the caller's stack, so they are released before that state goes away.
constexpr const char *bluez = "org.bluez";
constexpr const char *adapter_iface = "org.bluez.Adapter1";
constexpr const char *device_iface = "org.bluez.Device1";
constexpr const char *agent_path = "/org/vexmoint/tarvel/agent";
constexpr uint64_t call_timeout_usec = 5'000'000; // plain calls; pairing has its own bound

struct bus_closer {
    void operator()(sd_bus *b) const { sd_bus_flush_close_unref(b); }
};
using bus_handle = std::unique_ptr<sd_bus, bus_closer>;
struct message_unref {
    void operator()(sd_bus_message *m) const { sd_bus_message_unref(m); }
};
using message_handle = std::unique_ptr<sd_bus_message, message_unref>;
struct slot_unref {
    void operator()(sd_bus_slot *s) const { sd_bus_slot_unref(s); }
};
using slot_handle = std::unique_ptr<sd_bus_slot, slot_unref>;

// Frees the name and message that sd-bus may store in the error. Copying is disabled because two
// copies would free the same strings.
struct bus_error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    bus_error() = default;
    bus_error(const bus_error &) = delete;
    bus_error &operator=(const bus_error &) = delete;
    ~bus_error() { sd_bus_error_free(&e); }
};

// Returns null when the system bus cannot be reached. The handle owns the connection from here on,
// and the five-second limit applies to calls that give no time-out of their own.
bus_handle open_bus() {
    sd_bus *b = nullptr;
    if (sd_bus_open_system(&b) < 0)
        return nullptr;
    bus_handle bus(b);
    sd_bus_set_method_call_timeout(b, call_timeout_usec);
    return bus;
}

std::string upper(std::string_view s) {
    std::string u(s);
    std::transform(u.begin(), u.end(), u.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
}

// The properties that tell BlueZ's objects apart; `has` says which ones a dictionary carried.
struct bluez_props {
    enum : unsigned {
        address = 1,
        name = 2,
        device_class = 4,
        paired = 8,
        powered = 16,
        rssi = 32
    };
    unsigned has = 0;
    std::string address_text;
    std::string name_text;
    uint32_t class_value = 0;
    bool paired_value = false;
    bool powered_value = false;

    // Takes over just the properties that o carried. A signal with nothing but a new name thus
    // leaves the known address and class as they were.
    void merge(const bluez_props &o) {
        if (o.has & address)
            address_text = o.address_text;
        if (o.has & name)
            name_text = o.name_text;
        if (o.has & device_class)
            class_value = o.class_value;
        if (o.has & paired)
            paired_value = o.paired_value;
        if (o.has & powered)
            powered_value = o.powered_value;
        has |= o.has;
    }
};

// The string sd-bus returns belongs to the message, so it is copied out. On an error out keeps its
// old value.
int read_string(sd_bus_message *m, char type, std::string &out) {
    const char *s = nullptr;
    int r = sd_bus_message_read_basic(m, type, &s);
    if (r >= 0)
        out = s ? s : "";
    return r;
}

// D-Bus booleans are read into an int, as sd-bus writes a full int for type 'b'; passing the
// address of a bool would overwrite its neighbours.
int read_bool(sd_bus_message *m, bool &out) {
    int v = 0;
    int r = sd_bus_message_read_basic(m, 'b', &v);
    out = v != 0;
    return r;
}

// Reads one a{sv} dictionary.
int read_props(sd_bus_message *m, bluez_props &p) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering returns 1 for each entry, 0 at the end of the array and a negative value on error,
    // which is why the code after the loop tests r again.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char *key = nullptr;
        const char *contents = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &key)) < 0 ||
            (r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0 ||
            (r = sd_bus_message_enter_container(m, 'v', contents)) < 0)
            return r;
        // The type is compared along with the key, so a known property with an unexpected type is
        // skipped like an unknown one and the reader stays in step with the message.
        const std::string_view k(key), c(contents);
        if (k == "Address" && c == "s") {
            r = read_string(m, 's', p.address_text);
            p.has |= bluez_props::address;
        } else if (k == "Name" && c == "s") {
            r = read_string(m, 's', p.name_text);
            p.has |= bluez_props::name;
        } else if (k == "Class" && c == "u") {
            r = sd_bus_message_read_basic(m, 'u', &p.class_value);
            p.has |= bluez_props::device_class;
        } else if (k == "Paired" && c == "b") {
            r = read_bool(m, p.paired_value);
            p.has |= bluez_props::paired;
        } else if (k == "Powered" && c == "b") {
            r = read_bool(m, p.powered_value);
            p.has |= bluez_props::powered;
        } else {
            if (k == "RSSI")
                p.has |= bluez_props::rssi; // present only while the device is being seen
            // The variant's value has to be consumed even when it is not wanted, since a container
            // cannot be left before its end.
            r = sd_bus_message_skip(m, contents);
        }
        // Leaves two levels, first the variant and then the dictionary entry, so that the next
        // pass stands at the next entry.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

struct bluez_object {
    std::string path;
    bool adapter = false;
    bool device = false;
    bluez_props props;
};

// Reads an a{sa{sv}} map of interfaces, keeping the adapter's and the device's properties.
int read_interfaces(sd_bus_message *m, bluez_object &o) {
    int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0)
        return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char *iface = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &iface)) < 0)
            return r;
        // Interfaces other than the adapter's and the device's are skipped whole. The two flags
        // tell the caller which kind of object the shared property set describes.
        const std::string_view i(iface);
        if (i == adapter_iface || i == device_iface) {
            (i == adapter_iface ? o.adapter : o.device) = true;
            r = read_props(m, o.props);
        } else {
            r = sd_bus_message_skip(m, "a{sv}");
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

// Appends one record per object in BlueZ's tree and returns 0 at the end of the list or a negative
// error. On an error out may already hold the objects read so far.
int managed_objects(sd_bus *bus, std::vector<bluez_object> &out) {
    bus_error err;
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(bus, bluez, "/", "org.freedesktop.DBus.ObjectManager",
                               "GetManagedObjects", &err.e, &reply, "");
    if (r < 0)
        return r;
    message_handle hold(reply);
    if ((r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}")) < 0)
        return r;
    while ((r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        bluez_object o;
        if ((r = read_string(reply, 'o', o.path)) < 0 || (r = read_interfaces(reply, o)) < 0 ||
            (r = sd_bus_message_exit_container(reply)) < 0)
            return r;
        out.push_back(std::move(o));
    }
    return r;
}

// Takes the first in the order of BlueZ's reply; an empty string means that no adapter is powered.
std::string first_powered_adapter(const std::vector<bluez_object> &objects) {
    for (const bluez_object &o : objects)
        if (o.adapter && o.props.powered_value)
            return o.path;
    return {};
}

// Requires a slash right after the parent, so /org/bluez/hci10/dev_X does not count as being under
// /org/bluez/hci1. The parent path itself does not count either.
bool under(const std::string &path, const std::string &parent) {
    return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

// ---- pairing ----

struct pairing {
    std::string bluez_owner; // unique bus name of bluetoothd: the only caller the agent answers
    bool done = false;
    int32_t result = COMM_ERR_IO;
};

// BlueZ names device objects .../dev_AA_BB_CC_DD_EE_FF.
std::string address_of_path(std::string_view path) {
    const size_t at = path.rfind("/dev_");
    if (at == std::string_view::npos || path.size() - at != 5 + 17)
        return {};
    std::string a(path.substr(at + 5));
    std::replace(a.begin(), a.end(), '_', ':');
    return a;
}

// Answers both RequestPinCode and RequestPasskey. The sender is compared with the unique name
// looked up before pairing, so other processes on the bus are refused before a PIN is looked up.
// The returned error value makes sd-bus send the error reply.
int agent_secret(sd_bus_message *m, void *userdata, sd_bus_error *err) {
    auto *p = static_cast<pairing *>(userdata);
    const char *sender = sd_bus_message_get_sender(m);
    if (!sender || p->bluez_owner != sender)
        return sd_bus_error_set(err, "org.bluez.Error.Rejected", "not from bluetoothd");
    const char *path = nullptr;
    int r = sd_bus_message_read_basic(m, 'o', &path);
    if (r < 0)
        return r;
    std::array<char, 5> pin{};
    if (!bt_lookup_pin(address_of_path(path), pin))
        return sd_bus_error_set(err, "org.bluez.Error.Rejected", "no PIN for this device");
    if (sd_bus_message_is_method_call(m, nullptr, "RequestPasskey")) {
        // A passkey travels as a number, so "0123" becomes 0, 1, 12 and then 123. The PIN branch
        // sends the text and keeps its leading zero.
        uint32_t passkey = 0;
        for (int i = 0; i < 4; ++i)
            passkey = passkey * 10 + static_cast<uint32_t>(pin[i] - '0');
        r = sd_bus_reply_method_return(m, "u", passkey);
    } else {
        r = sd_bus_reply_method_return(m, "s", pin.data());
    }
    // Wiped after the reply has been built, because both branches read the PIN from this array.
    explicit_bzero(pin.data(), pin.size());
    return r;
}

// Refuses requests that would need a person to compare or approve something, and those that
// display a PIN.
int agent_refuse(sd_bus_message *, void *, sd_bus_error *err) {
    return sd_bus_error_set(err, "org.bluez.Error.Rejected", "only PIN or passkey entry");
}

// Release, Cancel and DisplayPasskey need no action here, but BlueZ still gets its empty reply.
int agent_ack(sd_bus_message *m, void *, sd_bus_error *) {
    return sd_bus_reply_method_return(m, "");
}

// Sensitive: sd-bus wipes these messages when it frees them.
const sd_bus_vtable agent_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", agent_ack, 0),
    SD_BUS_METHOD("RequestPinCode", "o", "s", agent_secret, SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD("RequestPasskey", "o", "u", agent_secret, SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD("DisplayPinCode", "os", "", agent_refuse, 0),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", agent_ack, 0),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", agent_refuse, 0),
    SD_BUS_METHOD("RequestAuthorization", "o", "", agent_refuse, 0),
    SD_BUS_METHOD("AuthorizeService", "os", "", agent_refuse, 0),
    SD_BUS_METHOD("Cancel", "", "", agent_ack, 0),
    SD_BUS_VTABLE_END};

// Translates the outcome of Pair. A normal reply carries no error and counts as success, and so
// does AlreadyExists, since the device is then paired anyway. Names not listed end as COMM_ERR_IO.
int32_t pair_result(const sd_bus_error *e) {
    if (!sd_bus_error_is_set(e) || sd_bus_error_has_name(e, "org.bluez.Error.AlreadyExists"))
        return COMM_OK;
    if (sd_bus_error_has_names(e, "org.bluez.Error.AuthenticationFailed",
                               "org.bluez.Error.AuthenticationRejected",
                               "org.bluez.Error.AuthenticationCanceled"))
        return COMM_ERR_PERMISSION;
    // Two sources of a time-out: BlueZ reports its own by name, while sd-bus signals an unanswered
    // call through the errno.
    if (sd_bus_error_has_name(e, "org.bluez.Error.AuthenticationTimeout") ||
        sd_bus_error_get_errno(e) == ETIMEDOUT)
        return COMM_ERR_TIMEOUT;
    if (sd_bus_error_has_names(e, "org.bluez.Error.ConnectionAttemptFailed",
                               "org.bluez.Error.DoesNotExist"))
        return COMM_ERR_NO_DEVICE;
    if (sd_bus_error_has_name(e, "org.bluez.Error.InProgress"))
        return COMM_ERR_BUSY;
    return COMM_ERR_IO;
}

int on_pair_reply(sd_bus_message *m, void *userdata, sd_bus_error *) {
    auto *p = static_cast<pairing *>(userdata);
    p->result = pair_result(sd_bus_message_get_error(m));
    p->done = true;
    return 1;
}

// Rounds up and never goes below zero, so a past deadline cannot wrap round to a huge unsigned
// wait.
uint64_t usec_left(bt_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - bt_clock::now()).count();
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}

// Calls Pair asynchronously and handles bus traffic until the reply is in. A blocking call would
// not dispatch the agent's methods, so BlueZ's PIN request would go unanswered while Pair waits
// for it.
int32_t run_pairing(sd_bus *bus, const std::string &device_path, pairing &p,
                    bt_clock::time_point deadline) {
    sd_bus_message *call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, bluez, device_path.c_str(), device_iface,
                                       "Pair") < 0)
        return COMM_ERR_NO_MEMORY;
    message_handle hold(call);
    const uint64_t usec = usec_left(deadline);
    // Must return here, as sd-bus takes a time-out of 0 to mean its default and not "at once".
    if (usec == 0)
        return COMM_ERR_TIMEOUT;
    sd_bus_slot *s = nullptr;
    if (sd_bus_call_async(bus, &s, call, on_pair_reply, &p, usec) < 0)
        return COMM_ERR_IO;
    // Releasing the slot drops the pending callback, so on_pair_reply cannot write to p after this
    // function has returned.
    slot_handle slot(s);
    // sd-bus delivers its own time-out error to on_pair_reply; the margin only guards that.
    const auto give_up = deadline + std::chrono::seconds(1);
    while (!p.done) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return COMM_ERR_IO;
        // More messages may be queued already. Waiting starts only once sd_bus_process has nothing
        // left to do.
        if (r > 0)
            continue;
        if (bt_clock::now() >= give_up) {
            p.result = COMM_ERR_TIMEOUT;
            break;
        }
        r = sd_bus_wait(bus, usec_left(give_up));
        if (r < 0 && r != -EINTR)
            return COMM_ERR_IO;
    }
    // Tells BlueZ to give up an attempt that ran out of time, so that it does not go on after the
    // caller has been told it failed. Errors of this call do not change the result.
    if (p.result == COMM_ERR_TIMEOUT) {
        bus_error err;
        sd_bus_call_method(bus, bluez, device_path.c_str(), device_iface, "CancelPairing", &err.e,
                           nullptr, "");
    }
    return p.result;
}

// ---- discovery ----

struct discovery_state {
    std::string adapter;
    std::map<std::string, bluez_props> devices;
    std::set<std::string> seen; // seen during this discovery
    std::set<std::string> reported;
};

// BlueZ adds an object when it meets a new device, so the path counts as seen even without an
// RSSI. Returning 0 lets sd-bus go on to other handlers.
int on_interfaces_added(sd_bus_message *m, void *userdata, sd_bus_error *) {
    auto *d = static_cast<discovery_state *>(userdata);
    bluez_object o;
    if (read_string(m, 'o', o.path) < 0 || read_interfaces(m, o) < 0 || !o.device)
        return 0;
    d->devices[o.path].merge(o.props);
    d->seen.insert(o.path);
    return 0;
}

// Handles devices that BlueZ knew before. A change is merged whatever it is, but the device counts
// as seen only when the change carries an RSSI.
int on_properties_changed(sd_bus_message *m, void *userdata, sd_bus_error *) {
    auto *d = static_cast<discovery_state *>(userdata);
    std::string iface;
    bluez_props changed;
    if (read_string(m, 's', iface) < 0 || iface != device_iface || read_props(m, changed) < 0)
        return 0;
    const std::string path = sd_bus_message_get_path(m);
    d->devices[path].merge(changed);
    if (changed.has & bluez_props::rssi)
        d->seen.insert(path);
    return 0;
}

// Polls with a zero time-out and leaves the eventfd unread, so a pending cancel stays visible to
// later checks.
bool cancelled(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Reports the devices seen that match and have not been reported; a device whose name has not
// come yet waits for it unless final is set.
void report_matching(discovery_state &d, uint32_t device_class, bool final,
                     const std::function<void(const bluez_found &)> &report, int cancel_fd) {
    for (const std::string &path : d.seen) {
        if (d.reported.count(path) || !under(path, d.adapter))
            continue;
        // Each path in seen was put into devices first, so this lookup finds an existing entry.
        const bluez_props &p = d.devices[path];
        // A device that fails here is not marked as reported and is tried again on the next pass.
        // An unknown class counts as 0, so a device that must match 0x1F00 waits until its class
        // has arrived.
        if (!(p.has & bluez_props::address) || (!final && !(p.has & bluez_props::name)) ||
            (device_class != 0 && p.class_value != device_class))
            continue;
        // Checked before each report, because the callback for the previous device may have asked
        // to cancel.
        if (cancelled(cancel_fd))
            return;
        // Marked before the callback, so a device whose name or class changes later is not
        // reported twice.
        d.reported.insert(path);
        report({upper(p.address_text), p.name_text, p.class_value});
    }
}

} // namespace

// Failure to reach the bus or BlueZ counts as no adapter.
bool bluez_adapter_ready() {
    bus_handle bus = open_bus();
    std::vector<bluez_object> objects;
    return bus && managed_objects(bus.get(), objects) >= 0 &&
           !first_powered_adapter(objects).empty();
}

// Finds the device in BlueZ's tree, registers the agent, pairs and unregisters the agent again.
// The agent and the Pair call have to share one connection, since BlueZ picks the agent by the
// connection that asked for the pairing.
int32_t bluez_pair(const std::string &address, bt_clock::time_point deadline) {
    bus_handle bus = open_bus();
    std::vector<bluez_object> objects;
    if (!bus || managed_objects(bus.get(), objects) < 0)
        return COMM_ERR_UNSUPPORTED;
    const std::string wanted = upper(address);
    const bluez_object *device = nullptr;
    for (const bluez_object &o : objects)
        if (o.device && upper(o.props.address_text) == wanted)
            device = &o;
    if (!device)
        return COMM_ERR_NO_DEVICE; // BlueZ has never seen it: discover it first
    if (device->props.paired_value)
        return COMM_OK;

    // Declared before the agent's slot, so it is destroyed after it; the agent's methods hold a
    // pointer to it.
    pairing p;
    {
        // The agent needs bluetoothd's unique name before it is registered, as incoming messages
        // carry the unique name of their sender and not org.bluez.
        bus_error err;
        sd_bus_message *reply = nullptr;
        if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", &err.e, &reply, "s",
                               bluez) < 0)
            return COMM_ERR_UNSUPPORTED;
        message_handle hold(reply);
        if (read_string(reply, 's', p.bluez_owner) < 0)
            return COMM_ERR_IO;
    }
    sd_bus_slot *s = nullptr;
    // The object is put on the bus before RegisterAgent, so its methods exist by the time BlueZ
    // may call them.
    if (sd_bus_add_object_vtable(bus.get(), &s, agent_path, "org.bluez.Agent1", agent_vtable, &p) <
        0)
        return COMM_ERR_NO_MEMORY;
    slot_handle agent(s);
    bus_error err;
    if (sd_bus_call_method(bus.get(), bluez, "/org/bluez", "org.bluez.AgentManager1",
                           "RegisterAgent", &err.e, nullptr, "os", agent_path, "KeyboardOnly") < 0)
        return COMM_ERR_IO;
    const int32_t rc = run_pairing(bus.get(), device->path, p, deadline);
    bus_error unregister_err;
    // Done whether or not pairing worked. Its outcome is ignored, and the result of the pairing is
    // what the caller gets.
    sd_bus_call_method(bus.get(), bluez, "/org/bluez", "org.bluez.AgentManager1", "UnregisterAgent",
                       &unregister_err.e, nullptr, "o", agent_path);
    return rc;
}

// Blocks until the deadline, a cancel or a bus error. Reports come on the calling thread, between
// rounds of message handling, so the callback never runs inside a signal handler. A cancel gives
// COMM_OK.
int32_t bluez_discover(uint32_t device_class, bt_clock::time_point deadline, int cancel_fd,
                       const std::function<void(const bluez_found &)> &report) {
    bus_handle bus = open_bus();
    if (!bus)
        return COMM_ERR_UNSUPPORTED;
    discovery_state d;
    sd_bus_slot *added = nullptr;
    sd_bus_slot *changed = nullptr;
    // Subscribed before the object list is read, so no device falls between the two.
    if (sd_bus_match_signal(bus.get(), &added, bluez, nullptr, "org.freedesktop.DBus.ObjectManager",
                            "InterfacesAdded", on_interfaces_added, &d) < 0 ||
        sd_bus_match_signal(bus.get(), &changed, bluez, nullptr, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", on_properties_changed, &d) < 0) {
        // The first subscription may have succeeded before the second failed and no handle owns it
        // yet; unref accepts null if it was the first that failed.
        sd_bus_slot_unref(added);
        return COMM_ERR_IO;
    }
    slot_handle hold_added(added), hold_changed(changed);
    std::vector<bluez_object> objects;
    if (managed_objects(bus.get(), objects) < 0)
        return COMM_ERR_UNSUPPORTED;
    // Chosen once. Devices under other adapters still enter the table but are held back when
    // reporting.
    d.adapter = first_powered_adapter(objects);
    if (d.adapter.empty())
        return COMM_ERR_UNSUPPORTED;
    for (const bluez_object &o : objects) {
        if (!o.device)
            continue;
        // Merges instead of assigning, because signals may already have brought in properties of
        // the same path.
        d.devices[o.path].merge(o.props);
        if (o.props.has & bluez_props::rssi)
            d.seen.insert(o.path);
    }
    {
        // The instrument is a classic (BR/EDR) RFCOMM device; LE scanning would only add noise.
        // Older BlueZ lacks the filter: discovery then simply covers both.
        bus_error filter_err;
        sd_bus_call_method(bus.get(), bluez, d.adapter.c_str(), adapter_iface, "SetDiscoveryFilter",
                           &filter_err.e, nullptr, "a{sv}", 1, "Transport", "s", "bredr");
        bus_error err;
        // InProgress is accepted: a discovery is already running and its signals reach this
        // connection as well. NotReady becomes COMM_ERR_UNSUPPORTED, the same code as for a
        // missing powered adapter.
        if (sd_bus_call_method(bus.get(), bluez, d.adapter.c_str(), adapter_iface, "StartDiscovery",
                               &err.e, nullptr, "") < 0 &&
            !sd_bus_error_has_name(&err.e, "org.bluez.Error.InProgress"))
            return sd_bus_error_has_name(&err.e, "org.bluez.Error.NotReady") ? COMM_ERR_UNSUPPORTED
                                                                             : COMM_ERR_IO;
    }
    int32_t result = COMM_OK;
    bool stopped = false;
    for (;;) {
        int r;
        // Empties the queue before polling. A message that sd-bus has already read from the socket
        // would not make the descriptor readable, and would lie there until something else woke
        // the loop.
        while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        if (r < 0) {
            result = COMM_ERR_IO;
            break;
        }
        // With final unset, a device without a name is held back in the hope that a later signal
        // brings one.
        report_matching(d, device_class, false, report, cancel_fd);
        stopped = cancelled(cancel_fd);
        if (stopped || bt_clock::now() >= deadline)
            break;
        // Rounds up: 1500 µs left give 2 ms. Rounding down would make the last fraction of a
        // millisecond a busy loop of zero waits.
        int wait_ms = static_cast<int>((usec_left(deadline) + 999) / 1000);
        uint64_t bus_at = 0;
        // sd-bus gives an absolute time on the monotonic clock, with UINT64_MAX for none, while
        // poll wants milliseconds from now. A time that has passed gives 0; otherwise the shorter
        // of the two waits is used.
        if (sd_bus_get_timeout(bus.get(), &bus_at) >= 0 && bus_at != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
                                      static_cast<uint64_t>(now.tv_nsec) / 1000;
            const uint64_t bus_ms = bus_at > now_usec ? (bus_at - now_usec + 999) / 1000 : 0;
            wait_ms = static_cast<int>(std::min<uint64_t>(bus_ms, static_cast<uint64_t>(wait_ms)));
        }
        // The events are asked for anew each round, as sd-bus wants POLLOUT only while it has
        // unsent data.
        pollfd fds[2] = {
            {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
            {cancel_fd, POLLIN, 0}};
        // An interrupted poll just goes round again, and the deadline and cancel checks are
        // repeated there.
        if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) {
            result = COMM_ERR_IO;
            break;
        }
    }
    // The time is up, so devices still without a name are reported now with an empty one. After a
    // cancel or an error this last pass is skipped.
    if (result == COMM_OK && !stopped)
        report_matching(d, device_class, true, report, cancel_fd);
    bus_error err;
    // Reached from each exit of the loop, including errors and cancels. Its own failure leaves the
    // result unchanged.
    sd_bus_call_method(bus.get(), bluez, d.adapter.c_str(), adapter_iface, "StopDiscovery", &err.e,
                       nullptr, "");
    return result;
}

} // namespace tarvel
