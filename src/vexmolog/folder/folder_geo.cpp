// SPDX-License-Identifier: MIT
#include "folder_geo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "log_json.h"
#include "track_file.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

using json = nlohmann::json;

// Turns instrument times into UTC and UTC into track positions, and moves the settings for both in
// and out of log.json. folder_geo::load and folder_geo::make store the downloads first, then call
// set_time, which builds a converter for each usable run, and last set_track; the queries depend
// on that order. A row's time goes through its own run's converter in utc_of, position_of and
// quality_of look the result up in the merged track, and extra gathers the texts. When load meets
// unusable data it adds a problem and leaves the converters or the track empty, so rows go without
// those values.
const json *member(const json &doc, const char *name) {
    if (!doc.is_object())
        return nullptr;
    auto it = doc.find(name);
    return it == doc.end() ? nullptr : &*it;
}

// Shortest text that reads back to the same double.
std::string double_text(double v) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec; // 32 characters hold any double's shortest form
    return std::string(text, end);
}

// A track copy's name as geotag writes it; anything else in log.json would point outside
// tracks/.
bool is_track_copy_name(const std::string &file) {
    const std::string head = "tracks/track-", tail = ".gpx";
    // The strict size test asks for at least one digit and keeps head and tail from overlapping,
    // so the subtraction below cannot wrap. Head and tail take 17 characters: tracks/track-1.gpx,
    // with 18, is the shortest name that passes.
    if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = file.substr(head.size(), file.size() - head.size() - tail.size());
    return digits.size() <= 6 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fills out from the geotag member. The file name and sum of each track are required, while a
// missing original becomes an empty string and a max_gap_s that is absent or no number keeps the
// default. On false, out may already hold the tracks read so far.
bool read_setting(const json &geotag, geotag_setting &out, std::string &problem) {
    out = {};
    const json *tracks = member(geotag, log_member::tracks);
    if (!tracks || !tracks->is_array() || tracks->empty()) {
        problem = "it lists no tracks";
        return false;
    }
    for (const json &t : *tracks) {
        const json *file = member(t, log_member::file), *sha = member(t, log_member::sha256),
                   *original = member(t, log_member::original);
        if (!file || !file->is_string() || !sha || !sha->is_string() ||
            !is_track_copy_name(file->get<std::string>())) {
            problem = "a track is not listed as geotag lists it";
            return false;
        }
        out.tracks.push_back(
            {file->get<std::string>(), sha->get<std::string>(),
             original && original->is_string() ? original->get<std::string>() : std::string()});
    }
    if (const json *gap = member(geotag, log_member::max_gap_s); gap && gap->is_number()) {
        out.max_gap_s = gap->get<double>();
        // Written as !(x >= 0) rather than x < 0 so that NaN fails too, since every comparison
        // with NaN is false.
        if (!(out.max_gap_s >= 0) || !std::isfinite(out.max_gap_s)) {
            problem = "max_gap_s is not a number of seconds";
            return false;
        }
    }
    return true;
}

// Every copy read as an untrusted folder file a piece at a time, parsed and checked against its
// recorded SHA-256; false with the first problem, naming the file. A copy that differs from its
// sum is damaged, whatever its parse said.
bool read_copies(const std::filesystem::path &dir, const geotag_setting &setting,
                 vexgeo::track_points &points, std::vector<vexgeo::point_quality> &quality,
                 std::string &problem) {
    points = {};
    quality.clear();
    for (const auto &t : setting.tracks) {
        track_file file;
        std::string why, parse_problem, sha256;
        if (file.open(dir / utf8_path(t.file), why) != file_read::ok) {
            problem = t.file + ": " + why;
            return false;
        }
        // Into the points held, so that all the files make one track.
        const bool parsed = vexgeo::read_gpx(file, points, parse_problem, &quality);
        // Runs even when the parse failed, because the sum is needed before choosing the message:
        // a read error comes first, then damage, then the parse problem.
        if (!file.finish(sha256, why)) {
            problem = t.file + ": " + why;
            return false;
        }
        if (sha256 != t.sha256) {
            problem = t.file + ": damaged: its SHA-256 differs from the one recorded at geotag";
            return false;
        }
        if (!parsed) {
            problem = t.file + ": " + parse_problem;
            return false;
        }
    }
    return true;
}

} // namespace

