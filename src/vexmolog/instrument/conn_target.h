// SPDX-License-Identifier: MIT
// What a user types after -c, turned into the library's connection string. Pure text work.
#ifndef VEXMO_CONN_TARGET_H
#define VEXMO_CONN_TARGET_H

#include <cstdint>
#include <string>

namespace vexmo {

// Full connection strings pass unchanged; shorthands: a serial device path ("/dev/ttyUSB0"),
// a port number or "COM3", "host:port", a Bluetooth address "00:11:22:33:44:55".
// False with a message in error when the text is none of these.
bool resolve_conn(const std::string &typed, std::string &conn, std::string &error);

// Of a string typed or remembered, before any connection; a connected link's kind is the
// transport's to tell (session::link).
bool is_usb_conn(const std::string &conn);

// The largest file read whose answer still arrives well inside the read's time-out at this
// speed (0: no limit below the answer's capacity).
int32_t largest_read_for(int32_t baud);
// The same for a link measured to carry an answer's bytes at bytes_per_second (above 0).
int32_t largest_read_at(double bytes_per_second);
// What a file read's answer carries besides its data: frame and count.
inline constexpr int32_t read_answer_overhead = 17;

} // namespace vexmo

#endif
