// SPDX-License-Identifier: MIT
// The reply ledger's steps on a connection block: each takes the block's replies lock, and the
// condition variable beside it lets a waited command wait for its turn and for owed replies.
#include "conn_block.h"

#include "tarvel.h"

namespace mxx {

void conn_block::begin_waited(uint32_t answer_code) {
    tarvel::checked_lock lk(replies_mx);
    while (busy)
        replies_cv.wait(lk.native());
    busy = true;
    while (auto until = replies.owed_until(clock::now()))
        replies_cv.wait_until(lk.native(), *until);
    replies.begin(answer_code);
}

void conn_block::end_waited(int32_t writes, clock::time_point last_write, int32_t timeout_ms) {
    {
        tarvel::checked_lock lk(replies_mx);
        replies.end(writes, last_write + reply_window(timeout_ms));
        busy = false;
    }
    replies_cv.notify_all();
}

void conn_block::owe_unawaited(uint32_t answer_code, int32_t timeout_ms) {
    tarvel::checked_lock lk(replies_mx);
    replies.unawaited(answer_code, clock::now() + reply_window(timeout_ms));
}

void conn_block::end_unawaited(uint32_t answer_code, bool written) {
    {
        tarvel::checked_lock lk(replies_mx);
        if (written)
            replies.unawaited_written(answer_code);
        else
            replies.unawaited_failed(answer_code);
    }
    if (!written)
        replies_cv.notify_all();
}

void conn_block::count_and_hand_over(int32_t handle, uint16_t code) {
    bool settled;
    {
        tarvel::checked_lock lk(replies_mx);
        const bool idle = replies.owes_nothing();
        settled = replies.on_frame(code, idle ? clock::time_point{} : clock::now());
        comm_fill_rsp_buff(handle, code, ctx.rx_buf, ctx.rx_count);
    }
    if (settled)
        replies_cv.notify_all();
}

reply_ledger::unanswered_writes conn_block::unanswered(uint32_t answer_code) {
    tarvel::checked_lock lk(replies_mx);
    return replies.unanswered(answer_code, clock::now());
}

bool conn_block::owes_replies() {
    tarvel::checked_lock lk(replies_mx);
    return replies.owed_until(clock::now()).has_value();
}

} // namespace mxx
