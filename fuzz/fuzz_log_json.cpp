// SPDX-License-Identifier: MIT
// log.json as a folder holds it: the depth-limited parse, then all that export, download and
// report take from it. Nothing nested past the limit is accepted, an accepted document writes
// and parses back to itself, the record list handed out an item at a time holds what the
// document's holds, and every member the report shows becomes text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "folder_text.h"
#include "fuzz_check.h"
#include "report_log.h"

namespace {

using json = nlohmann::json;

// Deepest nesting of objects and arrays, walked without recursion.
int depth_of(const json &doc) {
    int deepest = 0;
    std::vector<std::pair<const json *, int>> todo{{&doc, 0}};
    while (!todo.empty()) {
        auto [j, d] = todo.back();
        todo.pop_back();
        if (!j->is_structured())
            continue;
        deepest = std::max(deepest, d + 1);
        for (const auto &child : *j)
            todo.push_back({&child, d + 1});
    }
    return deepest;
}

// Takes the items of "records" as they are read.
class collected : public vexmo::list_sink {
public:
    bool wants(std::string_view list) const override { return list == "records"; }
    void begin(std::string_view) override { items = json::array(); }
    void item(std::string_view, json &&item) override { items.push_back(std::move(item)); }
    json items = json::array();
};

// Read as export and report read it, the record list handed out and its items cut to a few
// members, the text is refused as the whole parse refuses it, or gives the same values.
void check_handed_out(std::string_view text, bool parsed, const std::string &problem,
                      const json &whole) {
    static constexpr std::string_view keep[] = {"file", "sha256"};
    static constexpr vexmo::item_members items[] = {{"records", keep}};
    json doc;
    std::string why;
    collected lists;
    FUZZ_CHECK(vexmo::parse_folder_json(text, doc, why, {}, items, &lists) == parsed);
    FUZZ_CHECK(why == problem);
    if (!parsed)
        return;
    json expect = whole, handed = json::array();
    if (whole.is_object() && whole.contains("records") && whole["records"].is_array()) {
        for (const auto &item : whole["records"]) {
            json cut = item;
            if (item.is_object()) {
                cut = json::object();
                for (auto k : keep)
                    if (item.contains(k))
                        cut[std::string(k)] = item[std::string(k)];
            }
            handed.push_back(std::move(cut));
        }
        expect["records"] = json::array();
    }
    FUZZ_CHECK(doc == expect);
    FUZZ_CHECK(lists.items == handed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    json doc;
    std::string problem, owner_problem, other_problem, text_owner;
    const bool parsed = vexmo::parse_folder_json(text, doc, problem);
    // The owner read without building the document agrees with the document's, or its refusal.
    FUZZ_CHECK(vexmo::log_text_owner(text, text_owner, owner_problem) == parsed);
    // And the download's question, whether the log is another instrument's, gets the answer
    // the whole document gives, for the owner itself and for someone else; a refusal it reports
    // is the document's.
    for (const std::string &serial : {text_owner, std::string("A1234567")}) {
        FUZZ_CHECK(vexmo::log_text_other_owner(text, serial, other_problem) ==
                   (text_owner == serial ? "" : text_owner));
        FUZZ_CHECK(other_problem.empty() || other_problem == owner_problem);
    }
    check_handed_out(text, parsed, problem, doc);
    if (!parsed) {
        FUZZ_CHECK(doc.is_null() && !problem.empty() && owner_problem == problem);
        return 0;
    }
    FUZZ_CHECK(text_owner == vexmo::log_owner(doc));
    FUZZ_CHECK(depth_of(doc) <= vexmo::max_json_depth);
    const std::string dumped = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    json again;
    FUZZ_CHECK(vexmo::parse_folder_json(dumped, again, problem));
    // A number past double's range reads as infinity and writes as null, so the second round
    // is the one that must be stable.
    FUZZ_CHECK(again.dump(-1, ' ', false, json::error_handler_t::replace) == dumped);

    std::string owner = vexmo::log_owner(doc);
    json info = vexmo::log_info(doc);
    FUZZ_CHECK(info.is_object() && info.size() <= 2);
    if (!owner.empty())
        FUZZ_CHECK(info["instrument"]["serial"] == owner);

    vexmo::log_json log = vexmo::log_json_from(doc);
    FUZZ_CHECK(log.parsed == doc.is_object());
    FUZZ_CHECK(log.instrument.is_object());
    for (const char *key : {"serial", "firmware", "model_revision", "clock", "link"})
        if (!log.instrument.contains(key))
            FUZZ_CHECK(vexmo::member_text(log.instrument, key) == "not recorded");
    (void)vexmo::json_text(log.downloaded);
    (void)vexmo::json_text(log.entries);
    for (const auto &r : log.records)
        FUZZ_CHECK(r.file.rfind("meas/", 0) == 0);
    return 0;
}
