// SPDX-License-Identifier: MIT
// Reading what identifies an instrument and its clock, for info, clock and the download's log.
#ifndef VEXMO_INSTRUMENT_H
#define VEXMO_INSTRUMENT_H

#include <cstdint>
#include <ctime>
#include <string>

#include "nlohmann/json.hpp"
#include "vexmoint.h"

namespace vexmo {

// "2026-12-16T09:41:07" from the instrument's civil time (no zone: it keeps local time).
std::string iso_of(const M17_time_rec &t);
// The host's local time now, as the instrument keeps it.
M17_time_rec host_local_now();
// Instrument clock minus host clock, in seconds.
int64_t clock_offset_s(const M17_time_rec &instrument, const M17_time_rec &host);
// The host's clock in UTC, ISO 8601 with a Z.
std::string utc_now_iso();

// "YYYY-MM-DD HH:MM:SS" or with a T; false when it is not a valid date and time.
bool parse_civil_time(const std::string &text, M17_time_rec &out);

// serial, firmware, model revision, clock and its offset, link: what could be read (a failed
// read leaves its member out; results of failures go to the -v log); and the computer's UTC
// offset and time zone name (null when unknown) at the moment of the clock offset.
nlohmann::json describe_instrument(int32_t handle, const std::string &serial,
                                   const std::string &conn);

// The firmware text; empty with *result set on failure.
std::string read_firmware(int32_t handle, int32_t *result);

} // namespace vexmo

#endif
