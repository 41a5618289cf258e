// SPDX-License-Identifier: MIT
// Command codes of the instrument; each answer carries its code + 1000.
#ifndef VEXSIM_CODES_H
#define VEXSIM_CODES_H

#include <cstdint>

namespace vexsim::code {
// Names the 16-bit command numbers that requests carry in their code field, plus two notice codes
// and the distance from a request to its answer. The responder keys its fault rules and
// per-command counts by these numbers, so renumbering a command also changes its seeded faults.
inline constexpr uint16_t get_fw_version = 8001;
inline constexpr uint16_t get_time = 8002;
inline constexpr uint16_t set_time = 8003;
inline constexpr uint16_t get_serial = 8007;
inline constexpr uint16_t get_model_rev = 8008;
inline constexpr uint16_t memory_usage = 8016;
inline constexpr uint16_t restart = 8021;
inline constexpr uint16_t send_event = 8022;
inline constexpr uint16_t set_state = 8023;
inline constexpr uint16_t get_state = 8024;
inline constexpr uint16_t erase_ext_flash = 8100;
inline constexpr uint16_t read_ext_flash = 8101;
inline constexpr uint16_t write_ext_flash = 8102;
inline constexpr uint16_t flash_fw = 8103;
inline constexpr uint16_t set_serial = 8104;
inline constexpr uint16_t set_model_rev = 8105;
inline constexpr uint16_t get_params = 8201;
inline constexpr uint16_t set_params = 8202;
inline constexpr uint16_t get_status = 8203;
inline constexpr uint16_t get_entry_list = 8204;
inline constexpr uint16_t clear_logs = 8206;
inline constexpr uint16_t file_info = 8209;
inline constexpr uint16_t write_file = 8210;
inline constexpr uint16_t read_file = 8211;
inline constexpr uint16_t measure = 8212;
inline constexpr uint16_t get_screen = 8213;

// The responder puts this code or the next into a notice that takes the place of the instrument's
// answer, without passing the request on.
inline constexpr uint16_t resend = 0x3001;
inline constexpr uint16_t reject = 0x3002;
// A get_time request, 8002, is thus answered with 9002.
inline constexpr uint16_t answer_offset = 1000;
} // namespace vexsim::code

#endif
