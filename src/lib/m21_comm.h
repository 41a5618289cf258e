// SPDX-License-Identifier: MIT
// Measuring device command set: fixed bindings of the measuring instrument's commands onto
// MXX_send_cmd, and the identification pair that recognises a measuring instrument.
#ifndef M21_COMM_H
#define M21_COMM_H

#include "vexmoint.h"

#endif
