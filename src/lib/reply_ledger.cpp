// SPDX-License-Identifier: MIT
#include "reply_ledger.h"

#include <algorithm>

#include "vexmoint.h"

namespace mxx {
namespace {

bool is_notice(uint32_t code) { return code == MXX_CODE_RESEND || code == MXX_CODE_REJECT; }

// Counts that must never wrap back below what a caller has already seen.
int32_t grown(int32_t a, int32_t b) { return b > INT32_MAX - a ? INT32_MAX : a + b; }

} // namespace

clock::duration reply_window(int32_t timeout_ms) {
    // Three time-outs after its write: an instrument busy with something else, or a Bluetooth
    // link holding data back, may answer up to two time-outs late, and the sender's own attempts
    // are spaced a time-out apart. Capped, so that a lost answer to a command with a time-out of
    // minutes does not hold the next command for minutes more.
    const auto t = std::chrono::milliseconds(std::max<int32_t>(timeout_ms, 0));
    return t + std::min<clock::duration>(2 * t, std::chrono::seconds(10));
}

reply_ledger::unanswered_writes &reply_ledger::tally_of(uint32_t code) {
    for (int i = 0; i < n_tallies_; ++i)
        if (tallies_[i].code == code)
            return tallies_[i].n;
    if (n_tallies_ == max_tallies)
        return overflow_;
    tallies_[n_tallies_] = tally{code, {}};
    return tallies_[n_tallies_++].n;
}

void reply_ledger::give_up(const debt &d) {
    if (d.count <= 0)
        return;
    unanswered_writes &t = tally_of(d.code);
    t.given_up = grown(t.given_up, d.count);
}

void reply_ledger::prune(clock::time_point now) {
    int k = 0;
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].count > 0 && debts_[i].until > now)
            debts_[k++] = debts_[i];
        else
            give_up(debts_[i]);
    }
    n_ = k;
}

void reply_ledger::add(uint32_t code, int32_t count, clock::time_point until) {
    if (count <= 0)
        return;
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].code != code)
            continue;
        debts_[i].count += count;
        debts_[i].until = std::max(debts_[i].until, until);
        return;
    }
    if (n_ == max_debts) {
        auto first = std::min_element(
            debts_, debts_ + n_, [](const debt &a, const debt &b) { return a.until < b.until; });
        give_up(*first);
        *first = debt{code, count, until};
        return;
    }
    debts_[n_++] = debt{code, count, until};
}

void reply_ledger::settle(int i) {
    if (--debts_[i].count == 0)
        debts_[i] = debts_[--n_];
}

std::optional<clock::time_point> reply_ledger::owed_until(clock::time_point now) {
    prune(now);
    if (n_ == 0)
        return std::nullopt;
    clock::time_point last = debts_[0].until;
    for (int i = 1; i < n_; ++i)
        last = std::max(last, debts_[i].until);
    return last;
}

void reply_ledger::begin(uint32_t answer_code) {
    active_ = true;
    active_code_ = answer_code;
    seen_ = 0;
}

void reply_ledger::end(int32_t writes, clock::time_point until) {
    if (!active_)
        return;
    active_ = false;
    const int32_t unseen = writes - seen_;
    if (unseen <= 0)
        return;
    unanswered_writes &t = tally_of(active_code_);
    t.left = grown(t.left, unseen);
    add(active_code_, unseen, until);
}

void reply_ledger::unawaited(uint32_t answer_code, clock::time_point until) {
    add(answer_code, 1, until);
}

void reply_ledger::unawaited_written(uint32_t answer_code) {
    unanswered_writes &t = tally_of(answer_code);
    t.left = grown(t.left, 1);
}

void reply_ledger::unawaited_failed(uint32_t answer_code) {
    // Already settled when a reply of this code came meanwhile: then nothing is left to take.
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].code != answer_code)
            continue;
        settle(i);
        return;
    }
}

reply_ledger::unanswered_writes reply_ledger::unanswered(uint32_t answer_code,
                                                         clock::time_point now) {
    prune(now);
    unanswered_writes r = overflow_;
    for (int i = 0; i < n_tallies_; ++i) {
        if (tallies_[i].code != answer_code)
            continue;
        r.left = grown(r.left, tallies_[i].n.left);
        r.given_up = grown(r.given_up, tallies_[i].n.given_up);
        break;
    }
    // An unawaited write's debt may end before the write has returned and been counted.
    r.given_up = std::min(r.given_up, r.left);
    return r;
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
            if (n_ == 0)
                ++seen_;
            return false;
        }
        if (n_ != 1)
            return false;
        settle(0);
        return true;
    }
    for (int i = 0; i < n_; ++i) {
        if (debts_[i].code != code)
            continue;
        settle(i);
        return true;
    }
    return false;
}

} // namespace mxx
