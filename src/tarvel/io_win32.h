// SPDX-License-Identifier: MIT
// The private state of a Windows link (link_state::io): the overlapped reads and writes of a COM
// port, the end-of-stream mark of a socket.
#ifndef TARVEL_IO_WIN32_H
#define TARVEL_IO_WIN32_H

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tarvel {

struct win_io {
    // COM ports. At most one read and one write in flight; the read's event is link_state::event.
    OVERLAPPED rd{};
    OVERLAPPED wr{};
    std::vector<uint8_t> rbuf; // the in-flight read writes here, so it lives as long as the read
    std::vector<uint8_t> wbuf; // likewise for the write
    bool read_pending = false;
    bool write_pending = false;
    DWORD read_error = 0; // a read that failed after moving bytes: reported once they are taken

    // Sockets: the peer's close was reported; what it sent before is still to be read.
    bool peer_closed = false;
};

} // namespace tarvel

#endif
