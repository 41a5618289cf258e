// SPDX-License-Identifier: MIT
#include "fake_vexmo.h"

#include <algorithm>
#include <cstring>

#include "mxx_frame.h"

namespace fake_vexmo {
namespace {

// Plays the instrument side of the vexmo_* calls from one in-memory State, so the download program
// runs without a device. A test scripts the Instrument half, and the program's calls leave their
// trace in the Calls half. Calls are logged before a scripted failure is returned, so failed
// requests count too. A wrong handle or wait flag is only tallied and the call goes on, which
// leaves it to the test to look at those counters. Nothing here is locked, so the calls must come
// from one thread.
struct State {
    Instrument instrument;
    Calls calls;
};

// Built on first use, so it does not depend on the order in which translation units initialise
// their globals.
State &state() {
    static State s;
    return s;
}

void check_handle(int32_t handle) {
    if (handle != state().instrument.handle)
        ++state().calls.wrong_handle;
}

void check_waited(int32_t handle, int32_t wait) {
    check_handle(handle);
    if (wait != 1)
        ++state().calls.wrong_wait;
}

bool all_zero(const uint8_t *p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

} // namespace

Instrument &instrument() { return state().instrument; }
Calls &calls() { return state().calls; }
// Assigns in place: references to instrument() and calls() stay valid, but those to elements of
// their containers do not.
void reset() { state() = State{}; }

} // namespace fake_vexmo

using fake_vexmo::calls;
using fake_vexmo::instrument;

int32_t vexmo_library_init(void) {
    ++calls().init;
    return 0;
}

int32_t vexmo_library_shut(void) {
    ++calls().shut;
    return 0;
}

int32_t vexmo_list_usb_devices(char *entries, int32_t max_entries, int32_t *count) {
    ++calls().list;
    const auto &devices = instrument().devices;
    // Bounds the writes by the caller's array while the count still tells the full number: three
    // devices and room for two fill two slots and report 3.
    int32_t filled = std::min<int32_t>(max_entries, static_cast<int32_t>(devices.size()));
    for (int32_t i = 0; i < filled; ++i) {
        char *slot = entries + 128 * i;
        std::memset(slot, 0, 128);
        // Copying at most 127 characters leaves the last zero of the slot as terminator; longer
        // names are cut.
        std::strncpy(slot, devices[i].c_str(), 127);
    }
    *count = instrument().reported_device_count.value_or(static_cast<int32_t>(devices.size()));
    return 0;
}

int32_t vexmo_connect(const char *conn_string, int32_t *handle_out, int32_t timeout_ms) {
    calls().connect_strings.emplace_back(conn_string);
    calls().connect_timeouts.push_back(timeout_ms);
    *handle_out = -1;
    // A refused connect leaves -1 in the caller's handle, stored just above.
    if (instrument().connect_result != 0)
        return instrument().connect_result;
    *handle_out = instrument().handle;
    return 0;
}

int32_t vexmo_disconnect(int32_t handle) {
    fake_vexmo::check_handle(handle);
    ++calls().disconnect;
    return 0;
}

// Like the library: clears 8 bytes and leaves a text of exactly 8 characters unterminated.
int32_t vexmo_get_fw_version(int32_t handle, char *text) {
    fake_vexmo::check_handle(handle);
    ++calls().fw;
    // The caller must supply 32 bytes; only bytes 8 to 31 are inspected. The flag stays false
    // until reset().
    if (!fake_vexmo::all_zero(reinterpret_cast<uint8_t *>(text) + 8, 24))
        calls().fw_tail_zeroed = false;
    std::memset(text, 0, 8);
    if (instrument().fw_result != 0)
        return instrument().fw_result;
    const std::string &version = instrument().fw_version;
    std::memcpy(text, version.data(), std::min<size_t>(8, version.size()));
    return 0;
}

int32_t vexmo_get_serial(int32_t handle, char *text) {
    fake_vexmo::check_handle(handle);
    ++calls().serial;
    // Nine bytes are cleared and at most eight copied, so this text, unlike the firmware version,
    // is always terminated.
    std::memset(text, 0, 9);
    if (instrument().serial_result != 0)
        return instrument().serial_result;
    const std::string &serial = instrument().serial;
    std::memcpy(text, serial.data(), std::min<size_t>(8, serial.size()));
    return 0;
}

int32_t vexmo_get_time(int32_t handle, M17_time_rec *time) {
    fake_vexmo::check_handle(handle);
    ++calls().time;
    if (instrument().time_result != 0)
        return instrument().time_result;
    *time = instrument().time;
    return 0;
}

int32_t vexmo_get_params(int32_t handle, M21_param_block *params, int32_t wait) {
    fake_vexmo::check_waited(handle, wait);
    ++calls().params;
    // Must run before the noise fill below, which would make every block look dirty.
    if (!fake_vexmo::all_zero(params->bytes, sizeof params->bytes))
        calls().params_zeroed = false;
    if (instrument().params_result != 0)
        return instrument().params_result;
    if (instrument().params_filled) {
        // Noise everywhere but the entry count shows a read of the wrong field.
        std::memset(params->bytes, 0xA5, sizeof params->bytes);
        // Written after the noise, which would otherwise overwrite it.
        mxx::put_u32(params->bytes + M21_PARAM_ENTRY_COUNT_OFFSET, instrument().entry_count);
    }
    return 0;
}

int32_t vexmo_get_meas_log_entry_list(int32_t handle, int32_t first, log_entry *entries,
                                      int32_t wait) {
    fake_vexmo::check_waited(handle, wait);
    calls().entry_list_firsts.push_back(first);
    // The request is already logged, so the size is its 1-based number and a setting of 0 never
    // matches.
    if (static_cast<int>(calls().entry_list_firsts.size()) == instrument().entry_list_fail_call)
        return instrument().entry_list_fail_result;
    const auto &table = instrument().entries;
    for (int32_t j = 0; j < M21_LOG_ENTRIES_PER_SLICE; ++j) {
        size_t index = static_cast<size_t>(first) + static_cast<size_t>(j);
        // Slots beyond the scripted table keep what the caller had in them, and the call still
        // succeeds.
        if (index < table.size())
            entries[j] = table[index];
    }
    return 0;
}

// Copies at most the requested length, as the library does, whatever count it reports.
int32_t vexmo_read_file(int32_t handle, const char *name, void *dest, int32_t offset,
                        int32_t length, int32_t *count, int32_t wait) {
    fake_vexmo::check_waited(handle, wait);
    auto &reads = calls().reads;
    // Logged with 0 delivered; a scripted failure leaves it so.
    reads.push_back({name, offset, length, 0});
    if (static_cast<int>(reads.size()) == instrument().read_fail_call)
        return instrument().read_fail_result;

    auto found = instrument().files.find(name);
    std::vector<uint8_t> zeros(fake_vexmo::record_size, 0);
    const std::vector<uint8_t> &file = found != instrument().files.end() ? found->second : zeros;
    int32_t size = static_cast<int32_t>(file.size());
    int32_t remaining = std::max(0, size - offset);
    int32_t delivered = instrument().delivery ? instrument().delivery(offset, length, remaining)
                                              : std::min(length, remaining);
    // The policy may report an impossible count, so the copy is limited separately: 451 for a
    // request of 450 copies 450 bytes but still reports 451.
    int32_t copied = std::clamp(delivered, 0, length);
    auto *out = static_cast<uint8_t *>(dest);
    // Bytes past the file's end become 0xEE: a count of 450 at offset 4050 of a 4063-byte file
    // gives 13 file bytes and 437 of 0xEE.
    for (int32_t j = 0; j < copied; ++j)
        out[j] = offset + j < size ? file[static_cast<size_t>(offset + j)] : 0xEE;
    reads.back().delivered = delivered;
    *count = delivered;
    return 0;
}
