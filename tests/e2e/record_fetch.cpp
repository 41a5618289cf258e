// SPDX-License-Identifier: MIT
// e2e_record_fetch OUTDIR: downloads the log's records the way vexmoint-test does, through the
// public API only, and writes each completely read record to OUTDIR/meas%.4d.dat so that a test
// can compare its bytes with the simulator's. Every failed call is reported on stderr; the exit
// code is 0 only when every record was written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexmoint.h"

namespace {

enum : int {
    device_slots = 32,
    device_slot_size = 128,
    connect_timeout_ms = 500,
    max_log_entries = 65536,
    read_chunk = 450,
    record_size = 4063,
};

// "fetch: CALL error(...): DETAIL"; the soak counts its errors by what comes before DETAIL.
void report(const char *call, const std::string &error, const std::string &detail) {
    std::fprintf(stderr, "fetch: %s error(%s): %s\n", call, error.c_str(), detail.c_str());
}

void report(const char *call, int32_t code, const std::string &detail) {
    report(call, "code=" + std::to_string(code), detail);
}

uint32_t get_u32_le(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The chunk loop of vexmoint-test's download_record.
bool read_record(int32_t handle, const char *name, uint8_t *dest) {
    int32_t offset = 0;
    while (offset < record_size) {
        uint8_t chunk[read_chunk];
        int32_t count = 0;
        int32_t result = vexmo_read_file(handle, name, chunk, offset, read_chunk, &count, 1);
        const std::string where = std::string(name) + " at " + std::to_string(offset);
        if (result != 0) {
            report("vexmo_read_file", result, where);
            return false;
        }
        if (count == 0) {
            report("vexmo_read_file", "no bytes", where);
            return false;
        }
        int32_t room = record_size - offset < read_chunk ? record_size - offset : read_chunk;
        if (count < 0 || count > room) {
            report("vexmo_read_file", "count out of range", where + ": " + std::to_string(count));
            return false;
        }
        std::memcpy(dest + offset, chunk, size_t(count));
        offset += count;
    }
    return true;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Entry table and records, once connected; false when anything was not written.
bool fetch_all(int32_t handle, const std::string &outdir) {
    M21_param_block params;
    std::memset(&params, 0, sizeof params);
    if (int32_t r = vexmo_get_params(handle, &params, 1); r != 0) {
        report("vexmo_get_params", r, "parameter block");
        return false;
    }
    uint32_t reported = get_u32_le(params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET);
    uint32_t entries = reported < uint32_t{max_log_entries} ? reported : uint32_t{max_log_entries};
    std::vector<log_entry> table(max_log_entries);
    for (uint32_t first = 0; first < entries; first += M21_LOG_ENTRIES_PER_SLICE) {
        int32_t r = vexmo_get_meas_log_entry_list(handle, int32_t(first), &table[first], 1);
        if (r != 0) {
            report("vexmo_get_meas_log_entry_list", r, "slice from " + std::to_string(first));
            return false;
        }
    }
    // vexmoint-test's order and choice: ascending unsigned value, lower index first on ties,
    // 0 and 0xFFFFFFFF never. A failed record does not stop the others: the commands right
    // after a failure are the ones most exposed to a late answer.
    bool all = true;
    std::vector<uint8_t> record(record_size);
    for (;;) {
        uint32_t best = 0xFFFFFFFF;
        int32_t chosen = -1;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t value = uint32_t(table[i].value);
            if (value != 0 && value < best) {
                best = value;
                chosen = int32_t(i);
            }
        }
        if (chosen < 0)
            return all;
        table[size_t(chosen)].value = 0;
        char name[32], file[32];
        std::snprintf(name, sizeof name, "meas/meas%.4d.dat", int(chosen));
        std::snprintf(file, sizeof file, "meas%.4d.dat", int(chosen));
        if (!read_record(handle, name, record.data())) {
            all = false;
        } else if (!write_file(outdir + "/" + file, record.data(), record.size())) {
            report("fwrite", "cannot write", outdir + "/" + file);
            all = false;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_record_fetch OUTDIR\n");
        return 2;
    }
    vexmo_library_init();
    static char devices[device_slots][device_slot_size];
    int32_t count = 0;
    vexmo_list_usb_devices(devices[0], device_slots, &count);
    bool ok = false;
    int32_t handle = -1;
    if (count <= 0) {
        report("vexmo_list_usb_devices", count, "no instrument");
    } else if (int32_t r = vexmo_connect(devices[0], &handle, connect_timeout_ms); r != 0) {
        report("vexmo_connect", r, devices[0]);
    } else {
        ok = fetch_all(handle, argv[1]);
        if (int32_t d = vexmo_disconnect(handle); d != 0)
            report("vexmo_disconnect", d, "after the download");
    }
    vexmo_library_shut();
    return ok ? 0 : 1;
}
