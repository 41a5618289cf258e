// SPDX-License-Identifier: MIT
// The I/O of every Windows link, COM ports and sockets alike: one overlapped read always in
// flight, whose event wakes the I/O thread, and at most one overlapped write. link_io_posix.cpp
// is its POSIX counterpart.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {

struct win_io {
    // At most one read and one write in flight; the read's event is link_state::event.
    OVERLAPPED rd{};
    OVERLAPPED wr{};
    std::vector<uint8_t> rbuf; // the in-flight read writes here, so it lives as long as the read
    std::vector<uint8_t> wbuf; // likewise for the write
    bool read_pending = false;
    bool write_pending = false;
    DWORD read_error = 0; // a read that failed after moving bytes: reported once they are taken
    bool is_socket = false;
};

namespace {

// Starts the next read; a failure is kept for link_read and the I/O thread is woken to take it.
void start_read(HANDLE h, win_io &io, DWORD size) {
    if (io.rbuf.size() < size)
        io.rbuf.resize(size);
    io.read_pending = true;
    if (ReadFile(h, io.rbuf.data(), size, nullptr, &io.rd) || GetLastError() == ERROR_IO_PENDING)
        return; // completes through the event, even when done at once
    io.read_pending = false;
    io.read_error = GetLastError();
    SetEvent(io.rd.hEvent);
}

void close_handle(HANDLE h, bool is_socket) {
    if (is_socket)
        closesocket(reinterpret_cast<SOCKET>(h));
    else
        CloseHandle(h);
}

} // namespace

int32_t link_adopt(void *h, bool is_socket, link_state &l) {
    win_io *io = new (std::nothrow) win_io;
    if (io) {
        io->is_socket = is_socket;
        io->rd.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        io->wr.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (!io || !io->rd.hEvent || !io->wr.hEvent) {
        if (io && io->rd.hEvent)
            CloseHandle(io->rd.hEvent);
        if (io && io->wr.hEvent)
            CloseHandle(io->wr.hEvent);
        delete io;
        close_handle(h, is_socket);
        return COMM_ERR_NO_MEMORY;
    }
    l.handle = h;
    l.io = io;
    l.event = io->rd.hEvent;
    SetEvent(l.event); // the I/O thread's first read starts the first overlapped read
    return COMM_OK;
}

int32_t link_read(link_state &l, uint8_t *buf, int32_t cap) {
    win_io &io = *l.io;
    if (!io.read_pending) {
        if (io.read_error != 0)
            return io_error(io.read_error);
        start_read(l.handle, io, static_cast<DWORD>(cap));
        return 0;
    }
    DWORD got = 0;
    DWORD err = 0;
    if (!GetOverlappedResult(l.handle, &io.rd, &got, FALSE)) {
        err = GetLastError();
        if (err == ERROR_IO_INCOMPLETE)
            return 0;
    }
    io.read_pending = false;
    if (err == 0 && got == 0 && io.is_socket)
        return COMM_ERR_LINK_DOWN; // the peer closed the stream, after all it sent was read
    // A read ended by an error or a cancel can still have moved bytes: they are data.
    const DWORD n = std::min(got, static_cast<DWORD>(cap));
    std::memcpy(buf, io.rbuf.data(), n);
    if (err != 0) {
        if (n == 0)
            return io_error(err);
        io.read_error = err; // reported by the next call
        SetEvent(io.rd.hEvent);
    } else {
        start_read(l.handle, io, static_cast<DWORD>(cap)); // only now: it reuses the buffer
    }
    return static_cast<int32_t>(n);
}

int32_t link_write(link_state &l, const uint8_t *buf, int32_t len) {
    win_io &io = *l.io;
    if (io.write_pending) {
        DWORD done = 0;
        if (!GetOverlappedResult(l.handle, &io.wr, &done, FALSE)) {
            const DWORD err = GetLastError();
            if (err == ERROR_IO_INCOMPLETE)
                return 0;
            io.write_pending = false;
            return io_error(err);
        }
        io.write_pending = false;
    }
    // The bytes are copied, so the caller's buffer is free once this returns; a write still in
    // flight makes the next call wait (link_wait_writable).
    io.wbuf.assign(buf, buf + len);
    if (WriteFile(l.handle, io.wbuf.data(), static_cast<DWORD>(len), nullptr, &io.wr)) {
        DWORD done = 0;
        if (!GetOverlappedResult(l.handle, &io.wr, &done, FALSE))
            return io_error(GetLastError());
        return static_cast<int32_t>(done);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING)
        return io_error(err);
    io.write_pending = true;
    return len;
}

int32_t link_wait_writable(link_state &l, os_signal closing, int32_t timeout_ms) {
    win_io &io = *l.io;
    if (!io.write_pending)
        return COMM_OK;
    HANDLE handles[2] = {io.wr.hEvent, closing};
    switch (WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(timeout_ms))) {
    case WAIT_OBJECT_0:
        return COMM_OK;
    case WAIT_OBJECT_0 + 1:
        return COMM_ERR_LINK_DOWN;
    case WAIT_TIMEOUT:
        return COMM_ERR_TIMEOUT;
    default:
        return COMM_ERR_IO;
    }
}

void link_close(link_state &l) {
    if (!l.handle)
        return;
    bool is_socket = false;
    if (win_io *io = l.io) {
        // The buffers and events must outlive every operation in flight.
        CancelIoEx(l.handle, nullptr);
        DWORD n;
        if (io->read_pending)
            GetOverlappedResult(l.handle, &io->rd, &n, TRUE);
        if (io->write_pending)
            GetOverlappedResult(l.handle, &io->wr, &n, TRUE);
        CloseHandle(io->rd.hEvent);
        CloseHandle(io->wr.hEvent);
        is_socket = io->is_socket;
        delete io;
    }
    close_handle(l.handle, is_socket);
    l.handle = nullptr;
    l.io = nullptr;
    l.event = nullptr;
}

} // namespace tarvel
