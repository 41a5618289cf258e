// SPDX-License-Identifier: MIT
// The bounds of what vexmo reads from a folder, at their edges: the file kinds and sizes the
// reading primitive refuses, JSON nesting at the limit, and text escaped for a terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "folder_file.h"
#include "folder_text.h"
#include "terminal_text.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Tests the checks that folder content passes before use: reading a file under a byte limit,
// parsing its JSON under a depth limit, and escaping text for display. The file tests build real
// entries in a temp_dir, which removes them afterwards. The read and parse tests preset their
// output with a wrong value, so a refusal that leaves old content behind fails the test.
void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FolderFile, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
    temp_dir d;
    write_file(d.path / "at_limit", std::string(10, 'x'));
    write_file(d.path / "past_limit", std::string(11, 'x'));
    write_file(d.path / "empty", "");
    fs::create_directories(d.path / "folder");
#ifndef _WIN32
    fs::create_symlink(d.path / "at_limit", d.path / "link");
    // Following this link would read without end, so the refusal has to come from the file's kind,
    // not its size.
    fs::create_symlink("/dev/zero", d.path / "zero");
    // Opening a FIFO for reading normally blocks until a writer appears; with none here, a reader
    // that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((d.path / "fifo").c_str(), 0644), 0);
#endif
    struct row {
        const char *name;
        vexmo::file_read result;
        // The exact content when the result is ok, otherwise the start of the problem text.
        const char *data_or_problem;
    };
    const row rows[] = {
        {"at_limit", vexmo::file_read::ok, "xxxxxxxxxx"},
        {"empty", vexmo::file_read::ok, ""},
        {"past_limit", vexmo::file_read::refused, "11 bytes, more than the 10"},
        {"folder", vexmo::file_read::refused, "a folder, not a regular file"},
        {"absent", vexmo::file_read::absent, "missing"},
#ifndef _WIN32 // links and FIFOs as a POSIX file system has them
        {"link", vexmo::file_read::refused, "a symbolic link"},
        {"zero", vexmo::file_read::refused, "a symbolic link"},
        {"fifo", vexmo::file_read::refused, "a FIFO, not a regular file"},
#endif
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string data = "stale", problem;
        EXPECT_EQ(vexmo::read_folder_file(d.path / r.name, 10, data, problem), r.result);
        if (r.result == vexmo::file_read::ok) {
            EXPECT_EQ(data, r.data_or_problem);
        } else {
            EXPECT_EQ(data, "");
            EXPECT_EQ(problem.rfind(r.data_or_problem, 0), 0u) << problem;
        }
    }
}

TEST(FolderFile, BoundsLeaveRoomForTheLargestLog) {
    // The longest rows of a full log, as vexmo and a spreadsheet may write them.
    const std::string entry_row = "-2147483648,4294967295,255,1\r\n";
    // 64 digest characters, two spaces, a 24-character path and the line end make 92.
    const std::string sum_row = std::string(64, 'f') + "  meas/meas-2147483648.dat\r\n";
    EXPECT_EQ(entry_row.size(), vexmo::entries_csv_line_max);
    EXPECT_EQ(sum_row.size(), vexmo::checksums_line_max);
    // The extra row leaves room for one line beyond the entries, such as a heading.
    EXPECT_GE(vexmo::entries_csv_max_bytes, (vexrec::max_log_entries + 1) * entry_row.size());
    EXPECT_GE(vexmo::checksums_max_bytes, (vexrec::max_log_entries + 1) * sum_row.size());
}

