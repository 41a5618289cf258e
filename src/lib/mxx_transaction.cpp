// SPDX-License-Identifier: MIT
// The command transaction: the request built once, written up to the connection's send
// attempts, each answer, reject or resend notice evaluated, and the reply ledger kept so that a
// late reply never becomes a later command's.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "conn_block.h"
#include "hook_table.h"
#include "mxx_comm.h"
#include "mxx_frame.h"
#include "tarvel.h"

// Unlike assert(), stays active in release builds: a bad payload size must never reach the wire.
#define MXX_ALWAYS_ASSERT(expr) \
  ((expr) ? void(0) : mxx_assert_failed(#expr, __FILE__, __LINE__, __func__))

namespace {

[[noreturn]] void mxx_assert_failed(const char *expr, const char *file, int line,
                                    const char *func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::fflush(stderr);
    std::abort();
}

// The largest answer any command takes: the parameter block.
constexpr int32_t answer_cap = M21_PARAM_BLOCK_SIZE + mxx::frame_overhead;
constexpr int32_t notice_cap = 1024;

// The request frame, payload + 13 bytes: on the stack for the usual small request, else on the
// heap at its exact size.
class request_frame {
public:
    explicit request_frame(int32_t size)
        : heap_(size > stack_size ? new (std::nothrow) uint8_t[size_t(size)] : nullptr),
          data_(size > stack_size ? heap_.get() : stack_) {}
    uint8_t *data() const { return data_; } // nullptr without memory

private:
    static constexpr int32_t stack_size = 256;
    uint8_t stack_[stack_size];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t *data_;
};

struct request {
    int32_t handle;
    const uint8_t *frame;
    int32_t frame_len;
    uint32_t answer_code;
    int32_t timeout_ms;
};

// Where the caller wants the answer.
struct answer_out {
    void *buff;
    int32_t size;
    int32_t *len;
    int32_t *param;
    int32_t *status;
};

// One write whose reply nobody waits for (the identification probe, on the I/O thread among
// others); the write's result.
int32_t send_unawaited(const request &rq, mxx::conn_block *b) {
    if (b)
        b->owe_unawaited(rq.answer_code, rq.timeout_ms);
    const int32_t result = comm_write(rq.handle, rq.frame, rq.frame_len, 0, rq.timeout_ms);
    if (b)
        b->end_unawaited(rq.answer_code, result == 0);
    return result;
}

// Up to `tries` writes, each followed by a wait, until an answer or a reject notice ends them.
int32_t send_waited(const request &rq, mxx::conn_block *b, int32_t tries, const answer_out &out) {
    uint8_t answer[answer_cap];
    uint8_t reject[notice_cap];
    uint8_t resend[notice_cap];
    if (b)
        b->begin_waited(rq.answer_code);
    comm_hook_response(rq.handle, rq.answer_code, answer, answer_cap, MXX_CODE_REJECT, reject,
                       notice_cap, MXX_CODE_RESEND, resend, notice_cap);

    int32_t result = 0;
    int32_t writes = 0;
    mxx::clock::time_point last_write{};
    mxx::reply_kind kind = mxx::reply_kind::none;
    bool resent = false; // the last attempt ended with a resend notice
    for (int32_t attempt = 0; attempt < tries && kind == mxx::reply_kind::none; ++attempt) {
        resent = false;
        result = comm_write(rq.handle, rq.frame, rq.frame_len, 0, rq.timeout_ms);
        if (result != 0)
            continue;
        ++writes;
        last_write = mxx::clock::now();
        int32_t answer_got = 0, reject_got = 0, resend_got = 0;
        comm_wait_response(rq.handle, &answer_got, &reject_got, &resend_got, rq.timeout_ms);
        int32_t k = 0;
        result = MXX_test_response(answer, answer_got, reject, reject_got, resend, resend_got,
                                   out.buff, out.size, out.len, out.param, out.status, &k);
        kind = mxx::reply_kind(k);
        resent = kind == mxx::reply_kind::none && resend_got != 0;
    }

    comm_unhook_response(rq.handle);
    if (b)
        b->end_waited(writes, last_write, rq.timeout_ms);
    // Asked again and again, never answered: no answer was obtained.
    if (resent && result == VEXMO_OK)
        result = VEXMO_NO_ANSWER;
    return result;
}

} // namespace

int MXX_make_command(uint8_t *frame, uint16_t code, const void *data, uint16_t size,
                     uint16_t param) {
    return mxx::build_frame(frame, code, data, size, param, 0);
}

int32_t MXX_test_response(const uint8_t *answer, int32_t answer_len, const uint8_t *reject,
                          int32_t reject_len, const uint8_t *resend, int32_t resend_len,
                          void *outbuff, int32_t outbuff_size, int32_t *payload_len,
                          int32_t *answer_param, int32_t *answer_status, int32_t *kind) {
    const uint8_t *frame = nullptr;
    mxx::reply_kind k = mxx::reply_kind::none;
    if (answer_len != 0) {
        frame = answer;
        k = mxx::reply_kind::answer;
    } else if (reject_len != 0) {
        frame = reject;
        k = mxx::reply_kind::reject;
    } else if (resend_len != 0) {
        frame = resend;
    }
    if (kind)
        *kind = int32_t(k);
    if (!frame)
        return VEXMO_NO_ANSWER;

    const uint8_t status = frame[offsetof(MXX_frame_hdr, status)];
    if (answer_param)
        *answer_param = mxx::get_u16(frame + offsetof(MXX_frame_hdr, param));
    if (answer_status)
        *answer_status = status;
    if (status == 0 && k == mxx::reply_kind::answer) {
        const int32_t n = answer_len - mxx::frame_overhead;
        // An answer that does not fit is refused whole: a cut one would pass for complete.
        if (n > 0 && outbuff && n > outbuff_size)
            return MXX_ERR_ANSWER_TOO_LONG;
        if (n > 0 && outbuff) {
            std::memcpy(outbuff, frame + mxx::header_size, size_t(n));
            if (payload_len)
                *payload_len = n;
        }
    }
    return (k == mxx::reply_kind::reject || status != 0) ? VEXMO_REFUSED : VEXMO_OK;
}

int32_t MXX_send_cmd(int32_t handle, uint16_t code, const void *inbuff, int32_t inbuff_size,
                     void *outbuff, int32_t outbuff_size, int32_t *answer_len,
                     int32_t *answer_param, int32_t *answer_status, int32_t timeout_ms,
                     int32_t wait) {
    // The expression's text is what the process prints as it stops: kept as written.
    // clang-format off
    MXX_ALWAYS_ASSERT(inbuff_size >=0 && inbuff_size < (UINT16_MAX - 1) && "Invalid data size for MXX frame!");
    // clang-format on
    if (!inbuff && inbuff_size > 0)
        return MXX_ERR_ARGUMENT;
    int32_t tries = 1;
    mxx::pinned conn; // the engine's block of the last matching entry
    mxx::for_each_ctx(handle, [&](MXX_conn_ctx *ctx, mxx::conn_block *b) {
        tries = mxx::load_num_try(ctx);
        if (b)
            conn = mxx::pin_again(b);
        return false;
    });
    if (tries < 1)
        tries = 1;

    request_frame frame(inbuff_size + mxx::frame_overhead);
    if (!frame.data())
        return COMM_ERR_NO_MEMORY;
    const request rq{
        handle, frame.data(),
        MXX_make_command(frame.data(), code, inbuff, uint16_t(inbuff_size), uint16_t(timeout_ms)),
        mxx::answer_code_of(code), timeout_ms};
    if (!wait)
        return send_unawaited(rq, conn.get());
    return send_waited(rq, conn.get(), tries,
                       answer_out{outbuff, outbuff_size, answer_len, answer_param, answer_status});
}
