// SPDX-License-Identifier: MIT
#include "download_outputs.h"

#include <algorithm>
#include <set>

#include "meas_record.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// value.dump(2) as it reads at depth levels inside the document.
std::string nested(const nlohmann::json &value, int depth) {
    // dump escapes a newline inside a string, so each '\n' in the text is layout and can take the
    // padding. The first line gets none because the caller has already written its indent: a list
    // item at depth 2 has four spaces put before every later line.
    std::string text = value.dump(2), out;
    const std::string pad(size_t(depth) * 2, ' ');
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += pad;
    }
    return out;
}

} // namespace

// Starts the row writer and the outputs built on it. After this, records go through in order_
// positions: kept() for each record already on disk, write_start_log(), then reached_kept(),
// fetched() or not_taken() as the run passes each position, and finish() or salvage() to close.
// Rows leave in position order although the kept records are known first; .rows holds those that
// must wait for their turn.
download_outputs::download_outputs(const fs::path &dir, std::vector<vexrec::entry_row> order,
                                   const folder_geo &geo)
    : geo_(geo), dir_(dir), order_(std::move(order)), rows_(geo, geo.geotagged()),
      outputs_(dir, rows_), spool_(dir / ".rows") {
    rows_.begin();
    outputs_.drain();
}

// Must be called in rising position, since rows go out in call order. Bit 0 of the entry's flags
// is what log.json calls note, so flags of 3 count as noted and flags of 2 do not.
void download_outputs::emit(size_t position, const uint8_t *bytes, const vexrec::meas_fields &f,
                            std::optional<size_t> run) {
    const auto &e = order_[position];
    rows_.add({e.index, e.value, bool(e.flags & 1), vexrec::record_file_name(e.index), bytes}, f,
              run);
    outputs_.drain();
}

// The run is looked up by file name, so a kept record stays with the download that brought it
// instead of moving to the present one.
std::optional<size_t> download_outputs::kept_run(size_t position) const {
    return geo_.run_of(vexrec::record_file_name(order_[position].index));
}

// Expects rising positions. As long as no position has been skipped, the rows can go out at once;
// after the first gap the bytes are spooled until reached_kept(). With 0, 1, 3 and 5 kept, 0 and 1
// are emitted, leading_kept_ stops at 2, and 3 and 5 wait for the fetch of 2.
void download_outputs::kept(size_t position, const uint8_t *bytes, const std::string &sha256) {
    const vexrec::meas_fields f = vexrec::decode_record(bytes);
    // Listed before its rows are written, so the log counts the record as taken even if emit
    // throws.
    taken_.push_back({position, sha256, f.type, kept_run(position)});
    if (position == leading_kept_) {
        emit(position, bytes, f, taken_.back().run);
        ++leading_kept_;
        return;
    }
    spool_.put(bytes);
}

// Writes log.json before the fetching, listing as left whatever is not yet taken. It relies on
// kept() having filled taken_ in rising position and does not sort it.
void download_outputs::write_start_log(const nlohmann::json &info, size_t entries) {
    // Many records not kept (a first download): one listing of meas/ instead of an open for
    // each, most of them absent. A few (a repeat download): an open each, not a listing of all.
    constexpr size_t looked_at_each = 64;
    std::set<std::string> present;
    std::error_code ec;
    bool listed = false;
    // With 100 entries, 36 kept leave 64 and each file is opened; 35 kept leave 65 and the folder
    // is listed.
    if (order_.size() - taken_.size() > looked_at_each) {
        for (fs::directory_iterator it(dir_ / "meas", ec), end; !ec && it != end; it.increment(ec))
            present.insert("meas/" + path_utf8(it->path().filename()));
        // A listing that broke off is not used: the names it lacks would be reported missing
        // although their files may be there. Every record is then looked at on its own.
        listed = !ec;
    }
    std::vector<unlisted> left;
    size_t k = 0;
    // One walk over both lists, with k at the next taken record. With 0 and 2 taken out of three,
    // p = 0 moves k to 1, p = 1 does not match and is left, and p = 2 moves k to 2.
    for (size_t p = 0; p < order_.size(); ++p) {
        if (k < taken_.size() && taken_[k].position == p)
            ++k;
        else if (!listed || present.count(vexrec::record_file_name(order_[p].index)))
            left.push_back(look_at(p));
        else
            left.push_back({p, false, "missing"});
    }
    write_log(info, entries, taken_, left);
}

// Positions below leading_kept_ had their rows written by kept(). For the others the spool is told
// no position, so the calls must come in the same order as the kept() calls that filled it.
void download_outputs::reached_kept(size_t position) {
    if (position < leading_kept_)
        return;
    std::vector<uint8_t> bytes(vexrec::record_size);
    spool_.get(bytes.data()); // throws when the record was never kept
    emit(position, bytes.data(), vexrec::decode_record(bytes.data()), kept_run(position));
}