TEST(FolderJson, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
    struct row {
        std::string text;
        bool ok;
        const char *problem;
    };
    const int limit = vexmo::max_json_depth;
    const row rows[] = {
        {std::string(size_t(limit), '[') + std::string(size_t(limit), ']'), true, ""},
        {std::string(size_t(limit) + 1, '[') + std::string(size_t(limit) + 1, ']'), false,
         "nested more than 32 deep"},
        {"{\"a\":" + std::string(size_t(limit), '[') + std::string(size_t(limit), ']') + "}", false,
         "nested more than 32 deep"},
        {std::string(100000, '['), false, "nested more than 32 deep"},
        {"{\"instrument\": <html>", false, "not JSON"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        nlohmann::json doc = 1;
        std::string problem;
        EXPECT_EQ(vexmo::parse_folder_json(r.text, doc, problem), r.ok);
        if (!r.ok) {
            EXPECT_EQ(problem, r.problem);
            EXPECT_TRUE(doc.is_null());
        }
    }
}

// Built in one pass, the document is the one a plain parse gives: arrays of objects in order,
// a repeated key's last value, every kind of value.
TEST(FolderJson, TheDocumentIsWhatAPlainParseBuilds) {
    const char *const texts[] = {
        R"({"records": [{"entry": 1, "file": "a"}, {"entry": 2, "x": [1, {"y": null}]}]})",
        R"({"a": 1, "a": [true, false], "b": -3, "c": 1.5e300, "d": 18446744073709551615})",
        R"([[], {}, [{}], "\u00e9"])",
        "7",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        nlohmann::json doc;
        std::string problem;
        ASSERT_TRUE(vexmo::parse_folder_json(text, doc, problem)) << problem;
        EXPECT_EQ(doc, nlohmann::json::parse(text));
    }
}

// With one member asked for, the rest is still checked but left out of the document.
TEST(FolderInput, OneMemberIsBuiltAndTheWholeTextChecked) {
    const int limit = 32;
    struct row {
        std::string text;
        bool ok;
        std::string doc;
    };
    const row rows[] = {
        {R"({"damaged": [1], "instrument": {"serial": "A1"}, "records": [{"a": 1}]})", true,
         R"({"instrument":{"serial":"A1"}})"},
        {R"({"records": []})", true, "{}"},
        {R"({"instrument": {"serial": "A1"}, "records": [)", false, "null"},
        {"{\"records\": " + std::string(size_t(limit), '[') + std::string(size_t(limit), ']') + "}",
         false, "null"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        nlohmann::json doc;
        std::string problem;
        EXPECT_EQ(vexmo::parse_folder_json(r.text, doc, problem, "instrument"), r.ok) << problem;
        EXPECT_EQ(doc.dump(), r.doc);
    }
}

// A list handed out an item at a time, its items cut to the members kept, holds what the whole
// document's list holds; the document keeps the rest, and what is refused stays refused.
class collected_lists : public vexmo::list_sink {
public:
    bool wants(std::string_view list) const override { return list == "records"; }
    void begin(std::string_view) override { items = nlohmann::json::array(); }
    void item(std::string_view, nlohmann::json &&item) override { items.push_back(item); }
    nlohmann::json items = nlohmann::json::array();
};

TEST(FolderInput, ListItemsHandedOutHoldWhatTheWholeDocumentHolds) {
    const std::string deep = std::string(31, '[') + std::string(31, ']');
    const std::string texts[] = {
        R"({"damaged": [{"file": "a", "x": [1]}], "entries": 2,
            "records": [{"file": "a", "sha256": "s", "type": 1}, 7, [1, {"file": "b"}],
                        {"file": "c", "entry": {"deep": [1]}, "sha256": "t"}]})",
        // The last member of a name is the one that counts.
        R"({"records": [{"file": "a"}], "records": [{"file": "b"}]})",
        R"({"records": {"file": "a"}})",
        R"({"records": []})",
        R"([{"records": [{"file": "a"}]}])",
        // Nesting past the limit inside an item, or inside a member not kept.
        "{\"records\": [{\"file\": " + deep + "}]}",
        "{\"records\": [{\"x\": " + deep + "}]}",
        "{\"damaged\": [{\"x\": " + deep + "}]}",
        R"({"records": [{"file": "a"}, )",
    };
    const std::string_view keep[] = {"file", "sha256"};
    const vexmo::item_members items[] = {{"records", keep}, {"damaged", keep}};
    // An object item cut to the members kept.
    auto cut = [&](nlohmann::json item) {
        if (!item.is_object())
            return item;
        nlohmann::json out = nlohmann::json::object();
        for (auto k : keep)
            if (item.contains(k))
                out[std::string(k)] = item[std::string(k)];
        return out;
    };
    for (const auto &text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        nlohmann::json whole, doc;
        std::string whole_problem, problem;
        const bool parsed = vexmo::parse_folder_json(text, whole, whole_problem);
        collected_lists lists;
        EXPECT_EQ(vexmo::parse_folder_json(text, doc, problem, {}, items, &lists), parsed);
        EXPECT_EQ(problem, whole_problem);
        if (!parsed)
            continue;
        nlohmann::json expect = whole, handed = nlohmann::json::array();
        if (whole.is_object()) {
            for (const char *list : {"records", "damaged"}) {
                if (!whole.contains(list) || !whole[list].is_array())
                    continue;
                nlohmann::json kept = nlohmann::json::array();
                for (const auto &item : whole[list])
                    kept.push_back(cut(item));
                expect[list] = kept;
            }
            if (expect.contains("records") && expect["records"].is_array()) {
                handed = expect["records"];
                expect["records"] = nlohmann::json::array();
            }
        }
        EXPECT_EQ(doc, expect);
        EXPECT_EQ(lists.items, handed);
    }
}

