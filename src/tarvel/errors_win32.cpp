// SPDX-License-Identifier: MIT
// GetLastError() and WSAGetLastError() to the transport's error codes (the two ranges do not
// overlap), and the texts that name Windows' own remedies.
#include <winsock2.h>
#include <windows.h>

#include "errors.h"
#include "tarvel.h"

namespace tarvel {

int32_t open_error(unsigned long err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAEADDRNOTAVAIL:
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSATRY_AGAIN:
        return COMM_ERR_NO_DEVICE;
    case WSAECONNREFUSED:
    case ERROR_CONNECTION_REFUSED:
        return COMM_ERR_REFUSED;
    case ERROR_ACCESS_DENIED: // on a COM port: held by another program (serial_win32.cpp)
    case WSAEACCES:
        return COMM_ERR_PERMISSION;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_LOCK_VIOLATION:
        return COMM_ERR_BUSY;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case WSAETIMEDOUT:
        return COMM_ERR_TIMEOUT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
    case WSAENOBUFS:
    case WSAEMFILE:
        return COMM_ERR_NO_MEMORY;
    case WSAEAFNOSUPPORT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSASYSNOTREADY:
    case WSAVERNOTSUPPORTED:
        return COMM_ERR_UNSUPPORTED;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return COMM_ERR_CONN_STR;
    default:
        return COMM_ERR_IO;
    }
}

// Separates a lost link from a failed transfer on a link that may still work. Codes such as
// ERROR_DEVICE_NOT_CONNECTED also occur in open_error, where they mean that nothing was found to
// open.
int32_t io_error(unsigned long err) {
    switch (err) {
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_COMMAND: // a USB serial adapter pulled out under an open port
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    // Windows gives this for an overlapped transfer that was cancelled before it completed.
    case ERROR_OPERATION_ABORTED:
    case ERROR_NETNAME_DELETED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAENETRESET:
    case WSAENETDOWN:
    // A peer that stopped answering counts as a lost link here, though open_error maps the same
    // code to COMM_ERR_TIMEOUT.
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENOTSOCK:
        return COMM_ERR_LINK_DOWN;
    default:
        return COMM_ERR_IO;
    }
}

const char *platform_error_text(int32_t code) {
    switch (code) {
    case COMM_ERR_PERMISSION:
        return "access denied: this user may not open the port or reach the host; ask the "
               "machine's administrator";
    case COMM_ERR_NOT_A_PORT:
        return "not a serial port: the name is a file, a directory or another kind of device; "
               "name the instrument's COM port, e.g. COM3 (see the Device Manager)";
    case COMM_ERR_UNSUPPORTED:
        return "link kind not available in this build or on this machine (Bluetooth links are "
               "not available on Windows yet: pair the instrument and use its COM port)";
    // nullptr makes comm_strerror use the common text.
    default:
        return nullptr;
    }
}

} // namespace tarvel
