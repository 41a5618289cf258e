// SPDX-License-Identifier: MIT
// Which replies a connection's earlier writes are still owed, so that a late one is never taken
// as the reply of a later command. The wire carries no sequence number: a reply is known only by
// its code (the command's answer code, or a resend or reject notice, which name no command).
// Pure bookkeeping with no clock and no lock of its own: the caller passes the time and holds
// the connection's lock.
#ifndef MXX_REPLY_LEDGER_H
#define MXX_REPLY_LEDGER_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace mxx {

using clock = std::chrono::steady_clock;

// How long after a write its reply may still come; later it counts as lost.
clock::duration reply_window(int32_t timeout_ms);

class reply_ledger {
public:
    // The end of the last window in which a reply to an earlier write may still arrive; nullopt
    // when nothing is owed. A waited command writes only once this is nullopt: a notice could
    // belong to any command, so every owed reply, whatever its code, is waited for.
    std::optional<clock::time_point> owed_until(clock::time_point now);

    // A waited command with this answer code is about to write its first attempt.
    void begin(uint32_t answer_code);
    // It made `writes` successful writes; the replies it did not see stay owed until `until`.
    void end(int32_t writes, clock::time_point until);
    // A write whose reply nobody waits for is about to go out. Owed from before the write, so a
    // reply that comes while the write is still returning settles it.
    void unawaited(uint32_t answer_code, clock::time_point until);
    // That write went out, or failed and is owed nothing.
    void unawaited_written(uint32_t answer_code);
    void unawaited_failed(uint32_t answer_code);

    // Every valid frame the connection receives. True when it settled an owed reply.
    bool on_frame(uint32_t code, clock::time_point now);
    // Nothing is owed: on_frame then needs no time (the clock costs more than the rest).
    bool owes_nothing() const { return n_ == 0; }

    // Since the connection opened, for one answer code: writes whose reply did not reach the
    // command that wrote them before it returned (`left`), and how many of those were still
    // owed when their window ended (`given_up`), so that a later command of that code may take
    // one. Both only ever grow.
    struct unanswered_writes {
        int32_t left = 0;
        int32_t given_up = 0;
    };
    unanswered_writes unanswered(uint32_t answer_code, clock::time_point now);

private:
    struct debt {
        uint32_t code;
        int32_t count;
        clock::time_point until;
    };
    // Owed replies of 16 different codes at once cannot arise while every waited command
    // drains first; should it happen, the debt whose window ends first gives way.
    static constexpr int max_debts = 16;

    struct tally {
        uint32_t code;
        unanswered_writes n;
    };
    // Codes beyond the table share one bucket that every code's report includes: the counts
    // stay an upper bound and still only grow.
    static constexpr int max_tallies = 16;

    void prune(clock::time_point now);
    void add(uint32_t code, int32_t count, clock::time_point until);
    void settle(int i);
    unanswered_writes &tally_of(uint32_t code);
    void give_up(const debt &d);

    debt debts_[max_debts] = {};
    int n_ = 0;
    bool active_ = false;
    uint32_t active_code_ = 0;
    int32_t seen_ = 0; // replies that reached the running command

    tally tallies_[max_tallies] = {};
    int n_tallies_ = 0;
    unanswered_writes overflow_;
};

} // namespace mxx

#endif
