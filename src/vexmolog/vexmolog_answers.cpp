// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h for one answer of the instrument on an open connection: serial
// number, firmware, model revision and clock, each handing out libvexmoint's own result too.
#include <cstring>

#include "messages.h"
#include "vexmoint.h"
#include "vexmolog.h"

namespace {

// The M17_* calls, not vexmo_get_*: those give 255 for every failure, and a refusal must be
// told from no answer.
int32_t answered(const char *what, int32_t result, int32_t *cause) {
    if (cause)
        *cause = vexmo::logged(what, result);
    return result == 0 ? VEXMOLOG_OK : VEXMOLOG_COMMAND_FAILED;
}

int32_t no_call(int32_t *cause) {
    if (cause)
        *cause = 0;
    return VEXMOLOG_BAD_ARGUMENT;
}

static_assert(VEXMOLOG_TEXT_SIZE > M17_SERIAL_TEXT_SIZE &&
              VEXMOLOG_TEXT_SIZE > M17_FW_VERSION_SIZE);
static_assert(VEXMOLOG_MODEL_REVISION_SIZE == M17_MODEL_REV_SIZE);
static_assert(sizeof(vexmolog_time) == sizeof(M17_time_rec));

} // namespace

extern "C" {

int32_t vexmolog_read_serial(int32_t handle, char *text, int32_t size, int32_t *cause) {
    if (handle < 0 || !text || size < VEXMOLOG_TEXT_SIZE)
        return no_call(cause);
    char got[M17_SERIAL_TEXT_SIZE + 1] = {};
    const int32_t rc = answered("read serial number", M17_get_serial(handle, got, 1), cause);
    std::memcpy(text, got, sizeof got);
    return rc;
}

int32_t vexmolog_read_firmware(int32_t handle, char *text, int32_t size, int32_t *cause) {
    if (handle < 0 || !text || size < VEXMOLOG_TEXT_SIZE)
        return no_call(cause);
    // Not terminated by the instrument when it fills all its bytes.
    char got[M17_FW_VERSION_SIZE + 1] = {};
    const int32_t rc = answered("read firmware version", M17_get_fw_version(handle, got, 1), cause);
    std::memcpy(text, got, sizeof got);
    return rc;
}

int32_t vexmolog_read_model_revision(int32_t handle, uint8_t *bytes, int32_t *cause) {
    if (handle < 0 || !bytes)
        return no_call(cause);
    return answered("read model revision", M17_get_model_rev(handle, bytes, 1), cause);
}

int32_t vexmolog_read_clock(int32_t handle, vexmolog_time *time, int32_t *cause) {
    if (handle < 0 || !time)
        return no_call(cause);
    M17_time_rec t{};
    const int32_t rc = answered("read clock", M17_get_time(handle, &t, 1), cause);
    *time = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    return rc;
}

int32_t vexmolog_set_clock(int32_t handle, const vexmolog_time *time, int32_t *cause) {
    if (handle < 0 || !time)
        return no_call(cause);
    const M17_time_rec t{time->year, time->month,  time->day,
                         time->hour, time->minute, time->second};
    return answered("set clock", M17_set_time(handle, &t, 1), cause);
}

} // extern "C"
