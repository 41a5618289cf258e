// SPDX-License-Identifier: MIT
#include "folder_view.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "folder_rows.h"
#include "meas_record.h"
#include "record_checks.h"
#include "saved_log.h"
#include "sha256.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// Only the lowest flag bit goes into the reference: flags 3 gives true, flags 2 gives false. The
// bytes pointer is passed on as it is, so its buffer must live as long as the reference is used.
vexrec::record_ref ref_of(const vexrec::entry_row &e, const std::string &file,
                          const uint8_t *bytes) {
    return {e.index, e.value, bool(e.flags & 1), file, bytes};
}

// Both the digest in read_folder_view and folder_table_text take the entry table from here, so the
// two agree.
std::string entries_text(const folder_view &view) {
    std::ostringstream text;
    vexrec::write_entries_csv(text, view.table);
    return text.str();
}

// A table's text hashed and counted as it is made, none of it kept.
struct table_digest {
    sha256_stream sha;
    size_t length = 0;
    // Empties the caller's text once it is hashed, so the next add sees only what was made since.
    void add(std::string &text) {
        sha.add(text.data(), text.size());
        length += text.size();
        text.clear();
    }
};

} // namespace

// Only an unreadable entry table makes this return false. Faults in the checksums, the log, the
// geo data or a record become lines in out.problems and the reading goes on.
bool read_folder_view(const fs::path &dir, folder_view &out, std::string &problem) {
    out = {};
    out.dir = dir;
    if (!read_entries(dir, out.table, problem))
        return false;
    // As export reads them: SHA256SUMS first, then log.json without its record lists.
    checksum_map sums;
    std::string why;
    if (!read_checksums(dir, sums, why))
        out.problems.push_back(why + "; its checksums are not used");
    log_for_rewrite log;
    std::string log_problem;
    saved_log state = read_saved_log_for_rewrite(dir, log, log_problem, sums);
    nlohmann::json info = state == saved_log::ok ? log_info(log.doc) : nlohmann::json::object();
    checksum_map log_sums = std::move(log.sums);
    folder_downloads downloads = state == saved_log::ok ? read_downloads(log.doc, log.runs)
                                                        : read_downloads(nlohmann::json::object());
    // What is needed later has been taken out above, so the parsed log need not stay in memory
    // while the records are read.
    log = {};
    std::vector<std::string> geo_problems;
    out.geo = folder_geo::load(dir, info, std::move(downloads), nullptr, geo_problems);

    const std::vector<vexrec::entry_row> order = record_entries(out.table);
    out.records.reserve(order.size());
    folder_rows rows(out.geo, false);
    rows.begin();
    table_digest readings, series;
    check_records_in_order(dir, order, sums, log_sums, [&](checked_record &c) {
        viewed_record v{c.entry, c.state, {}};
        // A record that fails its check stays in the list with its state and a zero-filled sha256,
        // but adds no rows.
        if (c.state == record_state::verified) {
            std::copy_n(c.sha256.begin(), std::min(c.sha256.size(), v.sha256.size()),
                        v.sha256.begin());
            rows.add(ref_of(c.entry, c.file, c.bytes.data()),
                     vexrec::decode_record(c.bytes.data()));
            // Draining both texts after each record keeps the rows of a long folder from piling up
            // in memory.
            readings.add(rows.text(folder_file_kind::readings_csv));
            series.add(rows.text(folder_file_kind::series_csv));
        } else {
            out.problems.push_back(c.file + ": " + c.problem);
        }
        out.records.push_back(v);
    });
    // Must come before the last two adds, so that text written by end() is hashed too. With no
    // verified record, those adds also take what begin() left.
    rows.end();
    readings.add(rows.text(folder_file_kind::readings_csv));
    series.add(rows.text(folder_file_kind::series_csv));
    const std::string entries = entries_text(out);
    // The order is that of folder_table: readings 0, series 1, entries 2.
    out.table_sha256 = {
        readings.sha.hex(), series.sha.hex(),
        sha256_hex(reinterpret_cast<const uint8_t *>(entries.data()), entries.size())};
    out.table_length = {readings.length, series.length, entries.size()};

    out.problems.insert(out.problems.end(), geo_problems.begin(), geo_problems.end());
    if (state == saved_log::unreadable)
        out.problems.push_back(path_utf8(dir / "log.json") + " cannot be read (" + log_problem +
                               "): records are checked against SHA256SUMS alone");
    return true;
}

bool read_viewed_record(const folder_view &view, const viewed_record &r,
                        std::vector<uint8_t> &bytes) {
    std::string problem;
    if (r.state != record_state::verified ||
        !load_record(view.dir, vexrec::record_file_name(r.entry.index), bytes, problem))
        return false;
    const std::string sha = sha256_hex(bytes.data(), bytes.size());
    // The four-iterator form compares the lengths too. On a mismatch bytes already holds the
    // changed content, so a caller must go by the result.
    return std::equal(sha.begin(), sha.end(), r.sha256.begin(), r.sha256.end());
}

std::string folder_table_text(const folder_view &view, folder_table table) {
    if (table == folder_table::entries)
        return entries_text(view);
    const folder_file_kind kind = table == folder_table::readings ? folder_file_kind::readings_csv
                                                                  : folder_file_kind::series_csv;
    // The same begin, add and end over the same verified records as in read_folder_view, so that
    // the text matches the digest and length kept in the view.
    folder_rows rows(view.geo, false);
    rows.begin();
    std::vector<uint8_t> bytes;
    for (const auto &r : view.records) {
        if (r.state != record_state::verified)
            continue;
        const std::string file = vexrec::record_file_name(r.entry.index);
        // Skipping the record instead would give a table that disagrees with its digest.
        if (!read_viewed_record(view, r, bytes))
            throw std::runtime_error(file + ": changed since the folder was read");
        rows.add(ref_of(r.entry, file, bytes.data()), vexrec::decode_record(bytes.data()));
        // Only the one table is kept.
        rows.text(kind == folder_file_kind::readings_csv ? folder_file_kind::series_csv
                                                         : folder_file_kind::readings_csv)
            .clear();
    }
    rows.end();
    return std::move(rows.text(kind));
}

} // namespace vexmo
