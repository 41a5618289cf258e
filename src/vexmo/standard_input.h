// SPDX-License-Identifier: MIT
// Bytes from standard input as they were sent: Windows would otherwise read it as text and turn
// "\r\n" into "\n" (standard_input_win32.cpp).
#ifndef VEXMO_STANDARD_INPUT_H
#define VEXMO_STANDARD_INPUT_H

#include <cstddef>
#include <string>

namespace vexmo {

// Up to limit bytes into *data (one more when more were sent, so that a caller sees too many);
// false with the system's reason in *problem when reading failed.
bool read_standard_input(std::size_t limit, std::string *data, std::string *problem);

// Puts standard input into binary mode where a platform has a text mode.
void binary_standard_input();

} // namespace vexmo

#endif
