// SPDX-License-Identifier: MIT
#include "saved_log.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "file_io.h"

namespace vexmo {

namespace {

// 65,536 records at about 300 bytes each, with room to spare.
constexpr uintmax_t log_json_limit = 64u << 20;
constexpr int log_json_depth_limit = 32;

// Thrown out of the parser's callback to break off the parse, and caught in read_saved_log.
struct too_deep {};

} // namespace

// problem must come in empty: the check before the file is opened takes any text in it as a
// failure.
saved_log read_saved_log(const fs::path &dir, nlohmann::json &doc, std::string &problem) {
    fs::path path = dir / "log.json";
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link is not reported as absent
    // but goes on to the checks below.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return saved_log::absent;
    std::string kind = file_io::not_regular(path);
    // The size is asked only of a regular file, and before anything is read, so an oversized file
    // never gets into memory.
    uintmax_t size = kind.empty() ? fs::file_size(path, ec) : 0;
    if (!kind.empty())
        problem = "it is " + kind;
    else if (ec)
        problem = ec.message();
    else if (size > log_json_limit)
        problem = "it is larger than any log.json vexmo writes";
    if (!problem.empty())
        return saved_log::unreadable;
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        // The last argument turns parse exceptions off: malformed text gives a discarded value,
        // tested below. The callback keeps every value and throws at a depth of 33.
        doc = nlohmann::json::parse(
            text,
            [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
                if (depth > log_json_depth_limit)
                    throw too_deep{};
                return true;
            },
            false);
    } catch (const too_deep &) {
        problem = "it is nested deeper than any log.json vexmo writes";
        return saved_log::unreadable;
    }
    if (doc.is_discarded() || !doc.is_object()) {
        problem = "it is not a JSON object as vexmo writes it";
        return saved_log::unreadable;
    }
    return saved_log::ok;
}

// Entries without a string file and sha256 are skipped, not reported. When a file is listed twice
// the later entry wins, so "damaged" overrides "records".
checksum_map log_checksums(const nlohmann::json &doc) {
    checksum_map sums;
    for (const char *list : {"records", "damaged"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array())
            continue;
        for (const auto &r : *it) {
            if (!r.is_object())
                continue;
            auto file = r.find("file"), sha = r.find("sha256");
            if (file != r.end() && sha != r.end() && file->is_string() && sha->is_string())
                sums[file->get<std::string>()] = sha->get<std::string>();
        }
    }
    return sums;
}

} // namespace vexmo
