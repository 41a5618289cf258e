// SPDX-License-Identifier: MIT
// The instrument's side of every command: one request frame in, at most one reply out.
// Pure: no I/O; the caller passes the time.
#ifndef VEXSIM_INSTRUMENT_H
#define VEXSIM_INSTRUMENT_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "civil_time.h"
#include "frame_reader.h"
#include "sim_log.h"

namespace vexsim {

struct reply {
    uint16_t code = 0;
    uint16_t param = 0;
    uint8_t status = 0;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> encode(const reply &r);

// False for answer and notice codes: an instrument never answers those.
bool is_request_code(uint16_t code);

// Status byte of a failed answer.
namespace status {
inline constexpr uint8_t ok = 0;
inline constexpr uint8_t bad_request = 1; // wrong payload size or value
inline constexpr uint8_t no_such_file = 2;
inline constexpr uint8_t out_of_range = 3; // address or offset beyond the end
inline constexpr uint8_t no_space = 4;
} // namespace status

inline constexpr size_t max_read_data = 3996; // data bytes one file read answer carries

// Record reads that go wrong on purpose. A record is named by its entry index (-1: last.dat).
struct read_faults {
    bool empty_all = false;          // every read delivers 0 bytes
    std::optional<int> empty_record; // every read of this record delivers 0 bytes
    std::optional<int> fail_record;  // this record's fail_nth read answers fail_status
    int fail_nth = 1;
    uint8_t fail_status = 1;
};

// How readings taken after a clear are numbered: from the first log's values again (the same
// value and flags at the same index, holes included), or above every value used before.
enum class numbering { fresh, continued };

// Told of every record file before the table shows it, and of each change of a log's table.
// log_no counts the logs: 1 for the log at start, one more after each clear.
class log_observer {
public:
    virtual ~log_observer() = default;
    // false: the record could not be kept, and the reading is not taken.
    virtual bool record(int log_no, int index, const std::vector<uint8_t> &bytes) = 0;
    virtual void table(int log_no, const std::vector<log_entry> &entries) = 0;
};

struct instrument_config {
    std::string serial = "A1234567";
    std::string fw = "2.15";
    uint32_t model_rev = 3;
    civil_time start_time{2017, 10, 27, 12, 0, 0};
    bool frozen_clock = false;
    std::optional<uint32_t>
        reported_count;           // entry count in the parameter block; default: table size
    int params_answer_size = 319; // bytes of the block that a read answers (98..4319)
    uint64_t seed = 1;            // fills the parameter block, status and screen
    read_faults reads;
    size_t read_limit = max_read_data; // bytes a file read delivers at most
    int64_t measure_every_ms = 0;      // a new reading this often while running; 0: none
    numbering numbers = numbering::continued;
};

inline constexpr size_t params_size = 4319;
inline constexpr size_t params_write_size = 319;
inline constexpr size_t params_count_offset = 94;
inline constexpr size_t ext_flash_size = 65536;
inline constexpr size_t ext_flash_read = 64;
inline constexpr size_t entry_slice = 32;
inline constexpr size_t file_req_size = 40;
inline constexpr size_t max_file_size = 1 << 20;
inline constexpr uint64_t max_fs_bytes = 320ull << 20;

class instrument {
public:
    instrument(instrument_config cfg, sim_log log, int64_t now_ms);

    // Nothing comes back for frames that are themselves answers or notices. Readings due by
    // now_ms are taken first.
    std::optional<reply> handle(const frame &req, int64_t now_ms);

    // Takes the readings of --measure-every that are due by now_ms.
    void advance(int64_t now_ms);
    // When the next timed reading is due; -1: none.
    int64_t next_reading_ms() const;
    // Tells o of every record and the table now, then of each change. False when o refused a
    // record of the log at start.
    bool set_observer(log_observer *o);
    int log_number() const { return log_no_; }

    const sim_log &log() const { return log_; }
    const instrument_config &config() const { return cfg_; }
    civil_time clock(int64_t now_ms) const;
    uint32_t state() const { return state_; }
    int32_t last_event() const { return last_event_; }
    uint64_t fs_bytes() const;

private:
    std::optional<reply> generic(const frame &req, int64_t now_ms, reply &r);
    std::optional<reply> measuring(const frame &req, int64_t now_ms, reply &r);
    void take_reading(int64_t now_ms);
    void tell_table();
    void read_file(const frame &req, reply &r);
    void write_file(const frame &req, reply &r);
    void file_info(const frame &req, reply &r);
    void entry_list(const frame &req, reply &r);
    void clear_logs();
    std::vector<uint8_t> params_answer() const;
    std::vector<uint8_t> status_answer() const;
    std::vector<uint8_t> screen_answer() const;

    instrument_config cfg_;
    sim_log log_;
    std::vector<uint8_t> params_;
    std::vector<uint8_t> flash_;
    int64_t clock_sec_; // instrument time at clock_ref_ms_
    int64_t clock_ref_ms_;
    uint32_t state_ = 0;
    int32_t last_event_ = 0;
    int32_t measure_count_ = 0;
    std::map<std::string, int> reads_; // read requests seen per file
    log_observer *observer_ = nullptr;
    int log_no_ = 1;
    std::vector<log_entry> first_table_; // the log at start, for fresh numbering
    uint32_t highest_value_ = 0;         // highest value below 2^31 ever used
    uint64_t readings_ = 0;              // readings taken while running
    int64_t next_reading_ms_ = -1;
};

} // namespace vexsim

#endif