// The owner read as the text is lexed is the one the parsed document names, problems included.
TEST(FolderInput, OwnerFromTheTextIsTheParsedDocumentsOwner) {
    const std::string deep = std::string(32, '[') + std::string(32, ']'),
                      at_limit = std::string(31, '[') + std::string(31, ']');
    const std::string texts[] = {
        R"({"damaged": [], "instrument": {"model": "V", "serial": "A1"}, "records": [{"a": 1}]})",
        R"({"instrument": {"serial": "A1"}, "instrument": {"serial": "B2"}})",
        R"({"instrument": {"serial": "A1"}, "instrument": 5})",
        R"({"instrument": {"serial": "A1", "serial": 7}})",
        R"({"instrument": {"serial": "A1", "serial": "B2"}})",
        R"({"instrument": {"x": {"serial": "A1"}}, "serial": "B2"})",
        R"({"instrument": [{"serial": "A1"}]})",
        R"({"instrument": {"serial": ["A1"]}})",
        R"({"a": {"instrument": {"serial": "A1"}}})",
        R"([{"instrument": {"serial": "A1"}}])",
        R"("A1")",
        R"({"instrument": {"serial": "A1"}, "records": [)",
        R"({"instrument": {"serial": "A1"}} x)",
        "{\"instrument\": {\"serial\": \"A1\"}, \"records\": " + deep + "}",
        "{\"instrument\": {\"serial\": \"A1\"}, \"records\": " + at_limit + "}",
        "{\"instrument\": {\"serial\": \"\xff\"}}",
    };
    for (const auto &text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        nlohmann::json doc;
        std::string parsed_problem, owner = "stale", problem;
        const bool parsed = vexmo::parse_folder_json(text, doc, parsed_problem);
        EXPECT_EQ(vexmo::log_text_owner(text, owner, problem), parsed);
        EXPECT_EQ(owner, parsed ? vexmo::log_owner(doc) : "");
        EXPECT_EQ(problem, parsed ? "" : parsed_problem);
        // Whether a download of A1 or of B2 may go on: what the whole document says.
        for (const std::string serial : {"A1", "B2"}) {
            const std::string other = vexmo::log_text_other_owner(text, serial, problem);
            EXPECT_EQ(other, owner == serial ? "" : owner) << serial;
        }
    }
}

// Once the folder is known to be the instrument's own, the record lists are not read: a fault
// there is not seen, and changes nothing. Where the rest could still name another instrument,
// it is read to its end.
TEST(FolderInput, AnOwnLogIsKnownWithoutReadingItsRecords) {
    struct row {
        std::string text, other, problem;
    };
    const row rows[] = {
        {R"({"instrument": {"serial": "A1"}, "records": [{"file": "x"}, )", "", ""},
        {R"({"instrument": {"serial": "A1"}, "records": [], "instrument": {"serial": "B2"}})", "B2",
         ""},
        {R"({"instrument": {"serial": "A1"}, "instr\u0075ment": {"serial": "B2"}})", "B2", ""},
        {R"({"instrument": {"serial": "A1"}, "instrument": {"serial": "B2"}, )", "", "not JSON"},
        {R"({"instrument": {"serial": "B2"}, "records": [)", "", "not JSON"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        std::string problem = "stale";
        EXPECT_EQ(vexmo::log_text_other_owner(r.text, "A1", problem), r.other);
        EXPECT_EQ(problem, r.problem);
    }
}

TEST(TerminalText, ControlsBecomeEscapesAndUtf8Stays) {
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"meas/meas0001.dat: missing", "meas/meas0001.dat: missing"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J\r\n\t\x7f", "\\x1b[2J\\x0d\\x0a\\x09\\x7f"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xc2\x9b"
         "31m \xc2\x85",
         "\\u009b31m \\u0085"}, // C1 as UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"}, // C1 as a lone byte
        {"\xc2\xa0 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88",
         "\xc2\xa0 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88"},
        {"\xe2\x82", "\\xe2\\x82"},                              // cut sequence
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"}, // overlong, surrogate
    };
    for (const auto &r : rows)
        EXPECT_EQ(vexmo::terminal_safe(r.in), r.out) << r.out;
}

// What a message echoes of a typed value is held to a few dozen characters, escapes never split.
TEST(TerminalText, LongValuesAreCutWithTheirSize) {
    struct row {
        std::string in;
        size_t max_chars;
        std::string out;
    };
    const row rows[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef... (7 bytes)"},
        {"ab\\x1b[2J", 9, "ab\\x1b[2J"},     // safe text comes back as it is
        {"ab\x1b[2J", 5, "ab... (6 bytes)"}, // \x1b needs 4 of the 3 left
        {"ab\x1b[2J", 6, "ab\\x1b... (6 bytes)"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9... (6 bytes)"}, // one character each
        {"", 0, ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(vexmo::terminal_safe(r.in, r.max_chars), r.out) << r.in;

    const std::string digits(300, '1'), esc = "\x1b[2J\x07";
    struct echo {
        std::string message;
        std::vector<std::string> typed;
        std::string out;
    };
    const echo echoes[] = {
        {"--wait: Value " + esc + " not in range",
         {"--wait", esc},
         "--wait: Value \\x1b[2J\\x07 not in range"},
        {"Value -" + digits + " is negative",
         {"--max-gap", "-" + digits},
         "Value -" + digits.substr(0, 59) + "... (301 bytes) is negative"},
        {"Value " + digits + " twice " + digits,
         {"--max-gap=" + digits},
         "Value " + digits.substr(0, 60) + "... (300 bytes) twice " + digits.substr(0, 60) +
             "... (300 bytes)"},
        {"short values stay", {"short", "values"}, "short values stay"},
    };
    for (const auto &e : echoes)
        EXPECT_EQ(vexmo::with_values_cut(e.message, e.typed), e.out) << e.message.substr(0, 40);
}

} // namespace
