// SPDX-License-Identifier: MIT
// vexmo clear --verified: the only command that deletes data on the instrument, and only once
// every record it holds has been read again and found identical in the folder.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "log_table.h"
#include "meas_record.h"
#include "record_fetch.h"
#include "record_reader.h"
#include "conn_target.h"
#include "saved_folder.h"
#include "session.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

constexpr int32_t clear_value = 0;

bool confirmed(const std::string &serial, size_t records, const fs::path &dir) {
    std::fprintf(stderr, "Clear the log of %s? Its %zu records match %s. Type yes to clear: ",
                 serial.c_str(), records, dir.string().c_str());
    std::string answer;
    return std::getline(std::cin, answer) && answer == "yes";
}

} // namespace

int cmd_clear(const std::string &dir_text, bool yes) {
    fs::path dir(dir_text);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error(dir_text + ": no such folder");
        return exit_failure;
    }
    if (!yes && !stdin_is_terminal()) {
        error("clear asks for confirmation on a terminal; pass --yes to clear without asking");
        return exit_usage;
    }
    library_scope lib;
    std::unique_ptr<session> s;
    if (int rc = session::open(options().conn, &lib, s))
        return rc;
    std::string owner = folder_other_owner(dir, s->serial());
    if (!owner.empty()) {
        error(dir.string() + " holds the log of " + owner + ", not of " + s->serial() +
              "; nothing cleared");
        return exit_failure;
    }
    std::vector<vexrec::entry_row> table;
    std::string what_failed;
    if (int32_t r = read_entry_table(*s, 0, table, what_failed)) {
        error(what_failed + " failed: " + explain(r) + "; nothing cleared");
        return exit_command;
    }
    // A count that falls short of the log would leave records unverified and then clear them.
    std::vector<vexrec::entry_row> past;
    int32_t past_result = read_entries_from(*s, uint32_t(table.size()), past);
    // An instrument that refuses to list past its count shows no record there.
    if (past_result != 0 && past_result != VEXMO_REFUSED) {
        error("cannot look past the " + std::to_string(table.size()) + " log entries the " +
              "instrument reports: " + explain(past_result) + "; nothing cleared");
        return exit_command;
    }
    if (!past.empty()) {
        error("the instrument reports " + std::to_string(table.size()) +
              " log entries, but entry " + std::to_string(past.front().index) +
              " past them holds a record; nothing cleared");
        return exit_failure;
    }
    auto order = record_entries(table);
    record_reader reader = reader_for(*s);
    int mismatches = 0;
    for (const auto &e : order) {
        std::string file = vexrec::record_file_name(e.index);
        std::vector<uint8_t> saved, held(vexrec::record_size);
        std::string problem;
        if (!load_record(dir, file, saved, problem)) {
            error(file + ": " + problem + " in " + dir.string());
            ++mismatches;
            continue;
        }
        int32_t offset = 0;
        read_failure failure;
        auto read_fn = [&](int32_t off, int32_t len, uint8_t *dest, int32_t &count) {
            return logged("read " + file + " at " + std::to_string(off),
                          vexmo_read_file(s->handle(), file.c_str(), dest, off, len, &count, 1));
        };
        if (!reader.read(read_fn, held.data(), int32_t(held.size()), offset, failure)) {
            error(file + ": cannot read it from the instrument to compare: " + failure.cause +
                  (failure.result ? ": " + explain(failure.result) : std::string()) +
                  "; nothing cleared");
            return exit_command;
        }
        if (held != saved) {
            error(file + ": the copy in " + dir.string() + " differs from the instrument's");
            ++mismatches;
        }
    }
    if (mismatches) {
        error(std::to_string(mismatches) + " of " + std::to_string(order.size()) +
              " records are not safely in " + dir.string() +
              "; nothing cleared (run vexmo download first)");
        return exit_failure;
    }
    if (!yes && !confirmed(s->serial(), order.size(), dir)) {
        note("not cleared");
        return exit_failure;
    }
    // A measurement taken while we compared would be lost unseen: the table must not have moved.
    std::vector<vexrec::entry_row> again;
    if (int32_t r = read_entry_table(*s, 0, again, what_failed)) {
        error(what_failed + " failed: " + explain(r) + "; nothing cleared");
        return exit_command;
    }
    auto now_held = record_entries(again);
    auto same = [](const vexrec::entry_row &a, const vexrec::entry_row &b) {
        return a.index == b.index && a.value == b.value;
    };
    if (!std::equal(now_held.begin(), now_held.end(), order.begin(), order.end(), same)) {
        error("the instrument's log changed while it was being compared; nothing cleared");
        return exit_failure;
    }
    int32_t r = logged("clear log", vexmo_clear_logs(s->handle(), clear_value, 1));
    if (r != 0) {
        error("clearing the log failed: " + explain(r));
        return exit_command;
    }
    note("cleared the log of " + s->serial() + " (" + std::to_string(order.size()) +
         " records, all verified in " + dir.string() + ")");
    return exit_ok;
}

} // namespace vexmo
