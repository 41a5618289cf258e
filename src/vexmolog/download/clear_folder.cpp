// SPDX-License-Identifier: MIT
#include "clear_folder.h"

#include <type_traits>

#include "folder_text.h"
#include "instrument.h"
#include "log_json.h"
#include "saved_log.h"
#include "sha256.h"
#include "utf8_path.h"

namespace vexmo {

using json = nlohmann::json;

// Checks run from log.json to its owner to SHA256SUMS, and the first failure sets problem. On
// false, account may be partly filled, so it must not be used. Its entries are not touched here.
bool read_account(const fs::path &dir, const std::string &serial, folder_account &account,
                  std::string &problem) {
    const std::string log_path = path_utf8(dir / "log.json");
    switch (read_saved_log(dir, account.log, problem)) {
    case saved_log::absent:
        problem = "no log.json in " + path_utf8(dir);
        return false;
    case saved_log::unreadable:
        problem = log_path + ": " + problem;
        return false;
    case saved_log::ok:
        break;
    }
    std::string owner = log_owner(account.log);
    if (owner != serial) {
        problem = log_path +
                  (owner.empty() ? " names no instrument" : " names the instrument " + owner) +
                  ", not " + serial;
        return false;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link with no target counts as present and is left
    // to read_checksums to judge.
    if (!fs::exists(fs::symlink_status(dir / "SHA256SUMS", ec))) {
        problem = "no SHA256SUMS in " + path_utf8(dir);
        return false;
    }
    if (!read_checksums(dir, account.sums, problem))
        return false;
    // Starts empty so that a reused account keeps no old listings. Malformed items are skipped,
    // and record_unkept then reports their files as not listed; if a file is listed twice, the
    // last one counts.
    account.listed.clear();
    auto records = account.log.find(log_member::records);
    if (records != account.log.end() && records->is_array())
        for (const json &r : *records)
            if (r.is_object() && r.contains(log_member::file) && r[log_member::file].is_string())
                account.listed[r[log_member::file].get<std::string>()] = r;
    return true;
}

namespace {

// Whether r[key] is want, held in the JSON type that download writes it with.
template <typename T> bool member_is(const json &r, const char *key, const T &want) {
    // The type is tested before the value is read, because get would throw on a string where a
    // number is wanted. A missing member, "5" or 5.0 does not match the integer 5.
    auto it = r.find(key);
    if (it == r.end())
        return false;
    if constexpr (std::is_same_v<T, bool>)
        return it->is_boolean() && it->template get<bool>() == want;
    else if constexpr (std::is_same_v<T, std::string>)
        return it->is_string() && it->template get<std::string>() == want;
    else
        return it->is_number_integer() && it->template get<int64_t>() == int64_t(want);
}

} // namespace

// Returns the first reason found, going from the file itself to SHA256SUMS and then to log.json.
// bytes is filled before the checksums are compared, so it holds a proven record only when the
// result is empty.
std::string record_unkept(const fs::path &dir, const folder_account &account,
                          const vexrec::entry_row &e, std::vector<uint8_t> &bytes) {
    const std::string file = vexrec::record_file_name(e.index);
    std::string problem;
    if (!load_record(dir, file, bytes, problem))
        return problem;
    const std::string sha = sha256_hex(bytes.data(), bytes.size());
    auto sum = account.sums.find(file);
    if (sum == account.sums.end())
        return "SHA256SUMS lists no checksum for it";
    if (sum->second != sha)
        return "its SHA-256 differs from the one in SHA256SUMS";
    auto listed = account.listed.find(file);
    if (listed == account.listed.end())
        return "log.json does not list it among its records";
    const json &r = listed->second;
    if (!member_is(r, log_member::sha256, sha))
        return "its SHA-256 differs from the one log.json lists";
    // The note is the lowest bit of flags: 3 must be listed as true and 2 as false.
    if (!member_is(r, log_member::entry, e.index) || !member_is(r, log_member::value, e.value) ||
        !member_is(r, log_member::note, bool(e.flags & 1)))
        return "log.json lists it with another entry, value or note than entries.csv";
    return {};
}

void mark_cleared(const fs::path &dir, const folder_account &account, size_t records) {
    // Works on a copy of the log as read_account left it, not on the file as it is now, so changes
    // made to log.json in between would be overwritten. An earlier "cleared" member is replaced.
    json log = account.log;
    log[log_member::cleared] = {{log_member::time, utc_now_iso()}, {log_member::records, records}};
    write_text_atomic(dir / "log.json", log.dump(2) + "\n");
}

} // namespace vexmo
