// SPDX-License-Identifier: MIT
// A download folder's time and place: how its instrument times become UTC (the clock offset and
// the computer's zone measured by the download that fetched each record, the time options chosen
// since) and, once geotagged, the GPS tracks its readings are placed on. It gives every row its
// UTC time and position.
#ifndef VEXMO_FOLDER_GEO_H
#define VEXMO_FOLDER_GEO_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder_downloads.h"
#include "gpx.h"
#include "meas_record.h"
#include "nlohmann/json.hpp"
#include "record_csv.h"
#include "track.h"
#include "utc_time.h"

namespace vexmo {

// The time options of one command line. given: any of them was typed; only then do they
// replace the folder's stored ones.
struct time_choice {
    std::optional<int32_t> utc_offset_s;
    std::string tz;
    bool clock_correction = true;
    bool given = false;
};

// The options as typed (nullopt when absent) checked into out: false with the reason in problem,
// naming the option, for an offset that is no ±HH:MM from -12:00 to +14:00, an empty zone name
// or a zone that cannot be used here.
bool make_time_choice(const std::optional<std::string> &utc_offset,
                      const std::optional<std::string> &tz, bool no_clock_correction,
                      time_choice &out, std::string &problem);

// log.json's "time" member for a choice, and the choice a parsed log.json stores (the default
// one when it has none).
nlohmann::json time_member(const time_choice &choice);
time_choice stored_time_choice(const nlohmann::json &log);

// A copy of a GPS track kept in the folder, as log.json's "geotag" member lists it.
struct track_copy {
    std::string file; // tracks/track-1.gpx
    std::string sha256;
    std::string original; // the file name it was copied from
};
inline constexpr double default_max_gap_s = 60;
// --max-gap's bound: a day, past which two track points say nothing of the way between them.
inline constexpr double max_max_gap_s = 86400;
// --max-gap's text: a decimal number of seconds from 0 to max_max_gap_s into seconds; false
// for anything else, "nan" and "inf" among them.
bool parse_max_gap(std::string_view text, double &seconds);
struct geotag_setting {
    std::vector<track_copy> tracks;
    double max_gap_s = default_max_gap_s;
};
nlohmann::json geotag_member(const geotag_setting &setting);

// The geodata files' columns of a reading's fix quality, after the CSV's own: eph, epv (metres),
// fix_mode (2 or 3) and satellites; and their fields, appended to fields (empty where unknown).
std::span<const vexrec::csv_column> quality_columns();
void append_quality_fields(const std::optional<vexgeo::point_quality> &q,
                           std::vector<std::string> &fields);

class folder_geo {
public:
    // Nothing known: no UTC times, not geotagged.
    folder_geo() = default;

    // From a parsed log.json (its "time" and "geotag" members), the downloads that timed its
    // records (read_downloads of the whole log.json when not given) and the track copies in dir,
    // each read as an untrusted folder file and checked against its recorded SHA-256. given:
    // options typed now, which replace the stored ones. What cannot be used (a changed or
    // unreadable track copy, a stored zone this computer lacks, a download log.json cannot
    // tell) is added to problems, one line each as export says them; it then gives no positions
    // or no UTC times rather than wrong ones.
    static folder_geo load(const std::filesystem::path &dir, const nlohmann::json &log,
                           const time_choice *given, std::vector<std::string> &problems);
    static folder_geo load(const std::filesystem::path &dir, const nlohmann::json &log,
                           folder_downloads downloads, const time_choice *given,
                           std::vector<std::string> &problems);

    // The same with tracks in hand (geotag, before any copy is written): false with the
    // converter's problem when the time options cannot be used.
    static bool make(const nlohmann::json &log, const time_choice &choice,
                     folder_downloads downloads, geotag_setting setting,
                     vexgeo::track_points points, folder_geo &out, std::string &problem,
                     std::vector<vexgeo::point_quality> quality = {});

    bool geotagged() const { return geotagged_; }
    // Of the run log.json's "instrument" describes, the latest.
    bool has_utc() const { return latest().valid(); }
    const time_choice &choice() const { return choice_; }
    const geotag_setting &setting() const { return setting_; }
    // "Europe/Berlin (recorded at download)", or why there is no UTC; and any note on a
    // recorded zone not used.
    std::string describe_time() const;
    std::string time_note() const;

    const folder_downloads &downloads() const { return downloads_; }
    // The merged track the positions come from; null when they come from none.
    const vexgeo::track *track() const { return track_ ? &*track_ : nullptr; }
    // The run that fetched a record file, as downloads().run_of.
    std::optional<size_t> run_of(const std::string &file) const { return downloads_.run_of(file); }

    // The reading's time in UTC, seconds since 1970, by the clock offset and zone of run, the
    // download that fetched it; none for an invalid date, without an offset source or a run.
    std::optional<int64_t> utc_of(std::optional<size_t> run, const vexrec::meas_fields &f) const;
    // Where the reading was taken (kind no_time without a UTC time). Only for a geotagged
    // folder whose tracks are usable; else nullopt.
    std::optional<vexgeo::position> position_of(std::optional<size_t> run,
                                                const vexrec::meas_fields &f) const;
    // Whether some track point states its fix quality: only then do the geodata files carry
    // the quality columns, so a folder without it keeps its files as they were.
    bool has_quality() const { return !quality_.empty(); }
    // The quality stated by the track point in force at the reading's time (the last at or
    // before it), for a reading that has a place; none when that point states none.
    std::optional<vexgeo::point_quality> quality_of(std::optional<size_t> run,
                                                    const vexrec::meas_fields &f) const;
    // The row's extra fields: UTC time and, when geotagged, the position; where (when not
    // null) receives position_of(run, f).
    vexrec::row_extra extra(std::optional<size_t> run, const vexrec::meas_fields &f,
                            std::optional<vexgeo::position> *where = nullptr) const;

private:
    bool set_time(const time_choice &choice, std::string &problem);
    void set_track(vexgeo::track_points points, std::vector<vexgeo::point_quality> quality);
    const vexgeo::utc_converter &latest() const;

    time_choice choice_;
    folder_downloads downloads_;
    // One for each run some record may be timed by; none for a run that cannot be used.
    std::map<size_t, vexgeo::utc_converter> converters_;
    bool geotagged_ = false;
    geotag_setting setting_;
    std::optional<vexgeo::track> track_;         // none: not geotagged, or its copies are unusable
    std::vector<vexgeo::point_quality> quality_; // in time order, as the track's points
};

} // namespace vexmo

#endif
