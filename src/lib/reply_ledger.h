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
    // A write whose reply nobody waits for.
    void unawaited(uint32_t answer_code, clock::time_point until);

    // Every valid frame the connection receives. True when it settled an owed reply.
    bool on_frame(uint32_t code, clock::time_point now);
    // Nothing is owed: on_frame then needs no time (the clock costs more than the rest).
    bool owes_nothing() const { return n_ == 0; }

private:
    struct debt {
        uint32_t code;
        int32_t count;
        clock::time_point until;
    };
    // Owed replies of 16 different codes at once cannot arise while every waited command
    // drains first; should it happen, the debt whose window ends first gives way.
    static constexpr int max_debts = 16;

    void prune(clock::time_point now);
    void add(uint32_t code, int32_t count, clock::time_point until);
    void settle(int i);

    debt debts_[max_debts] = {};
    int n_ = 0;
    bool active_ = false;
    uint32_t active_code_ = 0;
    int32_t seen_ = 0; // replies that reached the running command
};

} // namespace mxx

#endif
