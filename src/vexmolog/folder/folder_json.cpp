// SPDX-License-Identifier: MIT
// log.json and its kind read in one linear pass: a SAX handler that builds only the top-level
// members asked for (and of the items of a list, only the members asked for) and refuses
// nesting past max_json_depth. nlohmann's callback parser, which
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
    member_builder(std::span<const std::string_view> only, std::span<const item_members> items,
                   list_sink *sink)
        : only_(only), items_(items), sink_(sink) {}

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
        if (stack_.size() == 1) {
            item_keep_ = keep_for(k);
            sinking_ = sink_ && sink_->wants(k);
            if (sinking_) {
                list_ = k;
                sink_->begin(list_);
            }
        }
        // Of an object in a top-level list so filtered, only the members it keeps.
        if (stack_.size() == 3 && item_keep_ && stack_[1]->is_array() &&
            std::find(item_keep_->begin(), item_keep_->end(), k) == item_keep_->end()) {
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
    const std::span<const std::string_view> *keep_for(std::string_view list) const {
        for (const auto &i : items_)
            if (i.list == list)
                return &i.keep;
        return nullptr;
    }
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
        hand_over();
        return true;
    }
    // An item just ended in a list the sink takes goes to it and out of the list.
    void hand_over() {
        if (!sinking_ || stack_.size() != 2 || !stack_[1]->is_array())
            return;
        auto &items = stack_[1]->get_ref<json::array_t &>();
        sink_->item(list_, std::move(items.back()));
        items.pop_back();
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
        hand_over();
        return true;
    }

    std::span<const std::string_view> only_;
    std::span<const item_members> items_;
    const std::span<const std::string_view> *item_keep_ = nullptr;
    list_sink *sink_;
    bool sinking_ = false; // the top-level member being read is a list the sink takes
    std::string list_;
    std::vector<json *> stack_;
    json *slot_ = nullptr;
    bool skipping_ = false;
    int skipped_open_ = 0;
};

} // namespace

bool parse_folder_json(std::string_view text, json &doc, std::string &problem,
                       std::span<const std::string_view> only_members,
                       std::span<const item_members> items, list_sink *sink) {
    member_builder builder(only_members, items, sink);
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
