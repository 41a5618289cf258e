// SPDX-License-Identifier: MIT
// Generic device command set: fixed bindings of the instrument's generic commands onto
// MXX_send_cmd, and the identification pair for a generic instrument.
#ifndef M17_COMM_H
#define M17_COMM_H

#include "vexmoint.h"

#endif
