// SPDX-License-Identifier: MIT
#include "folder_downloads.h"

#include "log_json.h"
namespace vexmo {

namespace {

using json = nlohmann::json;

// Beyond any clock the instrument keeps or zone the world uses; a larger number is no download's.
constexpr int64_t max_clock_offset_s = int64_t(200) * 366 * 86400;
// One day either way, the bound itself included.
constexpr int64_t max_utc_offset_s = 86400;

// bound must not be negative. Unsigned values are compared as unsigned first: 18446744073709551615
// read as int64_t would become -1 and pass. A number stored as floating point, such as 3600.0, is
// refused.
bool integer_within(const json &v, int64_t bound) {
    if (v.is_number_unsigned())
        return v.get<uint64_t>() <= uint64_t(bound);
    return v.is_number_integer() && v.get<int64_t>() >= -bound && v.get<int64_t>() <= bound;
}

// Why a "downloads" item is not as download writes it, or "" when it is.
std::string malformed_because(const json &run) {
    if (!run.is_object())
        return "it is not an object";
    auto downloaded = run.find(log_member::downloaded);
    if (downloaded == run.end() || !downloaded->is_string())
        return "its downloaded is not a time";
    // Unlike the two computer members below, a clock offset that is present may not be null.
    if (auto c = run.find(log_member::clock_offset_s);
        c != run.end() && !integer_within(*c, max_clock_offset_s))
        return "its clock_offset_s is not a number of seconds";
    if (auto u = run.find(log_member::computer_utc_offset_s);
        u != run.end() && !u->is_null() && !integer_within(*u, max_utc_offset_s))
        return "its computer_utc_offset_s is not a UTC offset";
    if (auto z = run.find(log_member::computer_time_zone);
        z != run.end() && !z->is_null() && !z->is_string())
        return "its computer_time_zone is not a zone name";
    return {};
}

} // namespace

// Values are copied unchecked; malformed_because judges them later, and only for listed runs that
// a record uses. Absent members stay absent, and an info that is not an object gives an empty
// object.
json download_entry(const json &info) {
    json run = json::object();
    if (!info.is_object())
        return run;
    if (auto d = info.find(log_member::downloaded); d != info.end())
        run[log_member::downloaded] = *d;
    auto inst = info.find(log_member::instrument);
    if (inst == info.end() || !inst->is_object())
        return run;
    for (const char *key : {log_member::clock_offset_s, log_member::computer_utc_offset_s,
                            log_member::computer_time_zone})
        if (auto v = inst->find(key); v != inst->end())
            run[key] = *v;
    return run;
}

// Tells two cases apart: a file log.json does not list belongs to the unlisted run, while a listed
// file without a usable index gives nullopt. An index found here may still be in unusable, which
// is not consulted.
std::optional<size_t> folder_downloads::run_of(const std::string &file) const {
    auto it = of_file.find(file);
    return it == of_file.end() ? std::optional<size_t>(unlisted) : it->second;
}

bool record_run_of(const json &item, record_run &out) {
    // The default iterator is only a placeholder; the is_object test below runs first, so it is
    // never compared with end().
    auto file = item.is_object() ? item.find(log_member::file) : json::const_iterator();
    if (!item.is_object() || file == item.end() || !file->is_string())
        return false;
    out.file = file->get<std::string>();
    auto run = item.find(log_member::download);
    out.download = run == item.end() ? std::nullopt : std::optional<json>(*run);
    return true;
}

folder_downloads read_downloads(const json &log) {
    std::vector<record_run> records;
    if (log.is_object())
        if (auto list = log.find(log_member::records); list != log.end() && list->is_array())
            for (const json &r : *list)
                if (record_run run; record_run_of(r, run))
                    records.push_back(std::move(run));
    return read_downloads(log, records);
}

// With two listed downloads, runs holds them at 0 and 1 and the "instrument" run at 2, so listed
// and unlisted are both 2. A record naming 1 gets index 1; one naming 2 gets nullopt and a problem
// line, since that run is not log.json's to name. Without a "downloads" member, of_file stays
// empty and unlisted is 0, so run_of gives the single run for every file.
folder_downloads read_downloads(const json &log, const std::vector<record_run> &records) {
    folder_downloads d;
    auto list = log.is_object() ? log.find(log_member::downloads) : json::const_iterator();
    if (!log.is_object() || list == log.end()) {
        d.runs.push_back(download_entry(log));
        return d;
    }
    d.kept = true;
    if (!list->is_array())
        d.problems.push_back("log.json's downloads member is not a list as download writes it; "
                             "the records it lists get no UTC times");
    else
        d.runs.assign(list->begin(), list->end());
    d.listed = d.runs.size();
    d.unlisted = d.listed;
    d.runs.push_back(download_entry(log));
    std::set<size_t> used;
    for (const record_run &r : records) {
        const std::optional<json> &run = r.download;
        std::optional<size_t> index;
        // integer_within goes first, so that get<int64_t> sees only an integer that fits; the
        // tests after it cut the range to 0 .. listed - 1.
        if (run && integer_within(*run, int64_t(d.listed)) && run->get<int64_t>() >= 0 &&
            run->get<int64_t>() < int64_t(d.listed))
            index = size_t(run->get<int64_t>());
        else if (list->is_array()) // else said once for all
            d.problems.push_back(r.file + ": log.json " +
                                 (!run ? std::string("names no download for it")
                                       : "names no download among its downloads for it") +
                                 "; it gets no UTC time");
        if (index)
            used.insert(*index);
        // If two records name the same file, the later one decides.
        d.of_file[r.file] = index;
    }
    // Only a run some record is timed by matters; said once for all its records.
    for (size_t i : used)
        if (std::string why = malformed_because(d.runs[i]); !why.empty()) {
            d.unusable.insert(i);
            d.problems.push_back("log.json's downloads[" + std::to_string(i) +
                                 "] cannot be used (" + why + "); its records get no UTC times");
        }
    return d;
}

folder_downloads downloads_for_run(const json &before, const json &info) {
    // Not before.is_object() ? before : json::object(), which copies the whole document.
    folder_downloads d =
        before.is_object() ? read_downloads(before) : read_downloads(json::object());
    // Set even when the earlier log had no "downloads".
    d.kept = true;
    // Kept records no earlier log.json times were saved by this computer just now, as far as
    // anything tells: they are this run's.
    if (!before.is_object() || before.empty())
        d.runs.back() = download_entry(info);
    else
        d.runs.push_back(download_entry(info));
    // In both branches this run is runs.back(). After a log listing two downloads, index 2 is the
    // earlier "instrument" run, still the unlisted one, and index 3 is this run.
    return d;
}

downloads_written write_downloads(const folder_downloads &d,
                                  const std::vector<std::optional<size_t>> &record_runs) {
    downloads_written out;
    // Listed runs are all written, used or not, so their indexes stay valid.
    for (size_t i = 0; i < d.listed; ++i)
        out.list.push_back(d.runs[i]);
    // Collected first and numbered afterwards, so that new runs are written in run order rather
    // than record order. With listed 2 and record_runs 0, 3, nullopt, 3, run 3 goes to index 2,
    // unused run 2 is dropped, and the result is 0, 2, nullopt, 2.
    std::map<size_t, size_t> placed;
    for (const auto &r : record_runs)
        if (r && *r >= d.listed)
            placed[*r] = 0;
    for (auto &[run, index] : placed) {
        index = out.list.size();
        out.list.push_back(d.runs[run]);
    }
    for (const auto &r : record_runs)
        out.index.push_back(!r              ? std::nullopt
                            : *r < d.listed ? r
                                            : std::optional<size_t>(placed[*r]));
    return out;
}

} // namespace vexmo
