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
//
// A suspicion ends once its answer is accounted for. The library drains what a read left
// unanswered before the next read writes, until three time-outs after the last write; what did
// not come by then it counts as given up. So an answer the library counted as left behind stops
// counting when the next read has been made (or its window has passed) and it was not given up;
// a given-up one counts until it is seen. An answer only the reader knows about (a read's own,
// after another one took its place) stops counting when its window has passed. When every
// length is suspect, the reader waits for the first of those windows without sending.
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
// that made them (left), and of those the ones still owed when their window ended (given_up):
// the library's counts (vexmo_get_unanswered), never decreasing while the connection lives.
struct unanswered_reads {
    int64_t left = 0;
    int64_t given_up = 0;
};
using unanswered_fn = std::function<unanswered_reads()>;
// The library's counts for the file reads on the connection that handle names at each call;
// none for a handle below 0.
unanswered_fn file_reads_unanswered(std::function<int32_t()> handle);

struct read_failure {
    int32_t result = 0; // the command's result; 0 when the answer itself was wrong
    std::string cause;
};

// Seconds on a clock that never goes back.
using clock_fn = std::function<double()>;
// The system's steady clock, in seconds.
double steady_seconds();

// The clock that the windows of answers on their way are measured on, and a wait of that many
// seconds on it during which nothing is sent.
struct window_clock {
    clock_fn now = steady_seconds;
    std::function<void(double seconds)> wait;
};
window_clock steady_window_clock();

// How long after a read returned its answers may still come: the library gives each of its
// writes the time-out and two more before it stops draining (time-out + min(2 * time-out,
// 10 s)), and the read's last write went out before it returned.
inline constexpr double file_read_timeout_s = 0.8;
inline constexpr double answer_window_s =
    file_read_timeout_s + std::min(2 * file_read_timeout_s, 10.0);

// The first read on a link of unknown speed: its answer comes inside the time-out down to 2400
// baud, and on a fast link the record's second read still takes the rest.
inline constexpr int32_t first_read_unknown_speed = 128;

class record_reader {
public:
    // Without unanswered, only reads that failed are known to have left an answer behind.
    // With clock, the link's speed is measured: first_request is only the first read's length,
    // and later ones follow the rate of the answers.
    // windows measures how long an answer may still be on its way.
    explicit record_reader(int32_t first_request, unanswered_fn unanswered = {},
                           clock_fn clock = {}, window_clock windows = steady_window_clock());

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
    // Answers, counted by the library or inferred, still suspected to be on their way.
    int64_t floating() const { return floating_total_; }
    // Waits without sending for the windows of answers on their way.
    int64_t quiet_waits() const { return quiet_waits_; }

private:
    static constexpr double never = 1e300;
    struct floating_answers {
        int32_t count;
        int64_t n;
        double until;  // when its window ends; never: counts until seen
        bool counted;  // the library counted it: given_up says whether it came
        int64_t after; // counted ones: the read (requests_) that left it
        int64_t base;  // counted ones: given_up before the read that left it
    };

    bool suspect(int32_t count) const;
    void add_floating(int32_t count, int64_t answers, double until, bool counted = false,
                      int64_t given_up_before = 0);
    void take_floating(int32_t count);
    void drop_entry(size_t i, int64_t answers);
    // Ends what is accounted for: counted answers the library drained (once a later read has
    // been made, or their window passed) and inferred ones whose window passed.
    void settle(const unanswered_reads &now_counts, double now);
    unanswered_reads counts();
    double window_now() const { return windows_.now ? windows_.now() : 0; }
    // The largest length up to want whose count no answer still on its way can have; 0: none.
    int32_t safe_length(int32_t want) const;
    // The end of the first window that a wait can see out; never when none.
    double first_window_end() const;

    // After a clean answer of count bytes that took seconds: the next read's length.
    void pace(int32_t count, double seconds);

    int32_t request_; // the ceiling
    int32_t paced_;   // what the measured rate allows; no limit when the speed is not measured
    unanswered_fn unanswered_;
    clock_fn clock_;
    window_clock windows_;
    // Answers still on their way, and their sum by the count they carry; an answer that arrives
    // where it does not belong is one fewer.
    std::vector<floating_answers> entries_;
    std::vector<int64_t> floating_;
    int64_t floating_total_ = 0;
    // Inferred answers whose window ended unseen: a short count is not taken on trust.
    int64_t unseen_ = 0;
    unanswered_reads last_counts_;
    int64_t quiet_waits_ = 0;
    int64_t requests_ = 0;
    int64_t strays_ = 0;
};

} // namespace vexmo

#endif
