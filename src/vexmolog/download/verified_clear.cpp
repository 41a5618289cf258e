// SPDX-License-Identifier: MIT
#include "verified_clear.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "clear_folder.h"
#include "exit_codes.h"
#include "locked_folder.h"
#include "log_table.h"
#include "meas_record.h"
#include "messages.h"
#include "record_fetch.h"
#include "record_reader.h"
#include "saved_folder.h"
#include "session.h"
#include "vexmoint.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

constexpr int32_t clear_value = 0;
constexpr size_t differences_said = 10;

std::string entry_text(const vexrec::entry_row &e) {
    return "value " + std::to_string(e.value) + ", flags " + std::to_string(unsigned(e.flags));
}

// Says where the entries that hold a record on the instrument (held, the whole table;
// count the entries it reports) and in entries.csv differ; how many do.
size_t say_table_differences(const std::vector<vexrec::entry_row> &held, uint32_t count,
                             const std::vector<vexrec::entry_row> &saved) {
    std::map<int32_t, vexrec::entry_row> listed;
    for (const auto &e : saved)
        if (e.value != 0)
            listed[e.index] = e;
    std::vector<std::string> found;
    for (const auto &e : held) {
        const std::string at = "entry " + std::to_string(e.index);
        auto it = listed.find(e.index);
        if (it == listed.end()) {
            found.push_back(at + " holds a record on the instrument (" + entry_text(e) + ")" +
                            (uint32_t(e.index) >= count ? ", past the " + std::to_string(count) +
                                                              " log entries it reports,"
                                                        : std::string()) +
                            " and entries.csv lists none there");
            continue;
        }
        if (it->second.value != e.value || it->second.flags != e.flags)
            found.push_back(at + " is " + entry_text(e) + " on the instrument but " +
                            entry_text(it->second) + " in entries.csv");
        listed.erase(it);
    }
    for (const auto &[index, e] : listed)
        found.push_back("entries.csv lists a record at entry " + std::to_string(index) + " (" +
                        entry_text(e) + ") that the instrument does not hold");
    for (size_t i = 0; i < found.size() && i < differences_said; ++i)
        error(found[i]);
    if (found.size() > differences_said)
        error("and " + std::to_string(found.size() - differences_said) + " more differences");
    return found.size();
}

// read_whole_entry_table with progress, since the whole table takes a while.
int32_t read_whole_table(const clear_request &rq, session &s, uint32_t &count,
                         std::vector<vexrec::entry_row> &held, std::string &what_failed) {
    const int64_t slices = vexrec::max_log_entries / M21_LOG_ENTRIES_PER_SLICE;
    return read_whole_entry_table(s, count, held, what_failed, [&](uint32_t done, uint32_t) {
        if (rq.progress)
            rq.progress(done, slices,
                        int64_t(done) * M21_LOG_ENTRIES_PER_SLICE * int64_t(sizeof(log_entry)));
    });
}

// The session on the request's connection: opened, or the caller's handle lent.
int open_clear_session(const clear_request &rq, std::unique_ptr<session> &s, std::string &serial) {
    const int rc =
        rq.handle ? session::lend(*rq.handle, rq.conn, s) : session::open(rq.conn, nullptr, s);
    if (rc == exit_ok)
        serial = s->serial();
    return rc;
}

bool same_entries(const std::vector<vexrec::entry_row> &a,
                  const std::vector<vexrec::entry_row> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.index == y.index && x.value == y.value && x.flags == y.flags;
    });
}

} // namespace

int run_verified_clear(const clear_request &rq) {
    fs::path dir = utf8_path(rq.dir);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error(rq.dir + ": no such folder");
        return exit_failure;
    }
    // Held to the end: a download writing here meanwhile would change what was verified.
    folder_account account;
    auto lock = lock_folder_entries(dir, "clear", account.entries);
    if (!lock) {
        error("nothing cleared");
        return exit_failure;
    }
    std::unique_ptr<session> s;
    std::string serial;
    if (int rc = open_clear_session(rq, s, serial))
        return rc;
    std::string problem;
    // Without the folder's whole account, what it holds of the log would be lost with it.
    if (!read_account(dir, serial, account, problem)) {
        error(problem + "; nothing cleared");
        return exit_failure;
    }
    // The whole table, whatever count the instrument reports: a record it does not count is
    // erased all the same.
    uint32_t count = 0;
    std::vector<vexrec::entry_row> held;
    std::string what_failed;
    if (int32_t r = read_whole_table(rq, *s, count, held, what_failed)) {
        error(what_failed + " failed: " + explain(r) +
              "; an entry not seen may hold a record, so nothing cleared");
        return exit_command;
    }
    if (size_t differ = say_table_differences(held, count, account.entries)) {
        error(std::to_string(differ) + (differ == 1 ? " entry differs" : " entries differ") +
              " between the instrument and " + path_utf8(dir / "entries.csv") +
              "; nothing cleared (run vexmo download first)");
        return exit_failure;
    }
    auto order = record_entries(held);
    record_reader reader = reader_for(*s);
    size_t unkept = 0;
    for (const auto &e : order) {
        std::string file = vexrec::record_file_name(e.index);
        std::vector<uint8_t> saved, on_instrument;
        std::string why = record_unkept(dir, account, e, saved);
        if (!why.empty()) {
            error(file + " in " + path_utf8(dir) + ": " + why);
            ++unkept;
            continue;
        }
        read_failure failure;
        if (!fetch_record(*s, reader, e, on_instrument, failure)) {
            error(file + ": cannot read it from the instrument to compare: " + failure.cause +
                  (failure.result ? ": " + explain(failure.result) : std::string()) +
                  "; nothing cleared");
            return exit_command;
        }
        if (on_instrument != saved) {
            error(file + ": the copy in " + path_utf8(dir) + " differs from the instrument's");
            ++unkept;
        }
    }
    if (unkept) {
        error(std::to_string(unkept) + " of " + std::to_string(order.size()) +
              " records are not safely in " + path_utf8(dir) +
              "; nothing cleared (run vexmo download first)");
        return exit_failure;
    }
    if (rq.confirm && !rq.confirm(serial, order.size(), path_utf8(dir))) {
        note("not cleared");
        return exit_failure;
    }
    // A measurement taken while we compared would be lost unseen: the table must not have moved.
    uint32_t count_again = 0;
    std::vector<vexrec::entry_row> again;
    if (int32_t r = read_whole_table(rq, *s, count_again, again, what_failed)) {
        error(what_failed + " failed: " + explain(r) + "; nothing cleared");
        return exit_command;
    }
    if (count_again != count || !same_entries(again, held)) {
        error("the instrument's log changed while it was being compared; nothing cleared");
        return exit_failure;
    }
    // Marked first: should the answer be lost, the log may be gone, and a folder marked in
    // vain costs only a new folder next time, where an unmarked one could be continued by a
    // new log.
    try {
        mark_cleared(dir, account, order.size());
    } catch (const std::exception &ex) {
        error(std::string(ex.what()) + "; the folder cannot be marked as cleared, so nothing "
                                       "cleared");
        return exit_failure;
    }
    int32_t r = logged("clear log", vexmo_clear_logs(s->handle(), clear_value, 1));
    if (r != 0) {
        error("clearing the log failed: " + explain(r) + "; " + path_utf8(dir / "log.json") +
              " is marked as cleared all the same, since the log may be gone");
        return exit_command;
    }
    note("cleared the log of " + serial + " (" + std::to_string(order.size()) +
         " records, all verified in " + path_utf8(dir) + ")");
    return exit_ok;
}

} // namespace vexmo
