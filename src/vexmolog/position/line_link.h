// SPDX-License-Identifier: MIT
// A text stream a position source reads a line at a time: a TCP connection (gpsd), a serial
// port or a file (NMEA). Platform code lives in line_link_posix.cpp and line_link_win32.cpp.
#ifndef VEXMO_LINE_LINK_H
#define VEXMO_LINE_LINK_H

#include <memory>
#include <string>

namespace vexmo {

class line_link {
public:
    enum class got { line, nothing, closed };
    virtual ~line_link() = default;
    // Up to timeout_ms for one whole line (its end taken off); nothing when none came in time,
    // closed when the other end is gone. A line longer than 4096 bytes is dropped.
    virtual got read_line(std::string &line, int timeout_ms) = 0;
    // The whole text; false when it could not be written.
    virtual bool write(const std::string &text) = 0;
};

// Null with the cause in problem when it cannot be opened.
std::unique_ptr<line_link> open_tcp_lines(const std::string &host, const std::string &port,
                                          std::string &problem);
// baud 0: as the port is set now.
std::unique_ptr<line_link> open_serial_lines(const std::string &path, int baud,
                                             std::string &problem);
// A file read to its end, then followed as it grows.
std::unique_ptr<line_link> open_file_lines(const std::string &path, std::string &problem);

} // namespace vexmo

#endif
