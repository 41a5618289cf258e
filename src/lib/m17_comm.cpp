// SPDX-License-Identifier: MIT
#include "m17_comm.h"

#include <cstring>

#include "mxx_frame.h"
#include "record_answer.h"

namespace {

// The instrument answers a request under its code plus 1000, and MXX_send_cmd waits for that sum:
// 8001 is answered as 9001.
constexpr uint16_t code_get_fw_version = 8001;
constexpr uint16_t code_get_time = 8002;
constexpr uint16_t code_set_time = 8003;
constexpr uint16_t code_get_serial = 8007;
constexpr uint16_t code_get_model_rev = 8008;
constexpr uint16_t code_restart = 8021;
constexpr uint16_t code_erase_ext_flash = 8100;
constexpr uint16_t code_read_ext_flash = 8101;
constexpr uint16_t code_write_ext_flash = 8102;
constexpr uint16_t code_flash_fw = 8103;
constexpr uint16_t code_set_serial = 8104;
constexpr uint16_t code_set_model_rev = 8105;

constexpr uint32_t answer_get_serial = mxx::answer_code_of(code_get_serial);

// Milliseconds for one attempt, not for the whole call: with num_try at 3, a silent instrument can
// hold a waiting caller for about three times this. The value also travels in the frame's 16-bit
// param field, so a timeout above 65535 would be cut; the 60000 of the erase still fits.
constexpr int32_t timeout_default = 1000;
constexpr int32_t timeout_serial = 100;
constexpr int32_t timeout_erase = 60000;
constexpr int32_t timeout_flash_fw = 30000;

constexpr int32_t fw_version_size = M17_FW_VERSION_SIZE;
// Characters; the caller's buffer holds a terminator behind them.
constexpr int32_t serial_size = M17_SERIAL_TEXT_SIZE - 1;
constexpr int32_t ext_flash_read_size = M17_EXT_FLASH_READ_SIZE;
// Address plus data must stay within the frame's payload limit.
constexpr int32_t ext_flash_write_max = M17_EXT_FLASH_WRITE_MAX;
// The 2 is the address in front of the data. The build stops if the public limit and the frame
// limit drift apart.
static_assert(ext_flash_write_max == MXX_MAX_PAYLOAD - 2);

// Drops the answer's length, param and status, so callers see only the result: 0 for success, 1
// for a reject or a nonzero status, 255 when nothing came. Without wait the result is that of the
// write alone and out stays untouched.
int32_t send(int32_t handle, uint16_t code, const void *in, int32_t in_size, void *out,
             int32_t out_size, int32_t timeout_ms, int32_t wait) {
    return MXX_send_cmd(handle, code, in, in_size, out, out_size, nullptr, nullptr, nullptr,
                        timeout_ms, wait);
}

int32_t send_for_record(int32_t handle, uint16_t code, const void *in, int32_t in_size, void *out,
                        int32_t size, int32_t timeout_ms, int32_t wait) {
    return mxx::send_for_record(handle, code, in, in_size, out, mxx::record_shape::exactly(size),
                                timeout_ms, wait);
}

} // namespace

