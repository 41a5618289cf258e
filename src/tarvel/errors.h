// SPDX-License-Identifier: MIT
// Mapping of operating-system errors to the transport's error codes.
#ifndef TARVEL_ERRORS_H
#define TARVEL_ERRORS_H

#include <cstdint>

namespace tarvel {

#ifdef _WIN32
// GetLastError() or WSAGetLastError() of a failed open or connect -> COMM_ERR_*.
int32_t open_error(unsigned long err);

// GetLastError() or WSAGetLastError() of a failed read or write on an open link ->
// COMM_ERR_LINK_DOWN or COMM_ERR_IO.
int32_t io_error(unsigned long err);
#else
// errno of a failed open or connect -> COMM_ERR_*.
int32_t open_error(int err);

// errno of a failed read or write on an open link -> COMM_ERR_LINK_DOWN or COMM_ERR_IO.
int32_t io_error(int err);
#endif

// The text of a code whose remedy differs between platforms; nullptr for the others.
const char *platform_error_text(int32_t code);

} // namespace tarvel

#endif
