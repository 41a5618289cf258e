// SPDX-License-Identifier: MIT
// vexmo geotag: GPS tracks copied into a download folder, every reading placed on them by its
// UTC time, and the files rebuilt as export does, with the GeoJSON and KML files beside.
#include <cstdio>
#include <memory>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "folder_file.h"
#include "folder_lock.h"
#include "locked_folder.h"
#include "folder_rows.h"
#include "folder_stream.h"
#include "folder_text.h"
#include "log_json.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "track_file.h"

namespace vexmo {

namespace {

// A track as it was read: where from, and the SHA-256 of the bytes its points came from.
struct track_in_hand {
    std::string path;
    // Taken on the first read; copy_track compares the second read with it.
    std::string sha256;
    // The file name without its folders, kept because the copy is renamed to track-N.gpx.
    std::string original;
};

// Each file read as untrusted input, parsed a piece at a time and hashed; false after saying
// which file and why.
bool read_tracks(const std::vector<std::string> &paths, std::vector<track_in_hand> &tracks,
                 vexgeo::track_points &points) {
    // Points of all the files gather in one collection, while tracks keeps the order of the
    // command line, which later numbers the copies.
    for (const auto &p : paths) {
        track_file file;
        track_in_hand t;
        std::string problem;
        switch (file.open(fs::path(p), problem)) {
        case file_read::absent:
            error(p + ": no such file");
            return false;
        case file_read::refused:
            error(p + ": " + problem);
            return false;
        case file_read::ok:
            break;
        }
        // The order matters: finish gives the hash of what was read, so it comes after the parser
        // has gone through the file, and it is skipped when parsing fails.
        if (!vexgeo::read_gpx(file, points, problem) || !file.finish(t.sha256, problem)) {
            error(p + ": " + problem);
            return false;
        }
        t.path = p;
        t.original = fs::path(p).filename().string();
        tracks.push_back(std::move(t));
    }
    return true;
}

// One track copied into a temporary beside target, and checked to be the bytes that were read.
std::unique_ptr<folder_stream> copy_track(const track_in_hand &t, const fs::path &target) {
    // The file is opened a second time because the first pass kept only its points and its hash,
    // not its bytes.
    track_file file;
    std::string problem, sha256;
    if (file.open(fs::path(t.path), problem) != file_read::ok)
        throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
    // Writing here leaves target as it is; write_copies calls commit once every copy has passed
    // its check.
    auto copy = std::make_unique<folder_stream>(target);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // A negative count is a failure, zero is the end of the file, and anything else is the
        // number of bytes placed in the buffer.
        const std::ptrdiff_t n = file.read(buffer.data(), buffer.size(), problem);
        if (n < 0)
            throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
        if (n == 0)
            break;
        copy->write(std::string_view(buffer.data(), size_t(n)));
    }
    if (!file.finish(sha256, problem))
        throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
    // The positions are worked out from the points of the first read. A copy of other bytes would
    // not be the track they came from, so a differing hash ends the command.
    if (sha256 != t.sha256)
        throw std::runtime_error(t.path + ": changed while geotag read it; no track was copied");
    return copy;
}

// tracks/ as a folder of its own (a link would put the copies elsewhere), its old copies
// replaced by these. Every copy is made and checked before any replaces an old one.
geotag_setting write_copies(const fs::path &dir, const std::vector<track_in_hand> &tracks,
                            double max_gap_s) {
    const fs::path folder = dir / "tracks";
    std::string why;
    // The comparison depends on the exact wording make_folder gives for a link; if that changes,
    // the user gets the general message instead.
    if (!file_io::make_folder(folder, why))
        throw std::runtime_error(why == "a symbolic link"
                                     ? folder.string() + " is a symbolic link; a download folder "
                                                         "keeps its tracks in a folder of its own"
                                     : "cannot create " + folder.string() + ": " + why);
    std::error_code ec;
    geotag_setting setting;
    setting.max_gap_s = max_gap_s;
    // The finished copies wait here uncommitted. If a later track throws, they are destroyed
    // without a commit.
    std::vector<std::unique_ptr<folder_stream>> copies;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // Numbers start at 1 and follow the command line: two tracks become tracks/track-1.gpx and
        // tracks/track-2.gpx, whatever they were called.
        const std::string file = "tracks/track-" + std::to_string(i + 1) + ".gpx";
        copies.push_back(copy_track(tracks[i], dir / file));
        setting.tracks.push_back({file, tracks[i].sha256, tracks[i].original});
    }
    for (auto &copy : copies)
        copy->commit();
    // Copies of an earlier geotag that these do not replace.
    for (size_t k = tracks.size() + 1;; ++k) {
        const fs::path old = folder / ("track-" + std::to_string(k) + ".gpx");
        // Numbers are taken upwards until one is free: with two new tracks over five old ones, 3,
        // 4 and 5 are removed and 6 ends the loop. symlink_status looks at the entry itself, so a
        // link that points nowhere still counts as present and is removed too.
        if (!fs::exists(fs::symlink_status(old, ec)))
            break;
        remove_folder_file(old);
    }
    return setting;
}

// Words for the kinds that leave a row without a position; the placed kinds, exact and
// interpolated, give an empty string.
std::string reason_text(vexgeo::fix_kind kind, double max_gap_s) {
    switch (kind) {
    case vexgeo::fix_kind::before_track:
        return "before the track";
    case vexgeo::fix_kind::after_track:
        return "after the track";
    case vexgeo::fix_kind::in_gap: {
        char text[64];
        std::snprintf(text, sizeof text, "in a gap longer than %g s", max_gap_s);
        return text;
    }
    case vexgeo::fix_kind::no_time:
        return "no UTC time";
    default:
        return "";
    }
}

