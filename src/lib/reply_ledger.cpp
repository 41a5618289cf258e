// SPDX-License-Identifier: MIT
#include "reply_ledger.h"

#include <algorithm>

#include "vexmoint.h"

namespace mxx {
namespace {

bool is_notice(uint32_t code) { return code == MXX_CODE_RESEND || code == MXX_CODE_REJECT; }

} // namespace

clock::duration reply_window(int32_t timeout_ms) {
    // Three time-outs after its write: an instrument busy with something else, or a Bluetooth
    // link holding data back, may answer up to two time-outs late, and the sender's own attempts
    // are spaced a time-out apart. Capped, so that a lost answer to a command with a time-out of
    // minutes does not hold the next command for minutes more.
    const auto t = std::chrono::milliseconds(std::max<int32_t>(timeout_ms, 0));
    return t + std::min<clock::duration>(2 * t, std::chrono::seconds(10));
}

void reply_ledger::prune(clock::time_point now) {
    int k = 0;
    for (int i = 0; i < n_; ++i)
        if (debts_[i].count > 0 && debts_[i].until > now) debts_[k++] = debts_[i];
    n_ = k;
}

void reply_ledger::add(uint32_t code, int32_t count, clock::time_point until) {
    if (count <= 0) return;
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].code != code) continue;
        debts_[i].count += count;
        debts_[i].until = std::max(debts_[i].until, until);
        return;
    }
    if (n_ == max_debts) {
        auto first = std::min_element(debts_, debts_ + n_, [](const debt &a, const debt &b) {
            return a.until < b.until;
        });
        *first = debt{code, count, until};
        return;
    }
    debts_[n_++] = debt{code, count, until};
}

void reply_ledger::settle(int i) {
    if (--debts_[i].count == 0) debts_[i] = debts_[--n_];
}

std::optional<clock::time_point> reply_ledger::owed_until(clock::time_point now) {
    prune(now);
    if (n_ == 0) return std::nullopt;
    clock::time_point last = debts_[0].until;
    for (int i = 1; i < n_; ++i) last = std::max(last, debts_[i].until);
    return last;
}

void reply_ledger::begin(uint32_t answer_code) {
    active_ = true;
    active_code_ = answer_code;
    seen_ = 0;
}

void reply_ledger::end(int32_t writes, clock::time_point until) {
    if (!active_) return;
    active_ = false;
    add(active_code_, writes - seen_, until);
}

void reply_ledger::unawaited(uint32_t answer_code, clock::time_point until) {
    add(answer_code, 1, until);
}

bool reply_ledger::on_frame(uint32_t code, clock::time_point now) {
    prune(now);
    if (active_ && code == active_code_) {
        ++seen_;
        return false;
    }
    if (is_notice(code)) {
        // A notice names no command: it is the running command's reply only when no other
        // write is owed one, and it settles an owed reply only when just one code is owed.
        // Otherwise it settles nothing, and what is owed runs to the end of its window.
        if (active_) {
            if (n_ == 0) ++seen_;
            return false;
        }
        if (n_ != 1) return false;
        settle(0);
        return true;
    }
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].code != code) continue;
        settle(i);
        return true;
    }
    return false;
}

} // namespace mxx
