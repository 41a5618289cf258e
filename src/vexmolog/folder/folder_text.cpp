// SPDX-License-Identifier: MIT
#include "folder_text.h"

#include "log_json.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vexmo {

using json = nlohmann::json;

checksum_map parse_checksums(std::string_view text) {
    checksum_map sums;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() < 67 || line.substr(64, 2) != "  " ||
            line.find_first_not_of("0123456789abcdef") < 64)
            continue;
        // vexmo names no file with a control character; such a line is not one it wrote.
        std::string_view file = line.substr(66);
        if (std::any_of(file.begin(), file.end(),
                        [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }))
            continue;
        sums[std::string(line.substr(66))] = std::string(line.substr(0, 64));
    }
    return sums;
}

bool parse_folder_json(std::string_view text, json &doc, std::string &problem,
                       const char *only_member) {
    const std::string_view one[] = {only_member ? only_member : ""};
    return parse_folder_json(text, doc, problem,
                             std::span<const std::string_view>(one, only_member ? 1 : 0));
}

std::string log_owner(const json &log) {
    if (!log.is_object())
        return {};
    auto inst = log.find(log_member::instrument);
    if (inst == log.end() || !inst->is_object())
        return {};
    auto serial = inst->find(log_member::serial);
    if (serial == inst->end() || !serial->is_string())
        return {};
    return serial->get<std::string>();
}

namespace {

// Follows the events of the whole text and keeps what log_owner would take from the document:
// of each top-level "instrument" member (the last one counts, as in a parsed object), the last
// string "serial" directly inside it when it is an object.
struct owner_reader {
    std::string owner;
    // Non-null: the lexing stops where an "instrument" member naming this serial ends.
    const std::string *stop_at = nullptr;
    bool stopped = false;
    bool too_deep = false;
    int open = 0;                 // objects and arrays begun and not yet ended
    bool instrument_next = false; // the next value is a top-level "instrument"'s
    bool in_instrument = false;   // inside that value, an object
    bool serial_next = false;     // the next value is that object's "serial"

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t) { return scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(); }
    bool number_float(json::number_float_t, const json::string_t &) { return scalar(); }
    bool binary(json::binary_t &) { return scalar(); }
    bool string(json::string_t &text) {
        begin_value(&text);
        return true;
    }
    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool key(json::string_t &name) {
        if (open == 1) {
            // A later member of the same name replaces the earlier one.
            instrument_next = name == log_member::instrument;
            if (instrument_next)
                owner.clear();
        } else if (open == 2 && in_instrument) {
            serial_next = name == log_member::serial;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

private:
    // A value begins; text: its text when it is a string.
    void begin_value(const std::string *text) {
        if (serial_next)
            owner = text ? *text : std::string();
        serial_next = instrument_next = false;
    }
    bool scalar() {
        begin_value(nullptr);
        return true;
    }
    bool start(bool object) {
        const bool instrument = instrument_next && object;
        begin_value(nullptr);
        if (open >= max_json_depth) {
            too_deep = true;
            return false;
        }
        in_instrument = in_instrument || instrument;
        ++open;
        return true;
    }
    bool end() {
        if (--open == 1 && in_instrument) {
            in_instrument = false;
            if (stop_at && owner == *stop_at) {
                stopped = true;
                return false;
            }
        }
        return true;
    }
};

// A position in the text that tells the caller how far the lexer has read.
struct counting_iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;
    const char *at;
    const char **furthest;
    reference operator*() const { return *at; }
    counting_iterator &operator++() {
        *furthest = ++at;
        return *this;
    }
    counting_iterator operator++(int) {
        counting_iterator was = *this;
        ++*this;
        return was;
    }
    bool operator==(const counting_iterator &o) const { return at == o.at; }
    bool operator!=(const counting_iterator &o) const { return at != o.at; }
};

// log_text_owner's reading, stopping early as stop_at allows; rest: where the lexer stopped.
bool read_owner(std::string_view text, owner_reader &reader, std::string_view &rest) {
    const char *furthest = text.data();
    counting_iterator first{text.data(), &furthest}, last{text.data() + text.size(), &furthest};
    bool ok = json::sax_parse(first, last, &reader);
    rest = text.substr(size_t(furthest - text.data()));
    return ok;
}

} // namespace

bool log_text_owner(std::string_view text, std::string &owner, std::string &problem) {
    owner_reader reader;
    bool ok = json::sax_parse(text.begin(), text.end(), &reader);
    owner.clear();
    if (reader.too_deep) {
        problem = "nested more than " + std::to_string(max_json_depth) + " deep";
        return false;
    }
    if (!ok) {
        problem = "not JSON";
        return false;
    }
    owner = std::move(reader.owner);
    return true;
}

std::string log_text_other_owner(std::string_view text, const std::string &serial,
                                 std::string &problem) {
    problem.clear();
    owner_reader reader;
    reader.stop_at = &serial;
    std::string_view rest;
    read_owner(text, reader, rest);
    // Another top-level "instrument" key can only be spelt with its name in quotes or with an
    // escape: without either, the rest cannot name another owner, whatever else it holds.
    if (reader.stopped && rest.find("\"instrument\"") == std::string_view::npos &&
        rest.find("\\u") == std::string_view::npos)
        return {};
    std::string owner;
    if (!log_text_owner(text, owner, problem) || owner == serial)
        return {};
    return owner;
}

json log_info(const json &log) {
    json info = json::object();
    if (!log.is_object())
        return info;
    for (const char *key : {log_member::instrument, log_member::downloaded, log_member::time,
                            log_member::geotag, log_member::cleared})
        if (auto it = log.find(key); it != log.end())
            info[key] = *it;
    return info;
}

} // namespace vexmo
