// SPDX-License-Identifier: MIT
// vexmo live's clients: one line per reading to every TCP client connected to a local port and
// as one datagram to each UDP address given, so that a GIS sensor reads the readings as they
// come. It holds no instrument and no folder.
#ifndef VEXMO_LINE_SERVER_H
#define VEXMO_LINE_SERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexmo {

struct line_server_config {
    std::string bind = "127.0.0.1"; // the TCP port's address
    int tcp_port = -1;              // -1: none; 0: any free port (port() tells which)
    std::vector<std::string> udp;   // "host:port" each
};

class line_server {
public:
    // Null with the cause in problem when a port cannot be had or an address is no address.
    static std::unique_ptr<line_server> start(const line_server_config &config,
                                              std::string &problem);
    virtual ~line_server() = default;
    // Sends line and "\r\n" to every client; a TCP client that cannot take it now is dropped,
    // so a slow client never holds up the readings.
    virtual void send(const std::string &line) = 0;
    virtual int port() const = 0;    // the TCP port listened on, -1 when none
    virtual int clients() const = 0; // TCP clients connected now
};

} // namespace vexmo

#endif
