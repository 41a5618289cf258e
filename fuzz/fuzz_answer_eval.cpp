// SPDX-License-Identifier: MIT
// Answer evaluation: MXX_test_response over answer, reject and resend buffers of the sizes a
// transaction registers, with received lengths anywhere in 0..capacity (the transport's
// contract), any output capacity and any mix of null and non-null outputs. Guard bytes around
// the output buffer catch a write past its capacity.
//
// A second mode runs whole transactions: MXX_send_cmd on the stub transport, whose writes are
// answered by feeding input bytes through the receive engine, so that what reaches the answer
// buffers is what the engine assembled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_check.h"
#include "mxx_comm.h"
#include "mxx_frame.h"
#include "stub_tarvel.h"

namespace {

constexpr int32_t answer_cap = 4332;
constexpr int32_t notice_cap = 1024;
constexpr size_t guard = 32;
constexpr uint8_t fill_byte = 0xA5;
constexpr int32_t untouched = 0x5EED;

enum : uint8_t {
    f_param = 1,
    f_status = 2,
    f_length = 4,
    f_kind = 8,
    f_null_out = 16,
    f_transaction = 32,
};

struct Reader {
    const uint8_t *p;
    size_t n;
    size_t i = 0;
    uint8_t byte() { return i < n ? p[i++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    // Fills count bytes of dst from the input, zeros once it is used up.
    void bytes(uint8_t *dst, size_t count) {
        const size_t k = count < n - i ? count : n - i;
        std::memcpy(dst, p + i, k);
        std::memset(dst + k, 0, count - k);
        i += k;
    }
};

// The output buffer with its capacity and guard bytes on both sides, pre-filled.
struct Output {
    std::vector<uint8_t> area;
    int32_t capacity;
    explicit Output(int32_t cap) : area(guard + size_t(cap > 0 ? cap : 0) + guard, fill_byte) {
        capacity = cap;
    }
    uint8_t *data() { return area.data() + guard; }
    bool guards_intact() const {
        for (size_t k = 0; k < guard; ++k)
            if (area[k] != fill_byte || area[area.size() - 1 - k] != fill_byte)
                return false;
        return true;
    }
    bool untouched_from(size_t from) const {
        for (size_t k = guard + from; k < area.size() - guard; ++k)
            if (area[k] != fill_byte)
                return false;
        return true;
    }
};

struct Outputs {
    int32_t length = untouched, param = untouched, status = untouched, kind = untouched;
    int32_t *length_ptr(uint8_t f) { return (f & f_length) ? &length : nullptr; }
    int32_t *param_ptr(uint8_t f) { return (f & f_param) ? &param : nullptr; }
    int32_t *status_ptr(uint8_t f) { return (f & f_status) ? &status : nullptr; }
};

int32_t output_capacity(Reader &in) {
    // Mostly near the interesting sizes, sometimes negative.
    const int16_t raw = int16_t(in.u16());
    return raw > 8192 ? raw % 8192 : raw;
}

void evaluate(uint8_t flags, Reader &in) {
    int32_t lens[3] = {in.u16() % (answer_cap + 1), in.u16() % (notice_cap + 1),
                       in.u16() % (notice_cap + 1)};
    Output out(output_capacity(in));
    // Exact-size buffers, so that a read past a capacity is caught.
    std::vector<uint8_t> answer(answer_cap, 0), reject(notice_cap, 0), resend(notice_cap, 0);
    // Each buffer: a 16-bit count of leading bytes from the input, zeros behind them.
    for (std::vector<uint8_t> *buf : {&answer, &reject, &resend})
        in.bytes(buf->data(), in.u16() % (buf->size() + 1));

    Outputs o;
    int32_t *kind = (flags & f_kind) ? &o.kind : nullptr;
    void *outbuff = (flags & f_null_out) ? nullptr : out.data();
    const int32_t result = MXX_test_response(
        answer.data(), lens[0], reject.data(), lens[1], resend.data(), lens[2], outbuff,
        out.capacity, o.length_ptr(flags), o.param_ptr(flags), o.status_ptr(flags), kind);

    FUZZ_CHECK(result == 0 || result == 1 || result == 255 || result == MXX_ERR_ANSWER_TOO_LONG);
    FUZZ_CHECK(out.guards_intact());
    const int chosen = lens[0] ? 0 : lens[1] ? 1 : lens[2] ? 2 : -1;
    const int want_kind = chosen == 0 ? 1 : chosen == 1 ? 2 : 0;
    if (kind)
        FUZZ_CHECK(o.kind == want_kind);
    if (chosen < 0) {
        FUZZ_CHECK(result == 255 && o.param == untouched && o.status == untouched);
        FUZZ_CHECK(o.length == untouched && out.untouched_from(0));
        return;
    }
    const uint8_t *frame = chosen == 0   ? answer.data()
                           : chosen == 1 ? reject.data()
                                         : resend.data();
    const uint8_t status = frame[offsetof(MXX_frame_hdr, status)];
    const int32_t n = lens[0] - mxx::frame_overhead;
    const bool too_long = chosen == 0 && status == 0 && n > 0 && outbuff && n > out.capacity;
    FUZZ_CHECK(result == (too_long                       ? MXX_ERR_ANSWER_TOO_LONG
                          : (chosen == 1 || status != 0) ? 1
                                                         : 0));
    if (flags & f_param)
        FUZZ_CHECK(o.param == mxx::get_u16(frame + offsetof(MXX_frame_hdr, param)));
    if (flags & f_status)
        FUZZ_CHECK(o.status == status);

    const bool copies = chosen == 0 && status == 0 && n > 0 && outbuff && n <= out.capacity;
    if (!copies) {
        FUZZ_CHECK(o.length == untouched && out.untouched_from(0));
        return;
    }
    FUZZ_CHECK(std::memcmp(out.data(), answer.data() + mxx::header_size, size_t(n)) == 0);
    FUZZ_CHECK(out.untouched_from(size_t(n)));
    if (flags & f_length)
        FUZZ_CHECK(o.length == n);
}

// ---- Whole transactions ----------------------------------------------------------------------

Reader *script; // what the instrument sends back, a slice per write

void answer_write(int32_t handle, const uint8_t *, int32_t) {
    const size_t want = size_t(script->u16() % 6000);
    const size_t n = want < script->n - script->i ? want : script->n - script->i;
    std::vector<uint8_t> chunk(script->p + script->i, script->p + script->i + n);
    script->i += n;
    MXX_event_proc(handle, COMM_EV_DATA, chunk.data(), int32_t(n), stub::user_data());
}

void transaction(uint8_t flags, Reader &in) {
    stub::reset(false);
    int32_t handle = 0;
    FUZZ_CHECK(MXX_connect("TCP:fuzz:1,100", &handle, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr) == 0);
    MXX_set_cmd_num_try(handle, 1 + in.byte() % 4);
    const uint16_t code = in.u16();
    uint8_t payload[64];
    const uint16_t size = in.byte() % sizeof payload;
    in.bytes(payload, size);
    Output out(output_capacity(in));
    script = &in;
    stub::on_write(answer_write);

    Outputs o;
    void *outbuff = (flags & f_null_out) ? nullptr : out.data();
    const int32_t result =
        MXX_send_cmd(handle, code, payload, size, outbuff, out.capacity, o.length_ptr(flags),
                     o.param_ptr(flags), o.status_ptr(flags), 100, 1);
    FUZZ_CHECK(result == 0 || result == 1 || result == 255 || result == MXX_ERR_ANSWER_TOO_LONG);
    FUZZ_CHECK(out.guards_intact());
    if (o.length != untouched) {
        FUZZ_CHECK(result == 0 && o.length > 0 && o.length <= out.capacity);
        FUZZ_CHECK(out.untouched_from(size_t(o.length)));
    }
    // A payload is only ever copied by the attempt that ends the transaction.
    if (result == 255)
        FUZZ_CHECK(o.length == untouched);
    MXX_event_proc(handle, COMM_EV_RELEASED, nullptr, 0, stub::user_data());
    stub::close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const uint8_t flags = in.byte();
    if (flags & f_transaction)
        transaction(flags, in);
    else
        evaluate(flags, in);
    return 0;
}
