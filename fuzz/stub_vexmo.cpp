// SPDX-License-Identifier: MIT
// Scripted stand-in for the public API as the download program uses it; see stub_vexmo.h.
#include "stub_vexmo.h"

#include <cstdio>
#include <cstring>

#include "fuzz_check.h"
#include "mxx_frame.h"
#include "vexmoint.h"

namespace {

constexpr int32_t record_size = 4063;

const uint8_t *script;
size_t script_size;
size_t pos;
int read_calls;
int full_records;
int32_t record_offset_expected;

uint8_t next() { return pos < script_size ? script[pos++] : 0; }

void take(void *dst, size_t n) {
    auto *out = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < n; ++i)
        out[i] = next();
}

// Mostly success; now and then an instrument failure, no answer or a transport error.
int32_t result() {
    const uint8_t b = next();
    if (b < 0xF8)
        return 0;
    return b == 0xF8 ? 1 : b == 0xF9 ? -1002 : 255;
}

bool is_record_name(const char *name) {
    if (std::strcmp(name, "meas/last.dat") == 0)
        return true;
    int index = -1;
    if (std::sscanf(name, "meas/meas%d", &index) != 1 || index < 0 || index >= 65536)
        return false;
    char expected[32];
    std::snprintf(expected, sizeof expected, "meas/meas%.4d.dat", index);
    return std::strcmp(name, expected) == 0;
}

} // namespace

namespace stub_vexmo {

void set_script(const uint8_t *data, size_t size) {
    script = data;
    script_size = size;
    pos = 0;
    read_calls = 0;
    full_records = 0;
    record_offset_expected = 0;
}
int records_read() { return full_records; }
int reads() { return read_calls; }

} // namespace stub_vexmo

extern "C" {

int32_t vexmo_library_init(void) { return 0; }
int32_t vexmo_library_shut(void) { return 0; }
int32_t vexmo_list_usb_devices(char *, int32_t, int32_t *count) {
    *count = 0;
    return 0;
}
int32_t vexmo_connect(const char *, int32_t *handle_out, int32_t) {
    *handle_out = stub_vexmo::the_handle;
    return 0;
}
int32_t vexmo_disconnect(int32_t) { return 0; }
int32_t vexmo_get_serial(int32_t, char *text) {
    std::strcpy(text, "A0000001");
    return 0;
}
int32_t vexmo_get_fw_version(int32_t, char *text) {
    std::strcpy(text, "1.00");
    return 0;
}
int32_t vexmo_get_time(int32_t, M17_time_rec *time) {
    *time = M17_time_rec{2017, 10, 27, 12, 5, 9};
    return 0;
}

int32_t vexmo_get_params(int32_t handle, M21_param_block *params, int32_t wait) {
    FUZZ_CHECK(handle == stub_vexmo::the_handle && params && wait == 1);
    const int32_t r = result();
    if (r != 0)
        return r;
    std::memset(params, 0, sizeof *params);
    // Mostly short logs, which keep runs fast; a marker byte brings any 32-bit count.
    const uint8_t small = next();
    if (small == 0xFF)
        take(params->bytes + M21_PARAM_ENTRY_COUNT_OFFSET, 4);
    else
        params->bytes[M21_PARAM_ENTRY_COUNT_OFFSET] = small;
    return 0;
}

int32_t vexmo_get_meas_log_entry_list(int32_t handle, int32_t first, log_entry *entries,
                                      int32_t wait) {
    FUZZ_CHECK(handle == stub_vexmo::the_handle && entries && wait == 1);
    FUZZ_CHECK(first >= 0 && first < 65536 && first % M21_LOG_ENTRIES_PER_SLICE == 0);
    const int32_t r = result();
    if (r != 0)
        return r;
    take(entries, sizeof(log_entry) * M21_LOG_ENTRIES_PER_SLICE);
    return 0;
}

int32_t vexmo_read_file(int32_t handle, const char *name, void *dest, int32_t offset,
                        int32_t length, int32_t *count, int32_t wait) {
    FUZZ_CHECK(handle == stub_vexmo::the_handle && dest && count && wait == 1);
    FUZZ_CHECK(name && is_record_name(name));
    // A record is read from its start, in order, and never past its end.
    FUZZ_CHECK(offset == record_offset_expected || offset == 0);
    FUZZ_CHECK(offset >= 0 && offset < record_size && length > 0);
    ++read_calls;
    const int32_t r = pos < script_size ? result() : 255;
    if (r != 0)
        return r;
    // The delivered count: anything from an honest short read to a count the program must
    // refuse (negative, or one more than it asked for).
    const uint16_t d = uint16_t(next() | next() << 8);
    const int32_t delivered = d == 0xFFFF ? -1 : int32_t(d % uint32_t(length + 2));
    const int32_t written = delivered < 0 ? 0 : delivered > length ? length : delivered;
    take(dest, size_t(written));
    *count = delivered;
    record_offset_expected = offset + (delivered > 0 ? delivered : 0);
    if (record_offset_expected >= record_size) {
        record_offset_expected = 0;
        ++full_records;
    }
    return 0;
}

} // extern "C"
