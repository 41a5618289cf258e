// SPDX-License-Identifier: MIT
// The names of log.json's members, in one place: every reader and writer of the folder's log,
// and the instrument's description that goes into it, spell them from here.
#ifndef VEXMO_LOG_JSON_H
#define VEXMO_LOG_JSON_H

namespace vexmo::log_member {

// Top level.
inline constexpr char instrument[] = "instrument"; // this download's instrument and computer
inline constexpr char downloaded[] = "downloaded"; // UTC time of the last download
inline constexpr char time[] = "time";             // the time options the folder was made with
inline constexpr char geotag[] = "geotag";         // the tracks the folder is geotagged with
inline constexpr char cleared[] = "cleared";       // the instrument's log was cleared after this
inline constexpr char downloads[] = "downloads";   // every download that fetched a kept record
inline constexpr char complete[] = "complete";     // every record the entries name was taken
inline constexpr char entries[] = "entries";       // slots of the entry table
inline constexpr char records[] = "records";       // taken records; also the count in cleared
inline constexpr char missing[] = "missing";       // records not taken
inline constexpr char damaged[] = "damaged";       // records whose file disagrees

// An item of records, missing or damaged.
inline constexpr char download[] = "download"; // index into downloads
inline constexpr char entry[] = "entry";
inline constexpr char file[] = "file";
inline constexpr char note[] = "note";
inline constexpr char problem[] = "problem";
inline constexpr char sha256[] = "sha256";
inline constexpr char size[] = "size";
inline constexpr char type[] = "type";
inline constexpr char value[] = "value";

// instrument, and each item of downloads.
inline constexpr char serial[] = "serial";
inline constexpr char firmware[] = "firmware";
inline constexpr char model_revision[] = "model_revision";
inline constexpr char link[] = "link";
inline constexpr char clock[] = "clock";
inline constexpr char clock_offset_s[] = "clock_offset_s";
inline constexpr char computer_utc_offset_s[] = "computer_utc_offset_s";
inline constexpr char computer_time_zone[] = "computer_time_zone";

// time.
inline constexpr char clock_correction[] = "clock_correction";
inline constexpr char utc_offset[] = "utc_offset";
inline constexpr char tz[] = "tz";

// geotag, and each of its tracks (which carry file and sha256 too).
inline constexpr char tracks[] = "tracks";
inline constexpr char original[] = "original";
inline constexpr char max_gap_s[] = "max_gap_s";

} // namespace vexmo::log_member

#endif
