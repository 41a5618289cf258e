// SPDX-License-Identifier: MIT
#include "soak_check.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "run_program.h"

namespace e2e {

namespace {

// Judges a download run against a known good result, by its printout or by the record files it
// saved. split_clean_printout cuts a fault-free printout into parts, and judge_printout walks
// another printout through them in order, accepting an error line where a part may fail.
// read_manifest and expected_records work out which files a log should yield, files_in reads what
// a folder holds, and judge_records compares the two. A run may fail, but it must say so, and what
// it did deliver must match exactly.
const char disconnected[] = "\n\nDevice disconnected.\n";
const char download_failed[] = "\nError downloading data!\n";

// Each line keeps its newline, so joining the lines gives the text back; "a\nb" yields "a\n" and
// "b", and an empty text yields no lines.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size() - 1;
        lines.push_back(text.substr(at, nl - at + 1));
        at = nl + 1;
    }
    return lines;
}

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A record's first line opens with its lead value and a colon.
bool is_record_start(const std::string &line) {
    // The value may be negative: "-12: ..." passes with two digits counted, while "-:" fails for
    // having none.
    size_t i = line[0] == '-' ? 1 : 0;
    size_t digits = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i, ++digits;
    return digits > 0 && i < line.size() && line[i] == ':';
}

// A reading position in a printout. It moves only on a full match, so after a failed attempt the
// caller can try another text at the same place. It refers to the text without copying it, so the
// text must outlive it.
struct cursor {
    const std::string &text;
    size_t at = 0;

    bool eat(const std::string &s) {
        if (text.compare(at, s.size(), s) != 0)
            return false;
        at += s.size();
        return true;
    }
    // "Command NAME error(code=N)!" with any decimal N.
    bool eat_error_line(const char *name) {
        // The opening words may match while the number or the ending does not; going back to save
        // keeps a failed attempt from consuming anything.
        size_t save = at;
        if (!eat(std::string("Command ") + name + " error(code="))
            return false;
        if (at < text.size() && text[at] == '-')
            ++at;
        size_t digits = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at, ++digits;
        if (digits == 0 || !eat(")!\n")) {
            at = save;
            return false;
        }
        return true;
    }
    bool at_end() const { return at == text.size(); }
};

} // namespace

// Returns false as soon as the layout deviates, which can leave out partly filled; use it only
// after true.
bool split_clean_printout(const std::string &text, clean_printout &out) {
    std::vector<std::string> lines = split_lines(text);
    // devices (2+), 4 connected lines, fw, serial, date, time, 2 empty, table line, ..., tail 3
    size_t i = 0;
    if (lines.size() < 20 || lines[i] != "Found devices:\n")
        return false;
    out = {};
    out.devices = lines[i++];
    while (i < lines.size() && starts_with(lines[i], "   "))
        out.devices += lines[i++];
    // The expected text is four lines once split: two empty ones, "Device connected." and another
    // empty one.
    for (int k = 0; k < 4 && i < lines.size(); ++k)
        out.connected += lines[i++];
    // The seven lines still needed are firmware, serial number, two of time, two empty ones and
    // the table line; checking here keeps the indexing below in range.
    if (out.connected != "\n\nDevice connected.\n\n" || i + 7 > lines.size())
        return false;
    out.fw_line = lines[i++];
    out.serial_line = lines[i++];
    out.time_lines = lines[i] + lines[i + 1];
    i += 2;
    if (!starts_with(out.fw_line, "FW version:") || !starts_with(out.serial_line, "Serial No:") ||
        !starts_with(out.time_lines, "Date:") || lines[i] != "\n" || lines[i + 1] != "\n")
        return false;
    i += 2;
    out.table_line = lines[i++];
    if (!starts_with(out.table_line, "Downloading entry table("))
        return false;
    // The listing ends with its two empty lines; the printout ends with the disconnection.
    const size_t tail = lines.size() - 3;
    if (text.size() < std::strlen(disconnected) ||
        text.compare(text.size() - std::strlen(disconnected), std::string::npos, disconnected))
        return false;
    // A single empty line belongs to the listing; only two in a row end it. Stopping at tail keeps
    // the disconnection's own empty lines from being taken for that end.
    while (i < tail && !(lines[i] == "\n" && i + 1 < tail && lines[i + 1] == "\n"))
        out.listing += lines[i++];
    if (i >= tail)
        return false;
    // The loop stops before the two empty lines, so they are put back for judge_printout to match
    // them as part of the listing.
    out.listing += "\n\n";
    i += 2;
    for (; i < tail; ++i) {
        // Lines that do not open a record continue the latest one, so text ahead of the first
        // record is refused. A log without records passes with an empty list.
        if (is_record_start(lines[i]))
            out.records.emplace_back();
        else if (out.records.empty())
            return false;
        out.records.back() += lines[i];
    }
    return true;
}