bool make_time_choice(const std::optional<std::string> &utc_offset,
                      const std::optional<std::string> &tz, bool no_clock_correction,
                      time_choice &out, std::string &problem) {
    // Built in a local and copied to out only at the end, so a refused option leaves the caller's
    // choice as it was.
    time_choice c;
    // Any one option sets this, --no-clock-correction alone included. The options then replace the
    // stored choice as a whole, not one by one.
    c.given = utc_offset || tz || no_clock_correction;
    c.clock_correction = !no_clock_correction;
    if (utc_offset) {
        int32_t seconds = 0;
        if (!vexgeo::parse_utc_offset(*utc_offset, seconds, problem)) {
            problem = "--utc-offset: " + problem;
            return false;
        }
        c.utc_offset_s = seconds;
    }
    if (tz) {
        // An empty name would quietly mean the zone recorded at download.
        if (tz->empty()) {
            problem = "--tz: an empty zone name; give one (e.g. Europe/Berlin) or leave --tz out";
            return false;
        }
        // The zone alone, so that one this computer cannot use is refused before any work.
        vexgeo::time_rule rule;
        rule.zone = *tz;
        rule.zone_given = true;
        vexgeo::utc_converter check;
        if (!vexgeo::utc_converter::make(rule, check, problem))
            return false; // the problem names --tz and the zone
        c.tz = *tz;
    }
    out = c;
    return true;
}

bool parse_max_gap(std::string_view text, double &seconds) {
    double v = 0;
    const char *end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, v);
    // from_chars reads "nan" and "inf" too: only a finite count of seconds in range will do.
    if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(v) || v < 0 ||
        v > max_max_gap_s)
        return false;
    seconds = v;
    return true;
}

json time_member(const time_choice &choice) {
    // clock_correction is written even at its default, so the member is never empty. given is not
    // stored: stored_time_choice takes the member's presence for it.
    json t = {{log_member::clock_correction, choice.clock_correction}};
    if (choice.utc_offset_s)
        t[log_member::utc_offset] = vexgeo::utc_offset_text(*choice.utc_offset_s);
    if (!choice.tz.empty())
        t[log_member::tz] = choice.tz;
    return t;
}

// Reads leniently: an entry of the wrong type, or an offset that does not parse, is passed over
// and its default stands. Nothing is reported from here.
time_choice stored_time_choice(const json &log) {
    time_choice c;
    const json *t = member(log, log_member::time);
    if (!t || !t->is_object())
        return c;
    c.given = true;
    if (const json *cc = member(*t, log_member::clock_correction); cc && cc->is_boolean())
        c.clock_correction = cc->get<bool>();
    if (const json *off = member(*t, log_member::utc_offset); off && off->is_string()) {
        int32_t seconds = 0;
        std::string ignored;
        if (vexgeo::parse_utc_offset(off->get<std::string>(), seconds, ignored))
            c.utc_offset_s = seconds;
    }
    if (const json *tz = member(*t, log_member::tz); tz && tz->is_string())
        c.tz = tz->get<std::string>();
    return c;
}

json geotag_member(const geotag_setting &setting) {
    json tracks = json::array();
    for (const auto &t : setting.tracks)
        tracks.push_back({{log_member::file, t.file},
                          {log_member::sha256, t.sha256},
                          {log_member::original, t.original}});
    return {{log_member::tracks, std::move(tracks)}, {log_member::max_gap_s, setting.max_gap_s}};
}

// Needs downloads_ in place. It works all or nothing: if one run's rule is refused, the converters
// already made are dropped too, so no run gets UTC times while another goes without. choice_ keeps
// the new choice even then.
bool folder_geo::set_time(const time_choice &choice, std::string &problem) {
    choice_ = choice;
    converters_.clear();
    std::set<size_t> runs;
    for (const auto &[file, run] : downloads_.of_file)
        if (run)
            runs.insert(*run);
    // Runs from listed on get a converter although of_file may not name them. With listed 2 and
    // four runs, 2 and 3 are added, and the set absorbs those already there.
    for (size_t i = downloads_.listed; i < downloads_.runs.size(); ++i)
        runs.insert(i);
    for (size_t i : runs) {
        // With no converter stored for such a run, utc_of finds none and its readings get no UTC
        // time.
        if (downloads_.unusable.count(i))
            continue;
        const json &run = downloads_.runs[i];
        vexgeo::time_rule rule;
        rule.utc_offset_s = choice.utc_offset_s;
        rule.clock_correction = choice.clock_correction;
        // A chosen zone wins over the one the run recorded. zone_given is set only for the chosen
        // one, so the converter can tell the two apart.
        if (!choice.tz.empty()) {
            rule.zone = choice.tz;
            rule.zone_given = true;
        } else if (const json *zone = member(run, log_member::computer_time_zone);
                   zone && zone->is_string()) {
            rule.zone = zone->get<std::string>();
        }
        // Only JSON integers are taken: an offset written as 3600.0 is ignored as if it were
        // absent.
        if (const json *off = member(run, log_member::computer_utc_offset_s);
            off && off->is_number_integer())
            rule.recorded_offset_s = off->get<int32_t>();
        if (const json *clock = member(run, log_member::clock_offset_s);
            clock && clock->is_number_integer())
            rule.clock_offset_s = clock->get<int64_t>();
        // converters_[i] inserts an empty converter before make fills it, one more reason to clear
        // the map when make fails.
        if (!vexgeo::utc_converter::make(rule, converters_[i], problem)) {
            converters_.clear();
            return false;
        }
    }
    return true;
}

