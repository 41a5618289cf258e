// SPDX-License-Identifier: MIT
#include "instrument_info.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "clock_zone.h"
#include "exit_codes.h"
#include "instrument.h"
#include "log_table.h"
#include "messages.h"
#include "saved_folder.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

using nlohmann::json;

// Two lowercase hex digits for each byte, with no separators: the bytes 0x0a, 0xff give "0aff".
// The four chars of b hold the two digits and their NUL.
std::string hex_of(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// printf onto the end of out, however long.
[[gnu::format(printf, 2, 3)]] void append(std::string &out, const char *format, ...) {
    // vsnprintf uses up the va_list it is given, so the measuring pass takes args and the writing
    // pass takes the copy.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format that yields nothing, or an encoding error (negative n), leaves out as it was.
    if (n > 0) {
        const size_t at = out.size();
        // One char more than the text, for the NUL vsnprintf writes, and cut off again below. With
        // 5 chars in out and n = 3, it grows to 9, is written from 5 and ends at 8.
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(out.data() + at, size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

} // namespace

// Both forms are made from j: the reads fill it first, and a failed one adds to failed without
// stopping the rest, so the output covers whatever could be read.
int instrument_info(session &s, bool as_text, std::string &out) {
    // Every member is there; one whose read failed is null.
    json j = {{"link", s.conn()},          {"serial", s.serial()}, {"firmware", nullptr},
              {"model_revision", nullptr}, {"clock", nullptr},     {"clock_offset_s", nullptr},
              {"log_entries", nullptr},    {"records", nullptr},   {"memory_use", nullptr},
              {"memory_text", nullptr},    {"status", nullptr}};
    // Merged over the nulls above: a member not replaced here stays null, which is how the loop
    // over firmware, model_revision and clock further down finds failures.
    j.update(describe_instrument(s.handle(), s.serial(), s.conn()));
    int failed = 0;
    std::vector<vexrec::entry_row> table;
    std::string what_failed;
    int32_t r = read_entry_table(s, 0, table, what_failed);
    if (r == 0) {
        j["log_entries"] = table.size();
        j["records"] = record_entries(table).size();
    } else {
        error(what_failed + " failed: " + explain(r));
        ++failed;
    }
    int32_t usage = 0;
    // Zeroed and one char longer than the length passed, so a text that fills that length still
    // ends in a NUL.
    char text[M21_MEMORY_TEXT_MAX + 1] = {};
    r = logged("read memory use",
               M21_Memory_Usage(s.handle(), &usage, text, M21_MEMORY_TEXT_MAX, 1));
    if (r == 0) {
        j["memory_use"] = usage;
        // An empty text stays null, so the text form falls back to the number.
        if (text[0])
            j["memory_text"] = std::string(text);
    } else {
        ++failed, error("reading the memory use failed: " + explain(r));
    }
    uint8_t status[M21_STATUS_SIZE] = {};
    r = logged("read status", vexmo_get_status(s.handle(), status, 1));
    if (r == 0)
        j["status"] = hex_of(status, sizeof status);
    else
        ++failed, error("reading the status failed: " + explain(r));
    for (const char *key : {"firmware", "model_revision", "clock"})
        if (j[key].is_null())
            ++failed,
                error(std::string("reading the ") + key + " failed (run with -v for the cause)");
    if (!as_text) {
        j["schema"] = "vexmo.info/1";
        // With replace, bytes that are not valid UTF-8 become U+FFFD; the default handler would
        // throw.
        out = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        return failed ? exit_command : exit_ok;
    }
    append(out, "Link:            %s\n", s.conn().c_str());
    append(out, "Serial number:   %s\n", s.serial().c_str());
    if (!j["firmware"].is_null())
        append(out, "Firmware:        %s\n", j["firmware"].get<std::string>().c_str());
    if (!j["model_revision"].is_null())
        append(out, "Model revision:  %u\n", j["model_revision"].get<uint32_t>());
    // clock_offset_s must hold a number whenever clock does, since get throws on null. The sign is
    // printed either way, as in "+3 s".
    if (!j["clock"].is_null())
        append(out, "Clock:           %s (%+lld s from this computer)\n",
               j["clock"].get<std::string>().c_str(),
               (long long)j["clock_offset_s"].get<int64_t>());
    if (std::string zone = other_zone_note(j); !zone.empty())
        append(out, "Clock zone:      %s\n", zone.c_str());
    // log_entries and records are set together, so one test covers both.
    if (!j["log_entries"].is_null())
        // msvcrt's printf, which mingw checks formats against, has no %zu.
        append(out, "Log entries:     %llu (%llu records)\n",
               (unsigned long long)j["log_entries"].get<size_t>(),
               (unsigned long long)j["records"].get<size_t>());
    // The instrument's own text says more than the number when it sends one.
    if (!j["memory_text"].is_null())
        append(out, "Memory use:      %s\n", j["memory_text"].get<std::string>().c_str());
    else if (!j["memory_use"].is_null())
        append(out, "Memory use:      %d\n", j["memory_use"].get<int32_t>());
    if (!j["status"].is_null())
        append(out, "Status:          %s\n", j["status"].get<std::string>().c_str());
    return failed ? exit_command : exit_ok;
}

} // namespace vexmo
