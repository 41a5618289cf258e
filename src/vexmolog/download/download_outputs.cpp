// SPDX-License-Identifier: MIT
#include "download_outputs.h"

#include <algorithm>
#include <set>

#include "meas_record.h"
#include "utf8_path.h"

namespace vexmo {

download_outputs::download_outputs(const fs::path &dir, std::vector<vexrec::entry_row> order,
                                   const folder_geo &geo)
    : geo_(geo), dir_(dir), order_(std::move(order)), rows_(geo, geo.geotagged()),
      outputs_(dir, rows_), spool_(dir / ".rows") {
    rows_.begin();
    outputs_.drain();
}

void download_outputs::emit(size_t position, const uint8_t *bytes, const vexrec::meas_fields &f,
                            std::optional<size_t> run) {
    const auto &e = order_[position];
    rows_.add({e.index, e.value, bool(e.flags & 1), vexrec::record_file_name(e.index), bytes}, f,
              run);
    outputs_.drain();
}

std::optional<size_t> download_outputs::kept_run(size_t position) const {
    return geo_.run_of(vexrec::record_file_name(order_[position].index));
}

void download_outputs::kept(size_t position, const uint8_t *bytes, const std::string &sha256) {
    const vexrec::meas_fields f = vexrec::decode_record(bytes);
    taken_.push_back({position, sha256, f.type, kept_run(position)});
    if (position == leading_kept_) {
        emit(position, bytes, f, taken_.back().run);
        ++leading_kept_;
        return;
    }
    spool_.put(bytes);
}

void download_outputs::write_start_log(const nlohmann::json &info, size_t entries) {
    // Many records not kept (a first download): one listing of meas/ instead of an open for
    // each, most of them absent. A few (a repeat download): an open each, not a listing of all.
    constexpr size_t looked_at_each = 64;
    std::set<std::string> present;
    std::error_code ec;
    bool listed = false;
    if (order_.size() - taken_.size() > looked_at_each) {
        for (fs::directory_iterator it(dir_ / "meas", ec), end; !ec && it != end; it.increment(ec))
            present.insert("meas/" + path_utf8(it->path().filename()));
        listed = !ec;
    }
    std::vector<unlisted> left;
    size_t k = 0;
    for (size_t p = 0; p < order_.size(); ++p) {
        if (k < taken_.size() && taken_[k].position == p)
            ++k;
        else if (!listed || present.count(vexrec::record_file_name(order_[p].index)))
            left.push_back(look_at(p));
        else
            left.push_back({p, false, "missing", {}});
    }
    write_log(info, entries, taken_, left);
}

void download_outputs::reached_kept(size_t position) {
    if (position < leading_kept_)
        return;
    std::vector<uint8_t> bytes(vexrec::record_size);
    spool_.get(bytes.data()); // throws when the record was never kept
    emit(position, bytes.data(), vexrec::decode_record(bytes.data()), kept_run(position));
}

void download_outputs::fetched(size_t position, const uint8_t *bytes, const std::string &sha256) {
    const vexrec::meas_fields f = vexrec::decode_record(bytes);
    const auto &runs = geo_.downloads().runs;
    const std::optional<size_t> run =
        runs.empty() ? std::nullopt : std::optional<size_t>(runs.size() - 1);
    // Listed first: its file and checksum are in place even when its rows cannot be written.
    taken_.push_back({position, sha256, f.type, run});
    emit(position, bytes, f, run);
}

download_outputs::unlisted download_outputs::look_at(size_t position) const {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!load_record(dir_, vexrec::record_file_name(order_[position].index), bytes, problem))
        return {position, false, problem, {}};
    // Whatever its bytes, no checksum of this run vouches for them.
    return {position, true, "not verified: no checksum is recorded for it", {}};
}

void download_outputs::not_taken(size_t position) { left_.push_back(look_at(position)); }

rebuild_report download_outputs::finish(const nlohmann::json &info, size_t entries) {
    rows_.end();
    outputs_.commit(info);
    sort_taken();
    write_log(info, entries, taken_, left_);
    return report_of(left_);
}

rebuild_report download_outputs::salvage(const nlohmann::json &info, size_t entries) {
    outputs_.abandon();
    sort_taken();
    // Every position not taken, whether reached or not, as its file is now.
    std::vector<unlisted> left;
    size_t k = 0;
    for (size_t p = 0; p < order_.size(); ++p) {
        if (k < taken_.size() && taken_[k].position == p)
            ++k;
        else
            left.push_back(look_at(p));
    }
    // A listing with nothing left to fetch would say "complete"; the outputs are not.
    write_log(info, entries, taken_, left, false);
    return report_of(left);
}

void download_outputs::sort_taken() {
    std::sort(taken_.begin(), taken_.end(),
              [](const listed &a, const listed &b) { return a.position < b.position; });
}

rebuild_report download_outputs::report_of(const std::vector<unlisted> &left) const {
    rebuild_report report;
    report.records = taken_.size();
    report.wanted = order_.size();
    for (const auto &u : left)
        report.problems.push_back(vexrec::record_file_name(order_[u.position].index) + ": " +
                                  u.problem);
    return report;
}

void download_outputs::write_log(const nlohmann::json &info, size_t entries,
                                 const std::vector<listed> &taken,
                                 const std::vector<unlisted> &left, bool outputs_whole) {
    write_folder_log(dir_, info, entries, left.empty() && outputs_whole, order_, taken, left,
                     geo_.downloads());
}

} // namespace vexmo
