// SPDX-License-Identifier: MIT
// What vexmo takes from the text of a folder's SHA256SUMS and log.json, apart from any file
// access, so that each reader is fuzzed on its own.
#ifndef VEXMO_FOLDER_TEXT_H
#define VEXMO_FOLDER_TEXT_H

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "nlohmann/json.hpp"

namespace vexmo {

using checksum_map = std::map<std::string, std::string>; // file (relative) -> SHA-256 hex

// log.json nests four deep; anything deeper is not vexmo's, and unbounded nesting would cost
// unbounded memory and stack in whatever walks the value.
inline constexpr int max_json_depth = 32;

// The "<64 lower-case hex>  <file>" lines of a SHA256SUMS text, as sha256sum writes them; other
// lines, and lines naming a file with a control character, are not vexmo's and are left out. A later line for a file replaces an earlier one.
checksum_map parse_checksums(std::string_view text);

// Parses text as JSON nested at most max_json_depth deep into doc. False with the reason in
// problem when it is not JSON or nested deeper; doc is then null. only_member: the whole text is
// still checked, but of a top-level object only that member is built into doc.
bool parse_folder_json(std::string_view text, nlohmann::json &doc, std::string &problem,
                       const char *only_member = nullptr);
// Of each object item of the top-level member list, only the members keep names are built.
struct item_members {
    std::string_view list;
    std::span<const std::string_view> keep;
};
// Takes each item of the top-level lists it wants as the item is read, in place of the list
// holding it: such a list is left empty in the document.
class list_sink {
public:
    virtual ~list_sink() = default;
    virtual bool wants(std::string_view list) const = 0;
    // The member list begins; a repeated member starts again, as the last one is what counts.
    virtual void begin(std::string_view list) = 0;
    virtual void item(std::string_view list, nlohmann::json &&item) = 0;
};
// The same keeping only the members named (all when none are), and of the items of the lists
// items names only the members it keeps, handing the items of the lists sink wants to it: a
// log's record list costs what a reader takes of it. A document refused may have handed items.
bool parse_folder_json(std::string_view text, nlohmann::json &doc, std::string &problem,
                       std::span<const std::string_view> only_members,
                       std::span<const item_members> items = {}, list_sink *sink = nullptr);

// The serial number a parsed log.json names in instrument.serial; empty when it names none.
std::string log_owner(const nlohmann::json &log);

// log_owner of the document that parse_folder_json makes of text, with the same checks and
// problems, but read as it is lexed, without building any value: false with the reason in
// problem when it is not JSON or nested deeper than max_json_depth.
bool log_text_owner(std::string_view text, std::string &owner, std::string &problem);

// Whether the log of text is another instrument's than serial's, as log_text_owner decides it:
// that instrument's serial number, or empty when text names serial, names none, or is refused
// (then problem says why). Once a top-level "instrument" names serial and the rest of the text
// cannot hold another such key, the rest is not read, and a fault there goes unreported: the
// answer would be empty either way.
std::string log_text_other_owner(std::string_view text, const std::string &serial,
                                 std::string &problem);

// The members of a parsed log.json that a rewrite keeps as they are ("instrument",
// "downloaded", "time", "geotag", and "cleared", the mark that the instrument's log was
// cleared after this folder was made); an empty object when log is not an object.
nlohmann::json log_info(const nlohmann::json &log);

} // namespace vexmo

#endif