const vexgeo::utc_converter &folder_geo::latest() const {
    // Static, so that a reference can be returned when the latest run has no converter; callers
    // test valid(). The reference otherwise points into converters_ and does not outlive the next
    // set_time.
    static const vexgeo::utc_converter none;
    // With no runs the key is 0, because size() - 1 would wrap around.
    auto it = converters_.find(downloads_.runs.empty() ? 0 : downloads_.runs.size() - 1);
    return it == converters_.end() ? none : it->second;
}

folder_geo folder_geo::load(const std::filesystem::path &dir, const json &log,
                            const time_choice *given, std::vector<std::string> &problems) {
    // Not log.is_object() ? log : json::object(), which copies the whole document.
    return load(dir, log, log.is_object() ? read_downloads(log) : read_downloads(json::object()),
                given, problems);
}

folder_geo folder_geo::load(const std::filesystem::path &dir, const json &log,
                            folder_downloads downloads, const time_choice *given,
                            std::vector<std::string> &problems) {
    folder_geo g;
    g.downloads_ = std::move(downloads);
    problems.insert(problems.end(), g.downloads_.problems.begin(), g.downloads_.problems.end());
    std::string problem;
    // A failure here does not end the load. The track may still be set, and position_of then
    // answers no_time for each reading.
    if (!g.set_time(given ? *given : stored_time_choice(log), problem))
        problems.push_back(
            std::string(given ? "the time options given" : "the time options stored in log.json") +
            " cannot be used (" + problem + "); no UTC times are given");
    const json *geotag = member(log, log_member::geotag);
    if (!geotag)
        return g;
    // Set before the setting and copies are read, so a folder whose tracks turn out unusable still
    // counts as geotagged, with track() null.
    g.geotagged_ = true;
    if (!read_setting(*geotag, g.setting_, problem)) {
        problems.push_back("log.json's geotag member cannot be used (" + problem +
                           "); no positions are given");
        return g;
    }
    // Kept local until every copy has passed, so a bad second file does not leave the first one's
    // points in use.
    vexgeo::track_points points;
    std::vector<vexgeo::point_quality> quality;
    if (!read_copies(dir, g.setting_, points, quality, problem)) {
        problems.push_back(problem + "; no positions are given");
        return g;
    }
    g.set_track(std::move(points), std::move(quality));
    return g;
}

bool folder_geo::make(const json &, const time_choice &choice, folder_downloads downloads,
                      geotag_setting setting, vexgeo::track_points points, folder_geo &out,
                      std::string &problem, std::vector<vexgeo::point_quality> quality) {
    // Assembled apart and moved into out last, so out is untouched when the time options are
    // refused.
    folder_geo g;
    g.downloads_ = std::move(downloads);
    if (!g.set_time(choice, problem))
        return false;
    g.geotagged_ = true;
    g.setting_ = std::move(setting);
    g.set_track(std::move(points), std::move(quality));
    out = std::move(g);
    return true;
}

std::string folder_geo::describe_time() const {
    const vexgeo::utc_converter &converter = latest();
    if (!converter.valid())
        return "no UTC times: the folder records no UTC offset of its computer; give "
               "--utc-offset or --tz";
    return converter.describe();
}

std::string folder_geo::time_note() const {
    std::set<std::string> said;
    std::string notes;
    // Runs often share a note, so each text is said once, in run order: notes a, a, b give "a; b".
    for (const auto &[run, converter] : converters_)
        if (std::string n = converter.note(); !n.empty() && said.insert(n).second)
            notes += (notes.empty() ? "" : "; ") + n;
    return notes;
}

std::optional<int64_t> folder_geo::utc_of(std::optional<size_t> run,
                                          const vexrec::meas_fields &f) const {
    auto it = run ? converters_.find(*run) : converters_.end();
    if (it == converters_.end() || !it->second.valid())
        return std::nullopt;
    return it->second.to_utc({f.year, f.month, f.day, f.hour, f.minute, f.second});
}

