// SPDX-License-Identifier: MIT
// Serial links on Windows (COM<n>, TTY:<port name>, and the COM port behind a USB instrument):
// opening and configuring the port; its I/O is link_io_win32.cpp's.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"
#include "utf16.h"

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

int32_t serial_open(const conn_params &p, link_state &l) {
    return serial_open_path(serial_device_path(p), p.serial, l);
}

} // namespace

std::string serial_device_path(const conn_params &p) {
    return p.com_port != 0 ? "COM" + std::to_string(p.com_port) : p.path;
}

int32_t serial_open_path(const std::string &path, const serial_settings &s, link_state &l) {
    if (!valid_serial_settings(s))
        return COMM_ERR_CONN_STR;
    const std::string name = device_name(path);
    HANDLE h =
        CreateFileW(utf16::from_utf8(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return port_open_error(GetLastError());
    const int32_t rc = GetFileType(h) == FILE_TYPE_CHAR ? configure(h, s) : COMM_ERR_NOT_A_PORT;
    if (rc != COMM_OK) {
        CloseHandle(h);
        return rc;
    }
    const int32_t adopted = link_adopt(h, false, l);
    if (adopted == COMM_OK)
        l.device = path;
    return adopted;
}

const link_ops serial_link_ops = {"serial",   serial_open, link_read,
                                  link_write, link_close,  link_wait_writable};

} // namespace tarvel