// Walks the printout once from front to back; every part must appear at its place, either as in
// clean or replaced by its error line.
judgement judge_printout(const clean_printout &clean, const std::string &out) {
    judgement j;
    auto astray = [&j](std::string where) {
        j.detail = std::move(where);
        return j;
    };
    cursor c{out};
    if (!c.eat(clean.devices))
        return astray("device list");
    // Without a connection nothing else can follow, so the run counts as reported only if the text
    // ends here. The detail is set in both cases and has meaning only for the wrong verdict.
    if (c.eat("Device connection error!\n")) {
        j.v = c.at_end() ? verdict::reported_error : verdict::wrong;
        j.detail = "output after the connection error";
        return j;
    }
    if (!c.eat(clean.connected))
        return astray("connection lines");

    bool reported = false;
    // A failed query does not end the run, so checking goes on with the next part. Assigning false
    // to reported loses nothing, because each caller then returns at once.
    auto shown_or_reported = [&](const std::string &lines, const char *name) {
        if (c.eat(lines))
            return true;
        return reported = c.eat_error_line(name);
    };
    if (!shown_or_reported(clean.fw_line, "disp_fw_version"))
        return astray("firmware version");
    if (!shown_or_reported(clean.serial_line, "disp_serial_no"))
        return astray("serial number");
    if (!shown_or_reported(clean.time_lines, "disp_time"))
        return astray("clock");
    if (!c.eat("\n\n"))
        return astray("empty lines before the download");

    // The same command name can fail at two points, told apart by whether the table line came
    // first. Either way the listing and records are skipped and the disconnection must follow.
    if (c.eat_error_line("download_all_meas")) {
        reported = true; // parameter block
    } else if (!c.eat(clean.table_line)) {
        return astray("entry count");
    } else if (c.eat_error_line("download_all_meas")) {
        reported = true; // entry table
    } else if (!c.eat(clean.listing)) {
        return astray("entry listing");
    } else {
        size_t printed = 0;
        // Stops at the first record that differs, so printed is also the index of the one in
        // question.
        while (printed < clean.records.size() && c.eat(clean.records[printed]))
            ++printed;
        // The command's error line is optional, but the failure message is what makes a short
        // download acceptable. With two of three records matched and no such message, the detail
        // names record 3 of 3.
        bool read_error = c.eat_error_line("download_record");
        if (c.eat(download_failed)) {
            reported = true;
        } else if (read_error || printed < clean.records.size()) {
            return astray("record " + std::to_string(printed + 1) + " of " +
                          std::to_string(clean.records.size()) +
                          " is wrong, repeated or missing without an error");
        }
    }
    // Required after reported errors too: a run that breaks off or prints more than this is not
    // accepted.
    if (!c.eat(disconnected) || !c.at_end())
        return astray("end of the printout");
    j.v = reported ? verdict::reported_error : verdict::clean;
    return j;
}

// Returns an empty string on success, else the reason; out may then hold the entries read before
// the bad line.
std::string read_manifest(const std::string &log_dir, std::vector<manifest_entry> &out) {
    namespace fs = std::filesystem;
    out.clear();
    const std::string manifest = read_file((fs::path(log_dir) / "manifest.txt").string());
    // read_file gives an empty string for a file it cannot open, so a missing and an empty
    // manifest end alike.
    if (manifest.empty())
        return "no manifest.txt in " + log_dir;
    std::istringstream in(manifest);
    for (std::string line; std::getline(in, line);) {
        // Entry lines are "<index> <value> <flags>"; the other lines open with a key word.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::istringstream words(line);
        unsigned long long index, value, flags;
        // A larger value would lose its upper bits in the cast to uint32_t below.
        if (!(words >> index >> value >> flags) || value > 0xFFFFFFFFull)
            return "unreadable manifest line: " + line;
        out.push_back({uint32_t(index), uint32_t(value), uint32_t(flags)});
    }
    return "";
}

