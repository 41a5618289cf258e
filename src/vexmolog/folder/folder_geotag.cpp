// SPDX-License-Identifier: MIT
#include "folder_geotag.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "file_io.h"
#include "folder_downloads.h"
#include "folder_file.h"
#include "folder_lock.h"
#include "folder_stream.h"
#include "folder_text.h"
#include "locked_folder.h"
#include "messages.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "track_file.h"
#include "utf8_path.h"
#include "log_json.h"

namespace vexmo {

namespace fs = std::filesystem;

namespace {

// A track as it was read: where from, and the SHA-256 of the bytes its points came from.
struct track_in_hand {
    std::string path;
    // Taken in the first reading; copy_track compares its own against it, and log.json keeps it.
    std::string sha256;
    // The file name alone, without its directories, for log.json: the copy itself is named by
    // number.
    std::string original;
};

// Each file read as untrusted input, parsed a piece at a time and hashed; false after saying
// which file and why.
bool read_tracks(const std::vector<std::string> &paths, std::vector<track_in_hand> &tracks,
                 vexgeo::track_points &points, std::vector<vexgeo::point_quality> &quality) {
    // The points of all files are gathered in one list, with their qualities in another. A failure
    // returns at once and leaves both partly filled, so the caller must not use them after false.
    for (const auto &p : paths) {
        track_file file;
        track_in_hand t;
        std::string problem;
        switch (file.open(utf8_path(p), problem)) {
        case file_read::absent:
            error(p + ": no such file");
            return false;
        case file_read::refused:
            error(p + ": " + problem);
            return false;
        case file_read::ok:
            break;
        }
        // finish() gives the hash and runs only if the parse succeeded; problem then holds the
        // reason of whichever of the two failed.
        if (!vexgeo::read_gpx(file, points, problem, &quality) || !file.finish(t.sha256, problem)) {
            error(p + ": " + problem);
            return false;
        }
        t.path = p;
        t.original = path_utf8(utf8_path(p).filename());
        tracks.push_back(std::move(t));
    }
    return true;
}

// One track copied into a temporary beside target, and checked to be the bytes that were read.
std::unique_ptr<folder_stream> copy_track(const track_in_hand &t, const fs::path &target) {
    // The file is opened and read a second time, as the first reading kept its points and hash but
    // not its bytes.
    track_file file;
    std::string problem, sha256;
    if (file.open(utf8_path(t.path), problem) != file_read::ok)
        throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
    auto copy = std::make_unique<folder_stream>(target);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // Negative is a read error, zero the end of the file; anything else is the number of bytes
        // now in the buffer.
        const std::ptrdiff_t n = file.read(buffer.data(), buffer.size(), problem);
        if (n < 0)
            throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
        if (n == 0)
            break;
        copy->write(std::string_view(buffer.data(), size_t(n)));
    }
    if (!file.finish(sha256, problem))
        throw std::runtime_error(t.path + ": " + problem + "; no track was copied");
    // Without this the copy could differ from the track the readings were placed on, for instance
    // while a logger is still adding to it. The copy is returned uncommitted, so a throw here
    // leaves the old one in place.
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
    // make_folder reports a link through this exact text, which is compared to choose the clearer
    // message.
    if (!file_io::make_folder(folder, why))
        throw std::runtime_error(why == "a symbolic link"
                                     ? path_utf8(folder) + " is a symbolic link; a download folder "
                                                           "keeps its tracks in a folder of its own"
                                     : "cannot create " + path_utf8(folder) + ": " + why);
    std::error_code ec;
    geotag_setting setting;
    setting.max_gap_s = max_gap_s;
    std::vector<std::unique_ptr<folder_stream>> copies;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // Numbered from 1 in the order given, so two tracks of the same file name do not collide.
        // The stored path is relative to the download folder.
        const std::string file = "tracks/track-" + std::to_string(i + 1) + ".gpx";
        copies.push_back(copy_track(tracks[i], dir / file));
        setting.tracks.push_back({file, tracks[i].sha256, tracks[i].original});
    }
    // A second loop on purpose: a failure in copying the third track must not leave the first two
    // already replaced.
    for (auto &copy : copies)
        copy->commit();
    // Copies of an earlier geotag that these do not replace.
    for (size_t k = tracks.size() + 1;; ++k) {
        const fs::path old = folder / ("track-" + std::to_string(k) + ".gpx");
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // present and is removed.
        if (!fs::exists(fs::symlink_status(old, ec)))
            break;
        remove_folder_file(old);
    }
    return setting;
}

} // namespace

