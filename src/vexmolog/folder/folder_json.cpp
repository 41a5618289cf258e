// SPDX-License-Identifier: MIT
// log.json and its kind read in one linear pass: a SAX handler that builds only the top-level
// members asked for and refuses nesting past max_json_depth. nlohmann's callback parser, which
// could do the same, looks through the enclosing array after each object it builds, and so
// took quadratic time over a log's record list.
#include <algorithm>
#include <vector>

#include "folder_text.h"

namespace vexmo {

namespace {

using json = nlohmann::json;

class member_builder {
public:
    explicit member_builder(std::span<const std::string_view> only) : only_(only) {}

    json root;
    bool too_deep = false;

    bool null() { return value(nullptr); }
    bool boolean(bool b) { return value(b); }
    bool number_integer(json::number_integer_t n) { return value(n); }
    bool number_unsigned(json::number_unsigned_t n) { return value(n); }
    bool number_float(json::number_float_t n, const json::string_t &) { return value(n); }
    bool string(json::string_t &s) { return value(std::move(s)); }
    bool binary(json::binary_t &b) { return value(json::binary_t(std::move(b))); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t &k) {
        if (skipping_)
            return true;
        // Of the top-level object, only the members asked for are built.
        if (stack_.size() == 1 && !only_.empty() &&
            std::find(only_.begin(), only_.end(), k) == only_.end()) {
            skipping_ = true;
            return true;
        }
        slot_ = &(*stack_.back())[k];
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

private:
    // Where the next value goes; null when none is built (a skipped member).
    json *place(json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(v));
            return &stack_.back()->back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool value(json v) {
        if (skipping_) {
            skipping_ = skipped_open_ > 0;
            return true;
        }
        place(std::move(v));
        return true;
    }
    bool open(json::value_t kind) {
        if (stack_.size() + size_t(skipped_open_) >= size_t(max_json_depth)) {
            too_deep = true;
            return false;
        }
        if (skipping_) {
            ++skipped_open_;
            return true;
        }
        stack_.push_back(place(json(kind)));
        return true;
    }
    bool close() {
        if (skipping_) {
            skipping_ = --skipped_open_ > 0;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    std::span<const std::string_view> only_;
    std::vector<json *> stack_;
    json *slot_ = nullptr;
    bool skipping_ = false;
    int skipped_open_ = 0;
};

} // namespace

bool parse_folder_json(std::string_view text, json &doc, std::string &problem,
                       std::span<const std::string_view> only_members) {
    member_builder builder(only_members);
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.too_deep) {
        doc = nullptr;
        problem = builder.too_deep ? "nested more than " + std::to_string(max_json_depth) + " deep"
                                   : "not JSON";
        return false;
    }
    doc = std::move(builder.root);
    return true;
}

} // namespace vexmo