std::string expected_records(const std::string &log_dir, record_files &out) {
    namespace fs = std::filesystem;
    out.clear();
    std::vector<manifest_entry> entries;
    if (std::string why = read_manifest(log_dir, entries); !why.empty())
        return why;
    for (const auto &e : entries) {
        // Such an entry has no record to download, so no file is demanded for it.
        if (e.value == 0)
            continue;
        char name[32];
        // Index 7 gives meas0007.dat, the key under which judge_records looks up the saved file.
        std::snprintf(name, sizeof name, "meas%.4u.dat", unsigned(e.index));
        const fs::path file = fs::path(log_dir) / "meas" / name;
        std::error_code ec;
        // read_file cannot tell a missing file from an empty one, so existence is checked first.
        if (!fs::is_regular_file(file, ec))
            return "no record file " + file.string();
        out[name] = read_file(file.string());
    }
    return "";
}

// A folder that cannot be opened gives an empty map instead of an exception. Anything but a
// regular file gets a placeholder text, so it still shows up in a comparison.
record_files files_in(const std::string &dir) {
    namespace fs = std::filesystem;
    record_files files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().filename().string()] =
            it->is_regular_file() ? read_file(it->path().string()) : "(not a regular file)";
    return files;
}

namespace {

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Saved files are checked before the exit code is considered, so a wrong byte is never excused by
// a reported error.
judgement judge_records(const record_files &expected, const record_files &written, int exit_code,
                        const std::string &err) {
    judgement j;
    size_t saved = 0;
    for (const auto &[name, bytes] : written) {
        if (ends_with(name, ".part"))
            continue;
        ++saved;
        auto want = expected.find(name);
        if (want == expected.end()) {
            j.detail = "unexpected file " + name;
            return j;
        }
        if (bytes != want->second) {
            // Finds the first difference for the message; if one is a prefix of the other, that is
            // the shorter length, as in 100 bytes saved of 4063 differing from byte 100.
            size_t at = 0;
            while (at < bytes.size() && at < want->second.size() && bytes[at] == want->second[at])
                ++at;
            j.detail = name + " differs from byte " + std::to_string(at) + " on (" +
                       std::to_string(bytes.size()) + " bytes saved, " +
                       std::to_string(want->second.size()) + " in the log)";
            return j;
        }
    }
    std::vector<std::string> missing;
    for (const auto &[name, bytes] : expected)
        if (!written.count(name))
            missing.push_back(name);
    // A failed connection (4) or command (5) ends the run before any record is fetched.
    const bool before_download = (exit_code == 4 || exit_code == 5) && saved == 0;
    // Exit code 0 claims a complete download, so it is accepted only with nothing missing.
    if (exit_code == 0 && missing.empty()) {
        j.v = verdict::clean;
    } else if (exit_code == 0) {
        j.detail = "exit code 0 with " + std::to_string(missing.size()) + " of " +
                   std::to_string(expected.size()) + " records missing";
    } else if (exit_code != 6 && !before_download) {
        j.detail = "exit code " + std::to_string(exit_code) + " with " + std::to_string(saved) +
                   " records saved";
    } else if (missing.empty()) {
        // A run that reports failure must lack at least one record, or its exit code contradicts
        // the folder.
        j.detail = "exit code 6 with every record saved";
    } else if (err.find("vexmo: ") == std::string::npos) {
        j.detail = "exit code " + std::to_string(exit_code) + " without an error of vexmo";
    } else {
        // Records are missing, but the exit code admits it, stderr carries a message, and those
        // that were saved match.
        j.v = verdict::reported_error;
    }
    return j;
}

} // namespace e2e
