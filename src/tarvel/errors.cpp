// SPDX-License-Identifier: MIT
// The texts of the error codes; those that name a platform's own remedies come from
// platform_error_text().
#include "errors.h"

#include "tarvel.h"

extern "C" TARVEL_API const char *comm_strerror(int32_t code) {
    if (const char *text = tarvel::platform_error_text(code))
        return text;
    switch (code) {
    case COMM_OK:
        return "no error";
    case COMM_ERR_HANDLE:
        return "unknown connection handle: the connection was closed or never opened; "
               "connect again";
    case COMM_ERR_LINK_DOWN:
        return "the link is down or closed: check the cable and the instrument's power, then "
               "disconnect and connect again";
    case COMM_ERR_TIMEOUT:
        return "timed out: the instrument or host did not respond in time; check that it is "
               "switched on and reachable, then retry";
    case COMM_ERR_IO:
        return "input/output error on the link: check the cable and the port, then retry";
    case COMM_ERR_CONN_STR:
        return "malformed connection string or argument: check its syntax, e.g. "
               "COM1:115200,8,1,0,0 or TCP:127.0.0.1:5025,1000";
    case COMM_ERR_BUSY:
        return "device busy: another program holds the port; close that program and retry";
    case COMM_ERR_NO_DEVICE:
        return "no such device, host or port: check that the instrument is attached and "
               "switched on and that the connection string names it";
    case COMM_ERR_REFUSED:
        return "connection refused: the host is there but nothing listens on that port; check "
               "the port number and that the instrument's server is running";
    case COMM_ERR_NOT_INIT:
        return "transport not started: the program did not start the library before using it";
    case COMM_ERR_NO_MEMORY:
        return "out of memory or descriptors: close other connections or programs and retry";
    case COMM_ERR_TOO_LONG:
        return "connection string too long: it must fit in 127 characters; use a shorter path "
               "or host name";
    default:
        return "unknown error code";
    }
}