void download_outputs::fetched(size_t position, const uint8_t *bytes, const std::string &sha256) {
    const vexrec::meas_fields f = vexrec::decode_record(bytes);
    // A fetched record belongs to the last run in the list: with three runs that is index 2. With
    // no runs it has none.
    const auto &runs = geo_.downloads().runs;
    const std::optional<size_t> run =
        runs.empty() ? std::nullopt : std::optional<size_t>(runs.size() - 1);
    // Listed first: its file and checksum are in place even when its rows cannot be written.
    taken_.push_back({position, sha256, f.type, run});
    emit(position, bytes, f, run);
}

// Tells the two kinds of untaken record apart: one that cannot be loaded is listed under missing
// with the loader's reason, one that loads is listed under damaged.
download_outputs::unlisted download_outputs::look_at(size_t position) const {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!load_record(dir_, vexrec::record_file_name(order_[position].index), bytes, problem))
        return {position, false, problem};
    // Whatever its bytes, no checksum of this run vouches for them.
    return {position, true, "not verified: no checksum is recorded for it"};
}

void download_outputs::not_taken(size_t position) { left_.push_back(look_at(position)); }

// The log comes after the commit, so if the commit throws no log claims a complete folder. left_
// holds what not_taken() saw at the time, without a second look at the files.
rebuild_report download_outputs::finish(const nlohmann::json &info, size_t entries) {
    rows_.end();
    outputs_.commit();
    sort_taken();
    write_log(info, entries, taken_, left_);
    return report_of(left_);
}

// Closes a run that cannot finish its outputs. left_ is not used, because it lacks the positions
// the run never reached.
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

// Kept records were listed before the fetched ones: 0 and 3 kept, then 1 and 2 fetched, stand as
// 0, 3, 1, 2. The log, and the walk in salvage(), need them by position.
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

// log.json exactly as write_outputs dumps it (members in name order, two-space indents), the
// three lists written an item at a time.
void download_outputs::write_log(const nlohmann::json &info, size_t entries,
                                 const std::vector<listed> &taken,
                                 const std::vector<unlisted> &left, bool outputs_whole) {
    nlohmann::json head = info.is_object() ? info : nlohmann::json::object();
    // These members replace any of the same name in info. The three empty arrays only hold their
    // places in the name order; the loop below writes the real lists there.
    head["complete"] = left.empty() && outputs_whole;
    head["entries"] = entries;
    head["records"] = head["missing"] = head["damaged"] = nlohmann::json::array();
    std::optional<downloads_written> written;
    if (geo_.downloads().kept) {
        std::vector<std::optional<size_t>> runs;
        // One run per taken record, in the same order, so written->index[i] below belongs to
        // taken[i].
        for (const auto &t : taken)
            runs.push_back(t.run);
        written = write_downloads(geo_.downloads(), runs);
        head["downloads"] = std::move(written->list);
    }
    folder_stream out(dir_ / "log.json");
    // The opening bracket waits for the first item, so an empty list comes out as "[]", as dump
    // writes it.
    auto list = [&](auto &&items) {
        bool any = false;
        items([&](const nlohmann::json &item) {
            out.write(any ? ",\n    " : "[\n    ");
            out.write(nested(item, 2));
            any = true;
        });
        out.write(any ? "\n  ]" : "[]");
    };
    auto unlisted_items = [&](bool damaged) {
        return [&, damaged](auto &&put) {
            for (const auto &u : left)
                if (u.damaged == damaged) {
                    const auto &e = order_[u.position];
                    put({{"entry", e.index},
                         {"file", vexrec::record_file_name(e.index)},
                         {"problem", u.problem}});
                }
        };
    };
    out.write("{");
    bool first = true;
    for (const auto &[key, value] : head.items()) {
        out.write(first ? "\n  " : ",\n  ");
        first = false;
        out.write(nlohmann::json(key).dump() + ": ");
        if (key == "records") {
            // By hand, in dump(2)'s form: one per record, and no member needs escaping.
            std::string item;
            for (size_t i = 0; i < taken.size(); ++i) {
                const auto &e = order_[taken[i].position];
                // Members are in name order like the rest, with download first and left out for a
                // record that has no index in the written list. The first record opens the array
                // and later ones begin with the comma.
                item = i ? ",\n    {\n      " : "[\n    {\n      ";
                if (written && written->index[i])
                    item += "\"download\": " + std::to_string(*written->index[i]) + ",\n      ";
                item += "\"entry\": " + std::to_string(e.index) + ",\n      \"file\": \"" +
                        vexrec::record_file_name(e.index) +
                        "\",\n      \"note\": " + ((e.flags & 1) ? "true" : "false") +
                        ",\n      \"sha256\": \"" + taken[i].sha256 +
                        "\",\n      \"size\": " + std::to_string(vexrec::record_size) +
                        ",\n      \"type\": " + std::to_string(taken[i].type) +
                        ",\n      \"value\": " + std::to_string(e.value) + "\n    }";
                out.write(item);
            }
            out.write(taken.empty() ? "[]" : "\n  ]");
        } else if (key == "missing")
            list(unlisted_items(false));
        else if (key == "damaged")
            list(unlisted_items(true));
        else
            out.write(nested(value, 1));
    }
    out.write(first ? "}\n" : "\n}\n");
    out.commit();
}

} // namespace vexmo
