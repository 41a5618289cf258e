// SPDX-License-Identifier: MIT
// Reads one record file with as few requests as the link allows. The request size starts at
// what the link's speed lets arrive inside the read's time-out, and its ceiling only ever
// shrinks: to what an instrument delivers when it delivers less, and by half after a read that
// timed out. On a link whose speed is not known, the first read is small and each clean
// answer's rate sizes the next read, under that ceiling.
//
// The wire carries no sequence number, and an answer may come after the library stopped
// waiting for it; it then lands in a later read of the same file command. A read delivers
// min(length, size - offset) bytes, so the reader knows the count each read must bring: it
// never asks for a count that a read left unanswered could still deliver, and takes an answer
// of another count for what it is, someone else's, never data.
#ifndef VEXMO_RECORD_READER_H
#define VEXMO_RECORD_READER_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexmo {

// One file read: up to length bytes at offset into dest (length bytes of room); the command
// result and the count the instrument reported.
using file_read_fn =
    std::function<int32_t(int32_t offset, int32_t length, uint8_t *dest, int32_t &count)>;

// Writes of the file-read command on the connection so far whose answer did not reach the read
// that made them; never decreasing while the connection lives.
using unanswered_fn = std::function<int64_t()>;

struct read_failure {
    int32_t result = 0; // the command's result; 0 when the answer itself was wrong
    std::string cause;
};

// Seconds on a clock that never goes back.
using clock_fn = std::function<double()>;
// The system's steady clock, in seconds.
double steady_seconds();

// The first read on a link of unknown speed: its answer comes inside the time-out down to 2400
// baud, and on a fast link the record's second read still takes the rest.
inline constexpr int32_t first_read_unknown_speed = 128;

class record_reader {
public:
    // Without unanswered, only reads that failed are known to have left an answer behind.
    // With clock, the link's speed is measured: first_request is only the first read's length,
    // and later ones follow the rate of the answers.
    explicit record_reader(int32_t first_request, unanswered_fn unanswered = {},
                           clock_fn clock = {});

    // Fills dest[offset..size) and moves offset along, so that a read cut by a lost link can go
    // on from where it stopped. True when the record is whole; else failure says why.
    bool read(const file_read_fn &read_fn, uint8_t *dest, int32_t size, int32_t &offset,
              read_failure &failure);

    // The reads go on over a fresh link (a re-plugged USB instrument, a new socket): answers to
    // the reads on the old one can no longer arrive.
    void new_link();

    int32_t request_size() const { return std::min(request_, paced_); }
    int64_t requests() const { return requests_; }
    // Answers that belonged to other reads and were dropped.
    int64_t strays() const { return strays_; }

private:
    bool suspect(int32_t count) const;
    void add_floating(int32_t count, int64_t answers);
    void take_floating(int32_t count);
    // The largest length up to want whose count no answer still on its way can have; 0: none.
    int32_t safe_length(int32_t want) const;

    // After a clean answer of count bytes that took seconds: the next read's length.
    void pace(int32_t count, double seconds);

    int32_t request_; // the ceiling
    int32_t paced_;   // what the measured rate allows; no limit when the speed is not measured
    unanswered_fn unanswered_;
    clock_fn clock_;
    // Answers still on their way, by the count they carry; an answer that arrives where it
    // does not belong is one fewer.
    std::vector<int64_t> floating_;
    int64_t floating_total_ = 0;
    int64_t requests_ = 0;
    int64_t strays_ = 0;
};

} // namespace vexmo

#endif