extern "C" {

int32_t M17_get_fw_version(int32_t handle, char *text, int32_t wait) {
    // A short answer then still leaves a terminated text.
    if (text)
        std::memset(text, 0, fw_version_size);
    return send(handle, code_get_fw_version, nullptr, 0, text, fw_version_size, timeout_default,
                wait);
}

int32_t M17_get_time(int32_t handle, M17_time_rec *time, int32_t wait) {
    return send_for_record(handle, code_get_time, nullptr, 0, time, sizeof(M17_time_rec),
                           timeout_default, wait);
}

int32_t M17_set_time(int32_t handle, const M17_time_rec *time, int32_t wait) {
    // The record goes out as it lies in memory, so its layout is the wire layout. A null time is
    // refused by MXX_send_cmd, because the size is not zero.
    return send(handle, code_set_time, time, sizeof(M17_time_rec), nullptr, 0, timeout_default,
                wait);
}

int32_t M17_get_serial(int32_t handle, char *text, int32_t wait) {
    // 9 bytes cleared, at most 8 copied: the serial number is always terminated.
    if (text)
        std::memset(text, 0, serial_size + 1);
    return send(handle, code_get_serial, nullptr, 0, text, text ? serial_size : 0, timeout_serial,
                wait);
}

int32_t M17_get_model_rev(int32_t handle, void *value, int32_t wait) {
    return send_for_record(handle, code_get_model_rev, nullptr, 0, value, M17_MODEL_REV_SIZE,
                           timeout_default, wait);
}

int32_t M17_restart(int32_t handle) {
    // Without wait the frame is written once, whatever num_try says, and 0 means only that the
    // write succeeded.
    return send(handle, code_restart, nullptr, 0, nullptr, 0, timeout_default, 0);
}

int32_t M17_erase_ext_flash(int32_t handle, void *erase_out, int32_t wait) {
    return send_for_record(handle, code_erase_ext_flash, nullptr, 0, erase_out, M17_ERASE_OUT_SIZE,
                           timeout_erase, wait);
}

int32_t M17_read_ext_flash(int32_t handle, uint16_t address, void *data, int32_t wait) {
    uint8_t payload[2];
    mxx::put_u16(payload, address);
    return send_for_record(handle, code_read_ext_flash, payload, sizeof payload, data,
                           ext_flash_read_size, timeout_default, wait);
}

int32_t M17_write_ext_flash(int32_t handle, uint16_t address, const void *data, int32_t length,
                            int32_t wait) {
    // Refused here rather than stopping the process at the frame-size assertion.
    if (length < 0 || length > ext_flash_write_max)
        return MXX_ERR_ARGUMENT;
    uint8_t work[65535];
    mxx::put_u16(work, address);
    if (data && length > 0)
        std::memcpy(work + 2, data, size_t(length));
    else
        std::memset(work + 2, 0, size_t(length));
    return send(handle, code_write_ext_flash, work, length + 2, nullptr, 0, timeout_default, wait);
}

int32_t M17_flash_FW(int32_t handle, uint32_t first, uint32_t second, int32_t wait) {
    uint8_t payload[8];
    mxx::put_u32(payload, first);
    mxx::put_u32(payload + 4, second);
    return send(handle, code_flash_fw, payload, sizeof payload, nullptr, 0, timeout_flash_fw, wait);
}

int32_t M17_set_serial(int32_t handle, const char *text, int32_t wait) {
    // Eight zero bytes would erase the serial number, by which the instrument is identified.
    if (!text)
        return MXX_ERR_ARGUMENT;
    // Bounded copy: a shorter text is padded with NULs instead of reading past its end.
    char payload[serial_size] = {};
    std::memcpy(payload, text, strnlen(text, serial_size));
    return send(handle, code_set_serial, payload, serial_size, nullptr, 0, timeout_default, wait);
}

int32_t M17_set_model_rev(int32_t handle, uint32_t value, int32_t wait) {
    uint8_t payload[4];
    mxx::put_u32(payload, value);
    return send(handle, code_set_model_rev, payload, sizeof payload, nullptr, 0, timeout_default,
                wait);
}

// Must not wait: the event procedure that calls this also feeds in the answer. The text is null
// because M17_test_probe judges the answer from the received frame.
int M17_probe(int32_t handle, int32_t /*probe_count*/) {
    return M17_get_serial(handle, nullptr, 0);
}

int M17_test_probe(int32_t /*handle*/, const uint8_t *frame, uint32_t *device_kind,
                   int32_t /*probe_count*/) {
    if (device_kind)
        *device_kind = M17_DEVICE_KIND;
    return frame && mxx::get_u16(frame + 4) == answer_get_serial ? 1 : 0;
}

} // extern "C"
