// SPDX-License-Identifier: MIT
// A log kept in a folder: "manifest.txt" (entry table and identity) plus the instrument's files,
// e.g. "meas/meas0007.dat". Hand-editable, so end-to-end fixtures can be checked by eye.
#ifndef VEXSIM_LOG_FOLDER_H
#define VEXSIM_LOG_FOLDER_H

#include <string>

#include "sim_log.h"

namespace vexsim {

inline constexpr const char *manifest_name = "manifest.txt";

// Both return "" on success, else what went wrong.
std::string save_log_folder(const sim_log &log, const std::string &dir);
std::string load_log_folder(const std::string &dir, sim_log &out);

// Manifest text alone, for tests that build folders by hand.
std::string manifest_text(const sim_log &log);
std::string parse_manifest(const std::string &text, sim_log &out);

} // namespace vexsim

#endif