std::optional<vexgeo::position> folder_geo::position_of(std::optional<size_t> run,
                                                        const vexrec::meas_fields &f) const {
    // Two kinds of nothing: nullopt means there is no track to place readings on, while no_time
    // means there is one but this reading has no UTC time.
    if (!track_)
        return std::nullopt;
    const std::optional<int64_t> t = utc_of(run, f);
    if (!t)
        return vexgeo::position{vexgeo::fix_kind::no_time, 0, 0, std::nullopt, 0};
    return track_->at(double(*t), setting_.max_gap_s);
}

std::span<const vexrec::csv_column> quality_columns() {
    // The order must match the pushes in append_quality_fields, as fields carry no names. Static
    // storage keeps the returned span valid after the call.
    static constexpr vexrec::csv_column columns[] = {{"eph", vexrec::column_kind::real},
                                                     {"epv", vexrec::column_kind::real},
                                                     {"fix_mode", vexrec::column_kind::integer},
                                                     {"satellites", vexrec::column_kind::integer}};
    return columns;
}

void append_quality_fields(const std::optional<vexgeo::point_quality> &q,
                           std::vector<std::string> &fields) {
    // Four fields are appended whatever is known, blank where a value is missing, so that later
    // columns do not shift.
    fields.push_back(q && q->eph ? double_text(*q->eph) : "");
    fields.push_back(q && q->epv ? double_text(*q->epv) : "");
    fields.push_back(q && q->mode ? std::to_string(*q->mode) : "");
    fields.push_back(q && q->satellites ? std::to_string(*q->satellites) : "");
}

void folder_geo::set_track(vexgeo::track_points points,
                           std::vector<vexgeo::point_quality> quality) {
    track_.emplace(std::move(points));
    // Stable, as the track's own sort: among points of one time the first given wins.
    std::stable_sort(quality.begin(), quality.end(),
                     [](const auto &a, const auto &b) { return a.t < b.t; });
    quality_ = std::move(quality);
}

std::optional<vexgeo::point_quality> folder_geo::quality_of(std::optional<size_t> run,
                                                            const vexrec::meas_fields &f) const {
    const std::optional<int64_t> t = utc_of(run, f);
    if (!track_ || quality_.empty() || !t)
        return std::nullopt;
    // A reading the track gives no place, such as one in too long a gap, gets no quality either,
    // even if an earlier point states one.
    if (const auto p = track_->at(double(*t), setting_.max_gap_s); !vexgeo::has_place(p))
        return std::nullopt;
    // The point in force, then its quality by that point's time: a point stating none must
    // not lend it an older one's.
    const auto &points = track_->points();
    // Finds the first point after the reading, so the one before it is in force. With points at
    // 100, 110 and 120 and quality at 100 and 120, a reading at 115 steps back to 110, finds no
    // quality of that time and gets none.
    auto in_force = std::upper_bound(points.begin(), points.end(), double(*t),
                                     [](double v, const vexgeo::held_point &p) { return v < p.t; });
    if (in_force == points.begin())
        return std::nullopt;
    const double at = std::prev(in_force)->t;
    // The search relies on the order set_track gave quality_; among entries of one time it lands
    // on the first.
    auto q = std::lower_bound(quality_.begin(), quality_.end(), at,
                              [](const vexgeo::point_quality &q, double v) { return q.t < v; });
    if (q == quality_.end() || q->t != at)
        return std::nullopt;
    return *q;
}

vexrec::row_extra folder_geo::extra(std::optional<size_t> run, const vexrec::meas_fields &f,
                                    std::optional<vexgeo::position> *where) const {
    vexrec::row_extra x;
    const std::optional<int64_t> t = utc_of(run, f);
    // Filled whether or not the folder is geotagged, since UTC needs only the run's converter.
    if (t)
        x.time_utc = vexgeo::iso_utc(*t);
    const std::optional<vexgeo::position> p = position_of(run, f);
    // Assigned before the early return, so the caller's old value is overwritten even when there
    // is no position.
    if (where)
        *where = p;
    if (!p)
        return x;
    // The position text is given for each kind of answer, no_time too, while lat, lon and ele stay
    // empty unless there is a place. The zeros in a no_time position are therefore not written as
    // coordinates.
    x.position = vexgeo::position_text(*p);
    if (vexgeo::has_place(*p)) {
        x.lat = double_text(p->lat);
        x.lon = double_text(p->lon);
        if (p->ele)
            x.ele = double_text(*p->ele);
    }
    return x;
}

} // namespace vexmo
