// SPDX-License-Identifier: MIT
// The link a double-click run downloads over: VEXMO_CONN as every command takes it, else the
// link the last successful double-click download used (a serial adapter, a paired Bluetooth COM
// port), else the first USB instrument.
#ifndef VEXMO_DOUBLE_CLICK_LINK_H
#define VEXMO_DOUBLE_CLICK_LINK_H

#include <filesystem>
#include <string>

namespace vexmo {

enum class link_source { env, remembered, usb };

struct link_choice {
    link_source source = link_source::usb;
    std::string conn; // the connection string; empty for USB
    // env: why VEXMO_CONN makes no link (the run must stop). usb: why the remembered link was
    // not taken, empty when there was none.
    std::string problem;
};

// The remembered link's file in the downloads folder (Documents\vexmo).
std::filesystem::path remembered_link_file(const std::filesystem::path &downloads_root);

// env: VEXMO_CONN's value or null. The remembered file is untrusted: one line, at most a
// connection string's length, checked by the same parser as -c; anything else is passed over
// for USB with the reason in problem.
link_choice choose_link(const char *env, const std::filesystem::path &remembered);

// After a download over choice that reached the instrument: a link other than USB is written
// to remembered (replacing it), a USB download forgets it, so that USB stays the default. False
// with the cause in problem.
bool remember_link(const link_choice &choice, const std::filesystem::path &remembered,
                   std::string &problem);

} // namespace vexmo

#endif
