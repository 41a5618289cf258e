// SPDX-License-Identifier: MIT
#include "m21_comm.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mxx_frame.h"
#include "record_answer.h"

namespace {

constexpr uint16_t code_memory_usage = 8016;
constexpr uint16_t code_send_event = 8022;
constexpr uint16_t code_set_state = 8023;
constexpr uint16_t code_get_state = 8024;
constexpr uint16_t code_get_params = 8201;
constexpr uint16_t code_set_params = 8202;
constexpr uint16_t code_get_status = 8203;
constexpr uint16_t code_get_log_entry_list = 8204;
constexpr uint16_t code_clear_logs = 8206;
constexpr uint16_t code_file_info = 8209;
constexpr uint16_t code_write_file = 8210;
constexpr uint16_t code_read_file = 8211;
constexpr uint16_t code_measure = 8212;
constexpr uint16_t code_get_screen = 8213;

constexpr uint16_t code_get_serial = 8007; // the generic set's, sent by M21_probe
constexpr uint32_t answer_get_serial = mxx::answer_code_of(code_get_serial);

constexpr int32_t timeout_default = 800;
constexpr int32_t timeout_clear_logs = 300000;

constexpr int32_t memory_answer_size = 2048;
constexpr int32_t file_info_answer_size = 40;
constexpr int32_t read_answer_size = 4000;
constexpr int32_t write_work_size = 4096;
constexpr int32_t write_data_max = write_work_size - int32_t(sizeof(M21_file_req));
static_assert(write_data_max == M21_WRITE_MAX && read_answer_size - 4 == M21_READ_MAX &&
              memory_answer_size - 4 == M21_MEMORY_TEXT_MAX);
constexpr int32_t count_size = 4; // leading i32 of the memory-use and file-read answers

int32_t send(int32_t handle, uint16_t code, const void *in, int32_t in_size, void *out,
             int32_t out_size, int32_t *answer_len, int32_t timeout_ms, int32_t wait) {
    return MXX_send_cmd(handle, code, in, in_size, out, out_size, answer_len, nullptr, nullptr,
                        timeout_ms, wait);
}

// A command whose payload is one 32-bit value and whose answer carries nothing wanted.
int32_t send_value(int32_t handle, uint16_t code, int32_t value, int32_t timeout_ms, int32_t wait) {
    uint8_t payload[4];
    mxx::put_u32(payload, uint32_t(value));
    return send(handle, code, payload, sizeof payload, nullptr, 0, nullptr, timeout_ms, wait);
}

// Wire image of M21_file_req; the name is NUL-padded and not terminated when it fills the field.
void put_file_req(uint8_t *out, const char *name, int32_t offset, int32_t length) {
    std::memset(out, 0, sizeof(M21_file_req));
    if (name)
        std::strncpy(reinterpret_cast<char *>(out), name, sizeof(M21_file_req::name));
    mxx::put_u32(out + offsetof(M21_file_req, offset), uint32_t(offset));
    mxx::put_u32(out + offsetof(M21_file_req, length), uint32_t(length));
}

int32_t get_i32(const uint8_t *p) { return int32_t(mxx::get_u32(p)); }

int32_t send_for_record(int32_t handle, uint16_t code, const void *in, int32_t in_size, void *out,
                        mxx::record_shape shape, int32_t wait) {
    return mxx::send_for_record(handle, code, in, in_size, out, shape, timeout_default, wait);
}

constexpr auto state_shape = mxx::record_shape::exactly(M21_STATE_SIZE);
constexpr auto measure_shape = mxx::record_shape::exactly(M21_MEASURE_SIZE);

} // namespace

