// SPDX-License-Identifier: MIT
// One-connection stand-in for libtarvel; see stub_tarvel.h.
#include "stub_tarvel.h"

#include <cstddef>
#include <cstring>

#include "fuzz_check.h"
#include "mxx_frame.h"
#include "vexmoint.h"

namespace {

// One answer buffer lent by the caller. A code of 0 marks the slot unused, and len stays 0 until a
// frame has been copied in.
struct Slot {
    uint32_t code;
    uint8_t *buf;
    int32_t cap;
    int32_t len;
};

struct Connection {
    comm_event_fn proc = nullptr;
    void *user = nullptr;
    bool open = false;
    bool hooked = false;
    Slot slots[3] = {};
};

// Also the end bound of the walk in comm_get_data, which relies on this being the first value
// above the iterator's start of 0.
constexpr int32_t the_handle = 1;

Connection conn;
stub::Stats counters;
bool checking = true;
int32_t connect_result = 0;
stub::write_fn write_hook = nullptr;
stub::fill_fn fill_hook = nullptr;

// A frame as the receive engine must hand it over: both checks hold and the declared length
// matches the byte count.
void check_frame(const uint8_t *frame, int32_t length) {
    // The order matters: the length test comes before any read of the header, and it keeps the
    // subtraction in the last check from going negative and turning into a huge size_t.
    FUZZ_CHECK(frame != nullptr);
    FUZZ_CHECK(length >= mxx::header_size);
    FUZZ_CHECK(std::memcmp(frame, mxx::marker, 4) == 0);
    // The header's length field counts only the bytes behind the header, so header_size is added
    // before comparing with the whole frame's length.
    FUZZ_CHECK(mxx::get_u16(frame + offsetof(MXX_frame_hdr, length)) + mxx::header_size == length);
    FUZZ_CHECK(mxx::xor_bytes(frame, mxx::header_size) == 0);
    FUZZ_CHECK(mxx::xor_bytes(frame + mxx::header_size, size_t(length - mxx::header_size)) == 0);
}

} // namespace

