// SPDX-License-Identifier: MIT
// Serial links on Windows (COM<n>, TTY:<port name>, and the COM port behind a USB instrument):
// one overlapped read always in flight, whose event wakes the I/O thread.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "errors.h"
#include "io_win32.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// A read waits for its first byte as long as it takes (it is overlapped: the I/O thread waits
// on its event beside the wake event and the tick deadline), then ends once the line has been
// quiet this long. Wine ignores the "any byte at once" setting (MAXDWORD interval and
// multiplier), which this avoids.
constexpr DWORD read_gap_ms = 1;

bool is_com_name(const std::string &name) {
    if (name.size() < 4 || _strnicmp(name.c_str(), "COM", 3) != 0)
        return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// COM1 to COM9 also open without the prefix, COM10 and up only with it.
std::string device_name(const std::string &path) {
    return is_com_name(path) ? "\\\\.\\" + path : path;
}

int32_t port_open_error(DWORD err) {
    // A COM port held by another program answers "access denied", not a sharing violation.
    return err == ERROR_ACCESS_DENIED ? COMM_ERR_BUSY : open_error(err);
}

int32_t configure(HANDLE h, const serial_settings &s) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return COMM_ERR_NOT_A_PORT; // a character device that is no serial port (NUL, CON)
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.ByteSize = static_cast<BYTE>(s.data_bits);
    dcb.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.Parity = s.parity == 1 ? ODDPARITY : s.parity == 2 ? EVENPARITY : NOPARITY;
    dcb.fParity = s.parity != 0;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = s.flow == 1;
    dcb.fRtsControl = s.flow == 1 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fErrorChar = dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE; // a framing error must not stall every later read
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (!SetCommState(h, &dcb)) {
        // Some drivers (and emulated ports) refuse the modem lines: go on without DTR.
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        if (!SetCommState(h, &dcb))
            return GetLastError() == ERROR_INVALID_PARAMETER ? COMM_ERR_CONN_STR
                                                              : open_error(GetLastError());
    } else {
        EscapeCommFunction(h, SETDTR); // best effort, as above
    }
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = read_gap_ms; // total time-outs 0: no limit before the first byte
    if (!SetCommTimeouts(h, &t))
        return open_error(GetLastError());
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return COMM_OK;
}

// Starts the next read; a failure is kept for com_read and the I/O thread is woken to take it.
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

int32_t serial_open(const conn_params &p, link_state &l) {
    const std::string path = p.com_port != 0 ? "COM" + std::to_string(p.com_port) : p.path;
    return serial_open_path(path, p.serial, l);
}

} // namespace

int32_t serial_open_path(const std::string &path, const serial_settings &s, link_state &l) {
    if (!valid_serial_settings(s))
        return COMM_ERR_CONN_STR;
    const std::string name = device_name(path);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return port_open_error(GetLastError());
    win_io *io = nullptr;
    int32_t rc = GetFileType(h) == FILE_TYPE_CHAR ? configure(h, s) : COMM_ERR_NOT_A_PORT;
    if (rc == COMM_OK) {
        io = new (std::nothrow) win_io;
        if (!io)
            rc = COMM_ERR_NO_MEMORY;
    }
    if (rc == COMM_OK) {
        io->rd.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        io->wr.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!io->rd.hEvent || !io->wr.hEvent)
            rc = COMM_ERR_NO_MEMORY;
    }
    if (rc != COMM_OK) {
        if (io && io->rd.hEvent)
            CloseHandle(io->rd.hEvent);
        if (io && io->wr.hEvent)
            CloseHandle(io->wr.hEvent);
        delete io;
        CloseHandle(h);
        return rc;
    }
    l.handle = h;
    l.io = io;
    l.event = io->rd.hEvent;
    SetEvent(l.event); // the I/O thread's first read starts the first overlapped read
    return COMM_OK;
}

int32_t com_read(link_state &l, uint8_t *buf, int32_t cap) {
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

int32_t com_write(link_state &l, const uint8_t *buf, int32_t len) {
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
    // flight makes the next call wait (com_wait_writable).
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

int32_t com_wait_writable(link_state &l, void *closing, int32_t timeout_ms) {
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

void com_close(link_state &l) {
    if (!l.handle)
        return;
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
        delete io;
    }
    CloseHandle(l.handle);
    l.handle = nullptr;
    l.io = nullptr;
    l.event = nullptr;
}

const link_ops serial_link_ops = {"serial", serial_open, com_read, com_write, com_close,
                                  com_wait_writable};

} // namespace tarvel