extern "C" {

int32_t M21_Memory_Usage(int32_t handle, int32_t *usage, char *text, int32_t text_size,
                         int32_t wait) {
    // Zero-filled so a short answer reads as zeros and an empty text.
    uint8_t answer[memory_answer_size] = {};
    int32_t answer_len = 0;
    const int32_t r = send(handle, code_memory_usage, nullptr, 0, answer, sizeof answer,
                           &answer_len, timeout_default, wait);
    if (r != 0)
        return r;
    if (usage)
        *usage = get_i32(answer);
    if (text && text_size > 0) {
        // The answer's text may lack its terminator: never look past the answer.
        const int32_t carried =
            std::clamp(answer_len - count_size, 0, memory_answer_size - count_size);
        const auto *src = reinterpret_cast<const char *>(answer + count_size);
        const size_t n = std::min(strnlen(src, size_t(carried)), size_t(text_size));
        std::memcpy(text, src, n);
        std::memset(text + n, 0, size_t(text_size) - n);
    }
    return r;
}

int32_t M21_Send_Event(int32_t handle, int32_t event, int32_t wait) {
    return send_value(handle, code_send_event, event, timeout_default, wait);
}

int32_t M21_Set_State(int32_t handle, int32_t state, int32_t wait) {
    return send_value(handle, code_set_state, state, timeout_default, wait);
}

int32_t M21_Get_State(int32_t handle, void *state, int32_t wait) {
    return send_for_record(handle, code_get_state, nullptr, 0, state, state_shape, wait);
}

int32_t M21_Get_Params(int32_t handle, M21_param_block *params, int32_t wait) {
    return send(handle, code_get_params, nullptr, 0, params, M21_PARAM_BLOCK_SIZE, nullptr,
                timeout_default, wait);
}

int32_t M21_Set_Params(int32_t handle, const M21_param_block *params, int32_t wait) {
    return send(handle, code_set_params, params, M21_PARAM_WRITE_SIZE, nullptr, 0, nullptr,
                timeout_default, wait);
}

int32_t M21_Get_Status(int32_t handle, void *status, int32_t wait) {
    return send_for_record(handle, code_get_status, nullptr, 0, status,
                           mxx::record_shape::exactly(M21_STATUS_SIZE), wait);
}

int32_t M21_Get_Meas_Log_Entry_List(int32_t handle, int32_t first, log_entry *entries,
                                    int32_t wait) {
    uint8_t payload[4];
    mxx::put_u32(payload, uint32_t(first));
    // Whole entries only: a cut one would shift every entry behind it.
    constexpr int32_t entry_size = sizeof(log_entry);
    return send_for_record(handle, code_get_log_entry_list, payload, sizeof payload, entries,
                           {0, M21_LOG_ENTRIES_PER_SLICE * entry_size, entry_size}, wait);
}

int32_t M21_Clear_Logs(int32_t handle, int32_t value, int32_t wait) {
    return send_value(handle, code_clear_logs, value, timeout_clear_logs, wait);
}

int32_t M21_File_Info(int32_t handle, const char *name, int32_t *size, int32_t wait) {
    if (!name)
        return MXX_ERR_ARGUMENT;
    uint8_t req[sizeof(M21_file_req)];
    put_file_req(req, name, 0, 0);
    uint8_t answer[file_info_answer_size] = {};
    // At least the size; up to the whole record.
    const int32_t r = send_for_record(handle, code_file_info, req, sizeof req, answer,
                                      {count_size, file_info_answer_size}, wait);
    if (r == 0 && size)
        *size = get_i32(answer);
    return r;
}

int32_t M21_Write_File(int32_t handle, const char *name, int32_t offset, const void *data,
                       int32_t length, int32_t wait) {
    // Refused here rather than stopping the process or overrunning the work buffer.
    if (!name || length < 0 || length > write_data_max)
        return MXX_ERR_ARGUMENT;
    uint8_t work[write_work_size];
    put_file_req(work, name, offset, length);
    uint8_t *body = work + sizeof(M21_file_req);
    if (data && length > 0)
        std::memcpy(body, data, size_t(length));
    else
        std::memset(body, 0, size_t(length));
    return send(handle, code_write_file, work, int32_t(sizeof(M21_file_req)) + length, nullptr, 0,
                nullptr, timeout_default, wait);
}

int32_t M21_Read_File(int32_t handle, const char *name, void *dest, int32_t offset, int32_t length,
                      int32_t *count, int32_t wait) {
    if (!name)
        return MXX_ERR_ARGUMENT;
    uint8_t req[sizeof(M21_file_req)];
    put_file_req(req, name, offset, length);
    uint8_t answer[read_answer_size] = {};
    int32_t answer_len = 0;
    const int32_t r = send(handle, code_read_file, req, sizeof req, answer, sizeof answer,
                           &answer_len, timeout_default, wait);
    if (r != 0)
        return r;
    // The count goes to the caller as the instrument reported it, up to what the answer
    // carries: one above the length asked for tells an answer that belongs to another request.
    // The copy is bounded by what the caller's destination holds too.
    const int32_t carried = std::max(answer_len - count_size, 0);
    int32_t n = answer_len >= count_size ? get_i32(answer) : 0;
    if (n > carried)
        n = carried; // never more than arrived
    const int32_t copied = std::max(std::min(n, length), 0);
    if (dest && copied > 0)
        std::memcpy(dest, answer + count_size, size_t(copied));
    if (count)
        *count = n;
    return r;
}

int32_t M21_Measure(int32_t handle, void *out, int32_t wait) {
    return send_for_record(handle, code_measure, nullptr, 0, out, measure_shape, wait);
}

int32_t M21_Get_Screen(int32_t handle, void *screen, int32_t wait) {
    return send_for_record(handle, code_get_screen, nullptr, 0, screen,
                           mxx::record_shape::exactly(M21_SCREEN_SIZE), wait);
}

int M21_probe(int32_t handle, int32_t /*probe_count*/) {
    return M17_get_serial(handle, nullptr, 0);
}

int M21_test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                   int32_t /*probe_count*/) {
    if (device_kind)
        *device_kind = M21_DEVICE_KIND;
    // Every frame seen while identifying raises the send attempts, accepted or not.
    MXX_set_cmd_num_try(handle, 3);
    if (!frame || mxx::get_u16(frame + 4) != answer_get_serial)
        return 0;
    // A frame without payload has no first serial character to look at.
    if (mxx::get_u16(frame + 6) < 2)
        return 0;
    return frame[mxx::header_size] == 'A' ? 1 : 0;
}

} // extern "C"
