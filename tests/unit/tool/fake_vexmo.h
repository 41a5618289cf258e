// SPDX-License-Identifier: MIT
// A scripted instrument behind the eleven vexmo_* calls of the download program, in memory.
// Tests set up instrument() after reset() and read back what the program asked in calls().
#ifndef FAKE_VEXMO_H
#define FAKE_VEXMO_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexmoint.h"

namespace fake_vexmo {

inline constexpr int32_t record_size = 4063;

// Bytes a read reports as delivered, given the request and the bytes left in the file.
using DeliveryPolicy = std::function<int32_t(int32_t offset, int32_t length, int32_t remaining)>;

struct Instrument {
    std::vector<std::string> devices;
    std::optional<int32_t> reported_device_count; // overrides devices.size()
    int32_t connect_result = 0;
    int32_t handle = 7;

    std::string fw_version = "1.00";
    int32_t fw_result = 0;
    std::string serial = "A0000001";
    int32_t serial_result = 0;
    M17_time_rec time{2017, 10, 27, 12, 5, 9};
    int32_t time_result = 0;

    uint32_t entry_count = 0;
    bool params_filled = true; // false: success without touching the block
    int32_t params_result = 0;
    std::vector<log_entry> entries;
    int entry_list_fail_call = 0; // 1-based; 0 never
    int32_t entry_list_fail_result = 255;

    std::map<std::string, std::vector<uint8_t>> files; // a missing name reads as 4063 zeros
    DeliveryPolicy delivery;                           // default: min(length, remaining)
    int read_fail_call = 0;                            // 1-based over all reads; 0 never
    int32_t read_fail_result = 255;
};

struct ReadCall {
    std::string name;
    int32_t offset;
    int32_t length;
    int32_t delivered;
};

struct Calls {
    int init = 0;
    int shut = 0;
    int list = 0;
    std::vector<std::string> connect_strings;
    std::vector<int32_t> connect_timeouts;
    int disconnect = 0;
    int fw = 0;
    int serial = 0;
    int time = 0;
    int params = 0;
    std::vector<int32_t> entry_list_firsts;
    std::vector<ReadCall> reads;
    int wrong_handle = 0;       // calls on a handle other than the connected one
    int wrong_wait = 0;         // waited commands sent without the wait flag 1
    bool params_zeroed = true;  // every parameter block arrived zero-filled
    bool fw_tail_zeroed = true; // bytes 8..31 of the firmware buffer arrived zero-filled
};

Instrument &instrument();
Calls &calls();
void reset();

} // namespace fake_vexmo

#endif
