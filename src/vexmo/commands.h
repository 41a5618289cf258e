// SPDX-License-Identifier: MIT
// One function per vexmo command; each returns the process's exit code (exit_codes.h).
#ifndef VEXMO_COMMANDS_H
#define VEXMO_COMMANDS_H

#include <optional>
#include <string>
#include <vector>

#include "folder_geo.h"

namespace vexmo {

// as_json: one JSON document on stdout (schemas vexmo.list/1, vexmo.info/1, vexmo.clock/1).
int cmd_list(bool bluetooth, bool as_json);
int cmd_info(bool as_json);
int cmd_clock(const std::string &set, bool as_json); // set empty: show only

// The time options as typed (nullopt when absent), for the library, which keeps them in
// log.json.
struct typed_time {
    std::optional<std::string> utc_offset, tz;
    bool no_clock_correction = false;
};

struct download_args {
    std::string dir; // empty: named after the serial number
    bool force = false;
    int wait_s = 0;
    time_choice time; // typed, checked
    typed_time typed;
    std::string *folder_out = nullptr; // when set: receives the folder written into
};
int cmd_download(const download_args &args);

struct watch_args {
    std::string root;               // empty: the working directory
    std::vector<std::string> conns; // -c links, tried again every few seconds
};
// Downloads every instrument that appears into root/<serial> until a stop signal; exit 0 when
// the last download of every instrument was complete, else 6.
int cmd_watch(const watch_args &args);

struct live_args {
    std::string dir; // empty: named after the serial number
    int wait_s = 0;
    int poll_ms = 500;
    std::string bind = "127.0.0.1";
    int tcp_port = -1;            // -1: no TCP clients
    std::vector<std::string> udp; // HOST:PORT each
    std::string position;         // a position source, or empty
    double max_gap_s = 5;
};
// Downloads the log, then saves each new reading as it is stored and sends it as a line to the
// clients until a stop signal; exit 0 after a stop with the folder whole.
int cmd_live(const live_args &args);

// format: csv, json or all. time: options given now, which replace the stored ones.
int cmd_export(const std::string &dir, const std::string &format, const typed_time &time);

struct geotag_args {
    std::string dir;
    std::vector<std::string> tracks; // GPX files
    double max_gap_s = default_max_gap_s;
    time_choice time; // typed, checked
    typed_time typed;
};
// Copies the tracks into dir/tracks, places every reading on them and rebuilds the files as
// export does, with readings.geojson, series.geojson and readings.kml.
int cmd_geotag(const geotag_args &args);
int cmd_print(const std::string &path);
int cmd_clear(const std::string &dir, bool yes);
int cmd_report(const std::string &dir, const std::string &out_file);
int cmd_report(const std::vector<std::string> &dirs, const std::string &out_file);

} // namespace vexmo

#endif