// Works in two halves. First the tracks and log.json are read and a folder_geo is built from them,
// and each refusal there returns with the folder unchanged. Then write_copies stores the tracks,
// info gets the new settings, and write_outputs rebuilds the files from both.
int geotag_folder(const fs::path &dir, const std::vector<std::string> &track_paths,
                  double max_gap_s, const time_choice &time, position_tally &readings,
                  position_tally &series) {
    std::vector<vexrec::entry_row> entries;
    // Held until the function returns, so reading, copying and rebuilding all happen under one
    // lock. It also fills entries, which write_outputs needs.
    auto lock = lock_folder_entries(dir, "geotag", entries);
    if (!lock)
        return exit_failure;
    try {
        // Everything is read and checked before anything is written.
        std::vector<track_in_hand> tracks;
        vexgeo::track_points points;
        std::vector<vexgeo::point_quality> quality;
        if (!read_tracks(track_paths, tracks, points, quality))
            return exit_failure;
        // SHA256SUMS first: log.json's checksums that agree with it need not be held too, and
        // log.json is read without its record lists, which the rebuild writes anew.
        const checksum_map sums = read_checksums(dir);
        log_for_rewrite log;
        std::string log_problem;
        saved_log state = read_saved_log_for_rewrite(dir, log, log_problem, sums);
        if (state == saved_log::unreadable) {
            error(path_utf8(dir / "log.json") + " cannot be read (" + log_problem +
                  "): geotag keeps its tracks there, and rewriting it would lose the "
                  "instrument it names; nothing was written");
            return exit_failure;
        }
        // No log.json is not an error: info starts as an empty object and takes the new settings
        // below.
        nlohmann::json info = state == saved_log::ok ? log_info(log.doc) : nlohmann::json::object();
        const checksum_map log_sums = std::move(log.sums);
        folder_downloads downloads = state == saved_log::ok
                                         ? read_downloads(log.doc, log.runs)
                                         : read_downloads(nlohmann::json::object());
        // Frees the parsed document before the rebuild. What is still needed from it, info,
        // log_sums and downloads, has been taken out above, so nothing below may use log.
        log = {};
        const time_choice choice = time.given ? time : stored_time_choice(info);
        // Only the gap is known yet: the list of copies comes from write_copies, which must not
        // run until folder_geo has been made and checked.
        geotag_setting pending;
        pending.max_gap_s = max_gap_s;
        folder_geo geo;
        std::string problem;
        // The points, qualities and downloads are moved into geo; the local ones are not to be
        // used afterwards.
        if (!folder_geo::make(info, choice, std::move(downloads), pending, std::move(points), geo,
                              problem, std::move(quality))) {
            error("the time options stored in log.json cannot be used (" + problem +
                  "); give --utc-offset or --tz; nothing was written");
            return exit_failure;
        }
        if (!geo.time_note().empty())
            note(geo.time_note());
        // Readings are placed by UTC, so without it there is nothing to match against the track.
        if (!geo.has_utc()) {
            error(geo.describe_time() + "; nothing was written");
            return exit_usage;
        }

        // The first write to the folder.
        const geotag_setting setting = write_copies(dir, tracks, max_gap_s);
        // Stored only when given now; otherwise info keeps the member it had.
        if (time.given)
            info[log_member::time] = time_member(time);
        info[log_member::geotag] = geotag_member(setting);
        rebuild_report report =
            write_outputs(dir, entries, info, sums, log_sums, true, true, geo, &readings, &series);
        // By now the files are rewritten, so these problems are reported one by one and change the
        // exit code to exit_incomplete rather than stop the work.
        std::vector<std::string> problems = geo.downloads().problems;
        problems.insert(problems.end(), report.problems.begin(), report.problems.end());
        for (const auto &p : problems)
            error(p);
        note("times: " + geo.describe_time());
        note("geotagged " + std::to_string(report.records) + " of " +
             std::to_string(report.wanted) + " records in " + path_utf8(dir) + " with " +
             std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks"));
        return problems.empty() ? exit_ok : exit_incomplete;
    } catch (const std::exception &ex) {
        // The exceptions thrown by copy_track and write_copies end here as a message and
        // exit_failure.
        error(ex.what());
        return exit_failure;
    }
}

} // namespace vexmo