namespace stub {

void reset(bool check) {
    conn = Connection{};
    counters = Stats{};
    // Stats starts with a fill_hash of 0, so the seed has to be set after the counters are
    // cleared. The reference model starts from the same seed.
    counters.fill_hash = hash_seed;
    checking = check;
    connect_result = 0;
    // Hooks and the connect result are cleared too, so a target installs them after each reset,
    // not once at start.
    write_hook = nullptr;
    fill_hook = nullptr;
}

Stats &stats() { return counters; }
void set_connect_result(int32_t result) { connect_result = result; }
void on_write(write_fn fn) { write_hook = fn; }
void on_fill(fill_fn fn) { fill_hook = fn; }
comm_event_fn proc() { return conn.proc; }
void *user_data() { return conn.user; }
int32_t handle() { return the_handle; }
// Only the flag changes. The event procedure and the user data can still be fetched through proc()
// and user_data() afterwards.
void close() { conn.open = false; }

// Passing the returned value in as the next h chains several pieces into one hash, as if they were
// one run of bytes. The product wraps modulo 2^64, and n of 0 returns h unchanged.
uint64_t hash_step(uint64_t h, const uint8_t *p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace stub

extern "C" {

int32_t comm_init(void) { return 0; }
int32_t comm_shut(void) { return 0; }
const char *comm_strerror(int32_t) { return "stub transport"; }

int32_t comm_connect(int32_t *handle, const char *conn_string, comm_event_fn proc,
                     int32_t read_chunk, int32_t tick_ms, void *user_data) {
    FUZZ_CHECK(handle && conn_string && proc && read_chunk > 0 && tick_ms > 0);
    // A scripted failure leaves *handle and the stored connection untouched, so the caller sees no
    // half-open state.
    if (connect_result != 0)
        return connect_result;
    conn.proc = proc;
    conn.user = user_data;
    conn.open = true;
    *handle = the_handle;
    return 0;
}

int32_t comm_connect_within(int32_t *handle, const char *conn_string, comm_event_fn proc,
                            int32_t read_chunk, int32_t tick_ms, void *user_data, int32_t) {
    // The time limit is ignored because connecting here finishes at once. The scripted connect
    // result applies through the shared path.
    return comm_connect(handle, conn_string, proc, read_chunk, tick_ms, user_data);
}

// Reports success without touching conn. The connection leaves the walk through stub::close().
int32_t comm_disconnect(int32_t) { return 0; }
int32_t comm_get_state(int32_t) { return COMM_STATE_UNKNOWN; }
int32_t comm_get_link_info(int32_t, comm_link_info *) { return COMM_ERR_HANDLE; }
int32_t comm_describe_link(const char *, comm_link_info *) { return COMM_ERR_CONN_STR; }

int32_t comm_write(int32_t handle, const void *bytes, int32_t length, int32_t, int32_t) {
    // The call is counted first, then the frame is checked, and the hook runs last, so with
    // checking on the hook sees only well-formed frames. The hook runs inside the write, which
    // lets a target feed an answer back before comm_write returns.
    ++counters.writes;
    if (checking)
        check_frame(static_cast<const uint8_t *>(bytes), length);
    if (write_hook)
        write_hook(handle, static_cast<const uint8_t *>(bytes), length);
    return 0;
}

int32_t comm_signal_connected(int32_t) {
    ++counters.signals;
    return 0;
}
int32_t comm_wait_connected(int32_t, int32_t) { return COMM_ERR_UNSUPPORTED; }

void comm_data_cntr_init(uint32_t *iterator) { *iterator = 0; }

int32_t comm_get_data(uint32_t *iterator, int32_t *handle, void **user_data) {
    // Starting from iterator 0, the first call returns 1 and moves the iterator to 1. The second
    // finds 1 >= 1 and returns 0, which ends the walk. A closed connection ends it on the first
    // call.
    if (!conn.open || *iterator >= uint32_t(the_handle))
        return 0;
    *iterator = uint32_t(the_handle);
    *handle = the_handle;
    *user_data = conn.user;
    return 1;
}

int32_t comm_hook_response(int32_t handle, uint32_t code1, void *buf1, int32_t cap1, uint32_t code2,
                           void *buf2, int32_t cap2, uint32_t code3, void *buf3, int32_t cap3) {
    if (handle != the_handle)
        return COMM_ERR_HANDLE;
    FUZZ_CHECK(!conn.hooked); // one transaction at a time on this single-threaded stand-in
    // Each slot starts with len 0, so a length left from an earlier transaction can't pass for a
    // new answer.
    conn.slots[0] = {code1, static_cast<uint8_t *>(buf1), cap1, 0};
    conn.slots[1] = {code2, static_cast<uint8_t *>(buf2), cap2, 0};
    conn.slots[2] = {code3, static_cast<uint8_t *>(buf3), cap3, 0};
    conn.hooked = true;
    return 0;
}

int32_t comm_unhook_response(int32_t) {
    // The slots keep their lengths, so comm_wait_response can still report them. No frame is
    // copied into the buffers from here on, since filling stops when hooked is false.
    conn.hooked = false;
    return 0;
}

int32_t comm_fill_rsp_buff(int32_t handle, uint32_t code, const void *frame, int32_t length) {
    const auto *bytes = static_cast<const uint8_t *>(frame);
    ++counters.fills;
    counters.fill_bytes += uint64_t(length);
    if (checking) {
        FUZZ_CHECK(handle == the_handle);
        check_frame(bytes, length);
        FUZZ_CHECK(code == mxx::get_u16(bytes + offsetof(MXX_frame_hdr, code)));
        // The frame lies inside the connection's assembly buffer.
        const auto *ctx = static_cast<const MXX_conn_ctx *>(conn.user);
        // Comparing the pointer itself with rx_buf means an equal copy of the frame held elsewhere
        // does not pass.
        FUZZ_CHECK(ctx && bytes == ctx->rx_buf && length <= MXX_RX_BUF_SIZE);
        uint8_t head[8];
        // The hash covers code and length before the bytes, the same sequence as
        // Receiver::frame_done. With checking off it keeps its seed value.
        mxx::put_u32(head, code);
        mxx::put_u32(head + 4, uint32_t(length));
        counters.fill_hash = stub::hash_step(counters.fill_hash, head, 8);
        counters.fill_hash = stub::hash_step(counters.fill_hash, bytes, length);
    }
    // The hook runs for each frame, registered or not, and before the slots are looked at. A
    // registration it makes or removes therefore takes effect for this very frame.
    if (fill_hook)
        fill_hook(code, bytes, length);
    if (!conn.hooked)
        return 0;
    for (Slot &s : conn.slots) {
        // Code 0 is skipped explicitly, or a frame with code 0 would match an unused slot and be
        // copied to its buffer.
        if (s.code == 0 || s.code != code)
            continue;
        // A frame longer than the buffer is left out whole, not cut short, and len keeps its
        // value. The search still ends here, so a later slot with the same code is not tried.
        if (length <= s.cap) {
            std::memcpy(s.buf, bytes, size_t(length));
            s.len = length;
        }
        break;
    }
    return 0;
}

// Nothing is waited for: frames have already been copied by the time this is called. It returns 0
// even when no answer came, and a length of 0 is how the caller can tell.
int32_t comm_wait_response(int32_t, int32_t *len1, int32_t *len2, int32_t *len3, int32_t) {
    int32_t *out[3] = {len1, len2, len3};
    for (int i = 0; i < 3; ++i) {
        if (out[i])
            *out[i] = conn.slots[i].len;
        // Cleared even when the caller passed no pointer for it, so each length is reported once
        // and a second call gives 0.
        conn.slots[i].len = 0;
    }
    return 0;
}

int32_t comm_list_devices_usb(int32_t, char *, int32_t, int32_t *count, const char *, const char *,
                              uint16_t, uint16_t, uint16_t, uint16_t) {
    // The count is set despite the error, so a caller that loops over it visits no devices.
    if (count)
        *count = 0;
    return COMM_ERR_UNSUPPORTED;
}
int32_t comm_usb_register(comm_usb_event_fn, void *) { return 0; }
int32_t comm_usb_deregister(void) { return 0; }

int32_t comm_make_conn_string_usb(char *, const char *, int32_t, uint16_t, uint16_t) {
    return COMM_ERR_UNSUPPORTED;
}
int32_t comm_make_conn_string_serial(char *, uint32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) {
    return COMM_ERR_UNSUPPORTED;
}
int32_t comm_make_conn_string_serial_path(char *, const char *, int32_t, int32_t, int32_t, int32_t,
                                          int32_t) {
    return COMM_ERR_UNSUPPORTED;
}
int32_t comm_make_conn_string_bt(char *, const char *, int32_t, uint32_t, int32_t, const char *,
                                 int32_t) {
    return COMM_ERR_UNSUPPORTED;
}
int32_t comm_make_conn_string_net(char *, const char *, uint32_t, int32_t) {
    return COMM_ERR_UNSUPPORTED;
}

int32_t comm_bt_is_available(void) { return 0; }
int32_t comm_bt_discover(comm_bt_found_fn, uint32_t, void *) { return COMM_ERR_UNSUPPORTED; }
int32_t comm_bt_discover_cancel(void) { return 0; }
int32_t comm_bt_discover_wait(int32_t, int32_t *found_count) {
    if (found_count)
        *found_count = 0;
    return COMM_ERR_UNSUPPORTED;
}

} // extern "C"
