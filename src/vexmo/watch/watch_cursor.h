// SPDX-License-Identifier: MIT
// Moving the cursor of the terminal on stderr, so that watch redraws its progress lines in place.
#ifndef VEXMO_WATCH_CURSOR_H
#define VEXMO_WATCH_CURSOR_H

namespace vexmo {

// Moves the cursor to the start of the line lines above the one it is on (0: this line's start).
void cursor_up(int lines);

} // namespace vexmo

#endif
