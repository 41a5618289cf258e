// SPDX-License-Identifier: MIT
// export's work: a downloaded folder's readings, series and log.json rebuilt from its records,
// each checked against its checksums, under the folder's lock. Messages go to the thread's sink.
#ifndef VEXMO_FOLDER_EXPORT_H
#define VEXMO_FOLDER_EXPORT_H

#include <filesystem>

#include "folder_geo.h"

namespace vexmo {

enum class export_format { all, csv, json };

// time: options given now, which replace the stored ones and are kept. announce: with the
// notes export prints (the time note and "exported N of M records"). The exit code.
int export_folder(const std::filesystem::path &dir, export_format format, const time_choice &time,
                  bool announce);

} // namespace vexmo

#endif
