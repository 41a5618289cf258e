// SPDX-License-Identifier: MIT
// vexmoint-test: finds the first USB instrument, shows its firmware version, serial number and
// clock, then downloads every measurement record of its log and prints it as text.
// Everything lives on the stack: no globals, no heap.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "meas_record.h"
#include "record_print.h"
#include "vexmoint.h"

namespace {

enum : int {
    device_slots = 32,
    device_slot_size = 128,
    connect_timeout_ms = 500,
    max_log_entries = 65536,
    read_chunk = 450,
    record_size = static_cast<int>(vexrec::record_size),
};

} // namespace

// The parameter block's little-endian entry count, at any alignment.
static uint32_t le_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct meas_record {
    uint8_t bytes[record_size];
};

int download_all_meas(int32_t handle);

static void report_error(const char *function, int32_t code) {
    printf("Command %s error(code=%d)!\n", function, code);
}

// Kept by name: the fuzz targets and the download benchmark build this unit and call it.
static void print_meas_record(const meas_record *rec) { vexrec::print_record(stdout, rec->bytes); }

static int download_record(int32_t handle, int32_t index, meas_record *dest) {
    char name[32];
    vexrec::record_file_name(index, name);

    int32_t offset = 0;
    while (offset < record_size) {
        // Read through a chunk of the requested size so that no answer can land past the record.
        uint8_t chunk[read_chunk];
        int32_t count = 0;
        int32_t result = vexmo_read_file(handle, name, chunk, offset, read_chunk, &count, 1);
        if (result != 0) {
            report_error("download_record", result);
            return -1;
        }
        if (count == 0)
            return -1;
        int32_t room = record_size - offset < read_chunk ? record_size - offset : read_chunk;
        if (count < 0 || count > room) {
            report_error("download_record", -1);
            return -1;
        }
        memcpy(dest->bytes + offset, chunk, static_cast<size_t>(count));
        offset += count;
    }
    return 0;
}

int download_all_meas(int32_t handle) {
    log_entry table[max_log_entries];
    M21_param_block params;
    meas_record record;

    memset(table, 0, sizeof table);
    // A block answered too short, or too long to be copied, then reads as an empty log.
    memset(&params, 0, sizeof params);
    int32_t result = vexmo_get_params(handle, &params, 1);
    if (result != 0) {
        report_error("download_all_meas", result);
        return -1;
    }
    uint32_t reported = le_u32(params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET);
    printf("Downloading entry table(%d entries)...\n", static_cast<int32_t>(reported));
    // Only the first 65536 entries fit the table; a larger count is shown but not followed.
    uint32_t entries = reported < uint32_t{max_log_entries} ? reported : uint32_t{max_log_entries};

    for (uint32_t first = 0; first < entries; first += M21_LOG_ENTRIES_PER_SLICE) {
        result =
            vexmo_get_meas_log_entry_list(handle, static_cast<int32_t>(first), &table[first], 1);
        if (result != 0) {
            report_error("download_all_meas", result);
            return -1;
        }
    }
    puts("Done.\n");
    puts("Entries:");

    for (uint32_t i = 0; i < entries; ++i) {
        int32_t value = table[i].value;
        if (value <= 0)
            continue;
        printf("    [%.4d] : %d ", static_cast<int32_t>(i), value);
        if (table[i].flags & 1)
            printf(" note");
        putchar('\n');
    }
    puts("\n");

    for (;;) {
        // Next record: smallest unsigned value, lowest index first; 0xFFFFFFFF is never chosen.
        uint32_t best = 0xFFFFFFFF;
        int32_t chosen = -1;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t value = static_cast<uint32_t>(table[i].value);
            if (value != 0 && value < best) {
                best = value;
                chosen = static_cast<int32_t>(i);
            }
        }
        if (chosen < 0)
            return 0;
        // Cleared before the download so that a failing entry is never tried twice.
        table[chosen].value = 0;
        if (download_record(handle, chosen, &record) != 0) {
            puts("\nError downloading data!");
            return -1;
        }
        print_meas_record(&record);
    }
}

static int disp_fw_version(int32_t handle) {
    // The library may leave 8 characters unterminated; the zero fill terminates them.
    char text[32];
    memset(text, 0, sizeof text);
    int32_t result = vexmo_get_fw_version(handle, text);
    if (result != 0) {
        report_error("disp_fw_version", result);
        return -1;
    }
    printf("FW version:%s\n", text);
    return 0;
}

static int disp_serial_no(int32_t handle) {
    char text[32];
    int32_t result = vexmo_get_serial(handle, text);
    if (result != 0) {
        report_error("disp_serial_no", result);
        return -1;
    }
    printf("Serial No:%s\n", text);
    return 0;
}

static int disp_time(int32_t handle) {
    M17_time_rec time;
    int32_t result = vexmo_get_time(handle, &time);
    if (result != 0) {
        report_error("disp_time", result);
        return -1;
    }
    printf("Date:%d/%d/%d\n", time.day, time.month, time.year);
    printf("Time:%d:%.2d:%.2d\n", time.hour, time.minute, time.second);
    return 0;
}

int main(void) {
    char devices[device_slots][device_slot_size];
    int32_t count = 0;
    int32_t handle = -1;

    vexmo_library_init();
    // Slot 0 is then a terminated string even if the listing filled nothing.
    memset(devices, 0, sizeof devices);
    vexmo_list_usb_devices(devices[0], device_slots, &count);
    if (count == 0) {
        puts("No device found!");
    } else {
        puts("Found devices:");
        for (int32_t i = 0; i < count && i < device_slots; ++i)
            printf("   %s\n", devices[i]);
        if (vexmo_connect(devices[0], &handle, connect_timeout_ms) != 0) {
            puts("Device connection error!");
        } else {
            puts("\n\nDevice connected.\n");
            disp_fw_version(handle);
            disp_serial_no(handle);
            disp_time(handle);
            puts("\n");
            download_all_meas(handle);
            vexmo_disconnect(handle);
            puts("\n\nDevice disconnected.");
        }
    }
    vexmo_library_shut();
    return 0;
}