// Prints one line for a tally. With 10 rows, 2 exact, 5 interpolated, 2 before the track and 1
// without a time, it reads "7 of 10 with a position (2 exact, 5 interpolated); 3 without: 2 before
// the track, 1 no UTC time". Reasons that count zero are left out, and so is the whole second half
// when no reason has a count.
void print_summary(const char *what, const position_tally &t, double max_gap_s) {
    // A kind that never occurred has no entry in the map and counts as zero.
    auto of = [&](vexgeo::fix_kind k) {
        auto it = t.by_kind.find(k);
        return it == t.by_kind.end() ? size_t(0) : it->second;
    };
    const size_t exact = of(vexgeo::fix_kind::exact), between = of(vexgeo::fix_kind::interpolated);
    std::string line = std::string(what) + ": " + std::to_string(exact + between) + " of " +
                       std::to_string(t.rows) + " with a position (" + std::to_string(exact) +
                       " exact, " + std::to_string(between) + " interpolated)";
    std::string reasons;
    for (auto k : {vexgeo::fix_kind::before_track, vexgeo::fix_kind::after_track,
                   vexgeo::fix_kind::in_gap, vexgeo::fix_kind::no_time})
        if (size_t n = of(k))
            reasons +=
                (reasons.empty() ? "" : ", ") + std::to_string(n) + " " + reason_text(k, max_gap_s);
    if (!reasons.empty())
        line += "; " + std::to_string(t.rows - exact - between) + " without: " + reasons;
    std::printf("%s\n", line.c_str());
}

} // namespace

// Runs in two halves. The first reads the tracks, log.json and the time options and can still give
// up with the folder's files untouched; the second, from write_copies on, replaces the tracks and
// rebuilds the outputs. Exceptions from either half end in the handler at the bottom as
// exit_failure.
int cmd_geotag(const geotag_args &args) {
    const fs::path dir(args.dir);
    std::vector<vexrec::entry_row> entries;
    // Held until the function returns, so the entries read under it stay the ones the outputs are
    // written from.
    auto lock = lock_folder_entries(dir, "geotag", entries);
    if (!lock)
        return exit_failure;
    try {
        // Everything is read and checked before anything is written.
        std::vector<track_in_hand> tracks;
        vexgeo::track_points points;
        if (!read_tracks(args.tracks, tracks, points))
            return exit_failure;
        nlohmann::json log;
        std::string log_problem;
        saved_log state = read_saved_log(dir, log, log_problem);
        // Only an unreadable log.json stops the command; an absent one is treated as an empty
        // object further down.
        if (state == saved_log::unreadable) {
            error((dir / "log.json").string() + " cannot be read (" + log_problem +
                  "): geotag keeps its tracks there, and rewriting it would lose the "
                  "instrument it names; nothing was written");
            return exit_failure;
        }
        nlohmann::json info = state == saved_log::ok ? log_info(log) : nlohmann::json::object();
        // Time options typed now win as a whole over the stored ones; the two are not mixed.
        const time_choice choice = args.time.given ? args.time : stored_time_choice(info);
        geotag_setting pending;
        // Placing the rows needs the gap limit already, but the list of copies stays empty until
        // write_copies returns the full setting.
        pending.max_gap_s = args.max_gap_s;
        folder_geo geo;
        std::string problem;
        // Takes the points over by move, so they must not be used after this call.
        if (!folder_geo::make(
                info, choice,
                read_downloads(state == saved_log::ok ? log : nlohmann::json::object()), pending,
                std::move(points), geo, problem)) {
            error("the time options stored in log.json cannot be used (" + problem +
                  "); give --utc-offset or --tz; nothing was written");
            return exit_failure;
        }
        if (!geo.time_note().empty())
            note(geo.time_note());
        // Tracks are matched by UTC time, so without it no row could be placed. This is tested
        // before the first copy is made.
        if (!geo.has_utc()) {
            error(geo.describe_time() + "; nothing was written");
            return exit_usage;
        }

        // From here on the folder changes. The copies come before the outputs because log.json
        // records their names and hashes.
        const geotag_setting setting = write_copies(dir, tracks, args.max_gap_s);
        // Without new options, info keeps the time member it was loaded with.
        if (args.time.given)
            info[log_member::time] = time_member(args.time);
        info[log_member::geotag] = geotag_member(setting);
        position_tally readings, series;
        // Rebuilds both the CSV and the JSON outputs and fills the two tallies that are summed up
        // below.
        rebuild_report report =
            write_outputs(dir, entries, info, read_checksums(dir),
                          state == saved_log::ok ? log_checksums(log) : checksum_map{}, true, true,
                          geo, &readings, &series);
        // Problems at this stage do not stop the command: they are listed, the summaries still
        // follow, and the result becomes exit_incomplete.
        std::vector<std::string> problems = geo.downloads().problems;
        problems.insert(problems.end(), report.problems.begin(), report.problems.end());
        for (const auto &p : problems)
            error(p);
        note("times: " + geo.describe_time());
        print_summary("readings", readings, args.max_gap_s);
        print_summary("series points", series, args.max_gap_s);
        // Pushes the buffered summaries out before the closing note.
        std::fflush(stdout);
        note("geotagged " + std::to_string(report.records) + " of " +
             std::to_string(report.wanted) + " records in " + dir.string() + " with " +
             std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks"));
        return problems.empty() ? exit_ok : exit_incomplete;
    } catch (const std::exception &ex) {
        error(ex.what());
        return exit_failure;
    }
}

} // namespace vexmo
