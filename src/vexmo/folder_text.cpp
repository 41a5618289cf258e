// SPDX-License-Identifier: MIT
#include "folder_text.h"

#include <algorithm>
#include <cstdint>

namespace vexmo {

using json = nlohmann::json;

// Reads lines of 64 lowercase hex digits, two spaces and a file name, and passes over any other
// line without an error. Text with no such line gives an empty map.
checksum_map parse_checksums(std::string_view text) {
    checksum_map sums;
    while (!text.empty()) {
        // A last line without a newline leaves end at npos: substr then takes the rest and the
        // text is emptied, which ends the loop.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // 67 is 64 digits, two spaces and at least one character of name. The digit search may
        // stop at 64, the first space, but not earlier.
        if (line.size() < 67 || line.substr(64, 2) != "  " ||
            line.find_first_not_of("0123456789abcdef") < 64)
            continue;
        // vexmo names no file with a control character; such a line is not one it wrote.
        std::string_view file = line.substr(66);
        if (std::any_of(file.begin(), file.end(),
                        [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }))
            continue;
        // When a file is named twice, the later line wins.
        sums[std::string(line.substr(66))] = std::string(line.substr(0, 64));
    }
    return sums;
}

bool parse_folder_json(std::string_view text, json &doc, std::string &problem,
                       const char *only_member) {
    // A null only_member gives a span of length 0, which means no filter; an empty name would
    // instead filter out every member not so named.
    const std::string_view one[] = {only_member ? only_member : ""};
    return parse_folder_json(text, doc, problem,
                             std::span<const std::string_view>(one, only_member ? 1 : 0));
}

bool parse_folder_json(std::string_view text, json &doc, std::string &problem,
                       std::span<const std::string_view> only_members) {
    bool too_deep = false;
    // The parser keeps its own stack; refusing each value past the limit keeps it from being
    // built, and the flag refuses the whole document.
    auto limit = [&](int depth, json::parse_event_t event, json &parsed) {
        // The outermost value starts at depth 0, so max_json_depth levels are accepted: with a
        // limit of 2, "[[]]" passes and the third bracket of "[[[]]]" is refused at depth 2.
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= max_json_depth) {
            too_deep = true;
            return false;
        }
        // Refusing a key drops its value from the document, not from the syntax check.
        if (!only_members.empty() && event == json::parse_event_t::key && depth == 1)
            return std::find(only_members.begin(), only_members.end(),
                             parsed.get_ref<const std::string &>()) != only_members.end();
        return true;
    };
    doc = json::parse(text.begin(), text.end(), limit, false);
    // Tested before the syntax result, because text can be both too deep and discarded, and depth
    // is then the reason given.
    if (too_deep) {
        doc = nullptr;
        problem = "nested more than " + std::to_string(max_json_depth) + " deep";
        return false;
    }
    if (doc.is_discarded()) {
        doc = nullptr;
        problem = "not JSON";
        return false;
    }
    return true;
}

// Gives an empty string for a log of any other shape, so the caller need not check the log first.
std::string log_owner(const json &log) {
    if (!log.is_object())
        return {};
    auto inst = log.find("instrument");
    if (inst == log.end() || !inst->is_object())
        return {};
    auto serial = inst->find("serial");
    if (serial == inst->end() || !serial->is_string())
        return {};
    return serial->get<std::string>();
}

// Copies just these members, and only those present; the lists of records are left behind.
json log_info(const json &log) {
    json info = json::object();
    if (!log.is_object())
        return info;
    for (const char *key : {"instrument", "downloaded", "time", "geotag"})
        if (auto it = log.find(key); it != log.end())
            info[key] = *it;
    return info;
}

} // namespace vexmo
