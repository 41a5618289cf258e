// SPDX-License-Identifier: MIT
// vexmo against the simulator: downloads over USB (the umockdev testbed), TCP and a pty judged
// by the bytes of every record file against the simulator's log and by every value of the CSV
// and JSON files read back against those bytes; a download cut by an unplug and resumed; an
// unplug and re-plug inside one download; clear --verified; export and print from a folder; and
// the documented exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <ostream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "csv_columns.h"
#include "run_program.h"
#include "sha256_hex.h"
#include "sim_logs.h"
#include "soak_check.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using e2e::verdict;

constexpr int run_limit_ms = 60000;
constexpr size_t record_size = 4063;
constexpr uint16_t file_read_code = 8211;

// Model options of every instrument here; the log itself comes from the folder made below.
const std::vector<std::string> model = {
    "--serial", "A7305512", "--fw", "3.07b", "--time", "2024-03-05 07:08:09", "--freeze-clock"};

// Values whose shortest decimal text is long or unusual, written into the saved log so that
// the CSV files must print every float so that it reads back to the same bits.
struct float_patch {
    const char *file;
    size_t offset;
    uint32_t bits;
};
const float_patch float_patches[] = {
    {"meas0006.dat", 43, 0x3DCCCCCEu},   // Susc 0.10000001, one step above 0.1f
    {"meas0006.dat", 47, 0x00000001u},   // Cond: the smallest subnormal
    {"meas0001.dat", 43, 0x80000000u},   // Susc: -0
    {"meas0001.dat", 47, 0x7F7FFFFFu},   // Cond: the largest finite float
    {"meas0000.dat", 159, 0x4B800001u},  // point_a[1]: 16777218, past float's exact integers
    {"meas0000.dat", 2083, 0xBEAAAAABu}, // point_b[2]: -1/3
};

// The log behind most cases: seed 21 with 24 entries holds records of type 0 to 3, a series of
// 480 points, entries of value 0, equal values, values above 0x7FFFFFFF and 0xFFFFFFFF (entry
// 17, which vexmo downloads and vexmoint-test skips); then patched with float_patches.
struct saved_log {
    std::string root;
    std::string dir;
    std::vector<e2e::manifest_entry> entries;
    e2e::record_files records;      // what a download must save, by file name
    std::vector<std::string> order; // the download order: ascending value, lower index first
};
saved_log *the_log = nullptr;

std::string record_name(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "meas%.4u.dat", unsigned(index));
    return name;
}

class log_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-vexmo-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *log = new saved_log;
        log->root = name;
        log->dir = log->root + "/log";
        e2e::program_run saved = e2e::run_program(
            {VEXMO_SIM_PATH, "--seed", "21", "--entries", "24", "--save-log", log->dir},
            run_limit_ms);
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        for (const auto &p : float_patches) {
            const std::string path = log->dir + "/meas/" + p.file;
            std::string bytes = e2e::read_file(path);
            ASSERT_EQ(bytes.size(), record_size) << path;
            for (int k = 0; k < 4; ++k)
                bytes[p.offset + size_t(k)] = char(p.bits >> (8 * k));
            e2e::write_file(path, bytes);
        }
        ASSERT_EQ(e2e::read_manifest(log->dir, log->entries), "");
        ASSERT_EQ(e2e::expected_records(log->dir, log->records), "");
        std::vector<e2e::manifest_entry> listed;
        for (const auto &e : log->entries)
            if (e.value != 0)
                listed.push_back(e);
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto &a, const auto &b) { return a.value < b.value; });
        for (const auto &e : listed)
            log->order.push_back(record_name(e.index));
        ASSERT_EQ(log->records.size(), 22u);
        ASSERT_EQ(log->order.back(), "meas0017.dat") << "entry 17 should hold 0xFFFFFFFF";
        the_log = log;
    }
    void TearDown() override {
        if (!the_log)
            return;
        std::error_code ec;
        fs::remove_all(the_log->root, ec);
        delete the_log;
        the_log = nullptr;
    }
};

const testing::Environment *const log_env = testing::AddGlobalTestEnvironment(new log_environment);

// --- reading the record bytes and the files vexmo writes ---

uint32_t u32(const std::string &r, size_t at) {
    return uint32_t(uint8_t(r[at])) | uint32_t(uint8_t(r[at + 1])) << 8 |
           uint32_t(uint8_t(r[at + 2])) << 16 | uint32_t(uint8_t(r[at + 3])) << 24;
}
int32_t i32(const std::string &r, size_t at) { return int32_t(u32(r, at)); }
unsigned u8(const std::string &r, size_t at) { return uint8_t(r[at]); }

std::string iso_time(const std::string &r) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u",
                  unsigned(u8(r, 12) | u8(r, 13) << 8), u8(r, 14), u8(r, 15), u8(r, 16), u8(r, 17),
                  u8(r, 18));
    return text;
}

std::string susc_unit(uint32_t mode) {
    return (mode >> 8 & 0xFF) ? "%" : (mode >> 26 & 1) ? "CGS" : "SI";
}
std::string cond_unit(uint32_t mode) {
    return (mode >> 16 & 0xFF) ? "%" : (mode >> 27 & 1) ? "Ohm.m" : "S/m";
}

using csv_row = std::map<std::string, std::string>;

// Rows keyed by the header's names; quoted fields may hold commas and doubled quotes.
std::vector<csv_row> read_csv(const std::string &path) {
    std::vector<std::vector<std::string>> lines;
    const std::string text = e2e::read_file(path);
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += '"', ++i;
            else if (ch == '"')
                quoted = false;
            else
                fields.back() += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else if (ch == '\n') {
            if (!fields.back().empty() && fields.back().back() == '\r')
                fields.back().pop_back();
            lines.push_back(fields);
            fields.assign(1, "");
        } else {
            fields.back() += ch;
        }
    }
    EXPECT_TRUE(fields.size() == 1 && fields[0].empty()) << path << ": no newline at the end";
    std::vector<csv_row> rows;
    if (lines.empty()) {
        ADD_FAILURE() << path << ": empty or missing";
        return rows;
    }
    for (size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].size() != lines[0].size()) {
            ADD_FAILURE() << path << " line " << n + 1 << ": " << lines[n].size()
                          << " fields under a header of " << lines[0].size();
            continue;
        }
        csv_row row;
        for (size_t k = 0; k < lines[0].size(); ++k)
            row[lines[0][k]] = lines[n][k];
        rows.push_back(row);
    }
    return rows;
}

// Checks the fields of one CSV row against values read from the record bytes.
struct row_check {
    const csv_row &row;
    std::string where;

    const std::string *field(const std::string &name) const {
        auto it = row.find(name);
        if (it == row.end()) {
            ADD_FAILURE() << where << ": no column " << name;
            return nullptr;
        }
        return &it->second;
    }
    void text(const std::string &name, const std::string &want) const {
        if (const std::string *s = field(name)) {
            EXPECT_EQ(*s, want) << where << " " << name;
        }
    }
    void integer(const std::string &name, long long want, int base = 10) const {
        const std::string *s = field(name);
        if (!s)
            return;
        char *end = nullptr;
        errno = 0;
        long long got = std::strtoll(s->c_str(), &end, base);
        EXPECT_TRUE(!s->empty() && *end == '\0' && errno == 0 && got == want)
            << where << " " << name << ": \"" << *s << "\", the record holds " << want;
    }
    // The text must read back to the very bits of the record's float.
    void f32(const std::string &name, uint32_t bits) const {
        const std::string *s = field(name);
        if (!s)
            return;
        char *end = nullptr;
        float got = std::strtof(s->c_str(), &end);
        uint32_t got_bits;
        std::memcpy(&got_bits, &got, 4);
        float want;
        std::memcpy(&want, &bits, 4);
        EXPECT_TRUE(!s->empty() && *end == '\0' && got_bits == bits)
            << where << " " << name << ": \"" << *s << "\" reads back as 0x" << std::hex << got_bits
            << ", the record holds 0x" << bits << std::dec << " (" << testing::PrintToString(want)
            << ")";
    }
};

const e2e::manifest_entry *entry_of(const std::string &file) {
    for (const auto &e : the_log->entries)
        if (record_name(e.index) == file)
            return &e;
    return nullptr;
}

// The record that a row's "file" column names, or null after a failure.
const std::string *record_of(const row_check &c, std::string &name) {
    const std::string *file = c.field("file");
    if (!file)
        return nullptr;
    name = file->substr(file->rfind('/') + 1);
    auto it = the_log->records.find(name);
    if (*file != "meas/" + name || it == the_log->records.end()) {
        ADD_FAILURE() << c.where << ": file \"" << *file << "\" is no record of the log";
        return nullptr;
    }
    return &it->second;
}

void check_common_fields(const row_check &c, const std::string &name, const std::string &r) {
    const e2e::manifest_entry *e = entry_of(name);
    c.integer("entry", e->index);
    c.integer("entry_value", e->value);
    c.integer("lead_value", i32(r, 4));
    c.integer("lead_byte", u8(r, 42));
    c.text("time", iso_time(r));
    c.integer("curve_s", u32(r, 19) >> 8 & 0xFF);
    c.integer("curve_c", u32(r, 19) >> 16 & 0xFF);
    c.integer("point_count", i32(r, 91));
}

// The value again under the column of its unit, the other unit columns empty: nothing converted.
void check_unit_columns(const row_check &c, uint32_t mode, uint32_t susc_bits, uint32_t cond_bits) {
    const std::pair<const char *, const char *> susc[] = {
        {"susc_si", "SI"}, {"susc_cgs", "CGS"}, {"susc_percent", "%"}};
    const std::pair<const char *, const char *> cond[] = {
        {"cond_s_per_m", "S/m"}, {"res_ohm_m", "Ohm.m"}, {"cond_percent", "%"}};
    for (const auto &[column, unit] : susc)
        susc_unit(mode) == unit ? c.f32(column, susc_bits) : c.text(column, "");
    for (const auto &[column, unit] : cond)
        cond_unit(mode) == unit ? c.f32(column, cond_bits) : c.text(column, "");
}

void check_readings(const std::string &dir) {
    std::map<std::string, int> rows_of;
    const auto rows = read_csv(dir + "/readings.csv");
    for (size_t n = 0; n < rows.size(); ++n) {
        row_check c{rows[n], "readings.csv row " + std::to_string(n + 1)};
        std::string name;
        const std::string *r = record_of(c, name);
        if (!r)
            continue;
        ++rows_of[name];
        const uint32_t mode = u32(*r, 19);
        check_common_fields(c, name, *r);
        c.integer("note", entry_of(name)->flags & 1);
        c.integer("extra_value", i32(*r, 8));
        c.integer("type", mode & 3);
        c.integer("pin", u8(*r, 23));
        c.integer("error", u8(*r, 24));
        c.integer("dia", u8(*r, 25));
        c.f32("susc", u32(*r, 43));
        c.text("susc_unit", susc_unit(mode));
        c.f32("cond", u32(*r, 47));
        c.text("cond_unit", cond_unit(mode));
        c.integer("bracket_value", i32(*r, 87));
        c.integer("mode", mode, 16);
        check_unit_columns(c, mode, u32(*r, 43), u32(*r, 47));
    }
    std::map<std::string, int> want;
    for (const auto &[name, r] : the_log->records)
        if ((u32(r, 19) & 3) == 1)
            want[name] = 1;
    EXPECT_EQ(rows_of, want) << "one row for each type 1 record";
}

void check_series(const std::string &dir) {
    std::map<std::string, std::set<long>> points_of;
    const auto rows = read_csv(dir + "/series.csv");
    for (size_t n = 0; n < rows.size(); ++n) {
        row_check c{rows[n], "series.csv row " + std::to_string(n + 1)};
        std::string name;
        const std::string *r = record_of(c, name);
        const std::string *point_text = c.field("point");
        if (!r || !point_text)
            continue;
        char *end = nullptr;
        const long point = std::strtol(point_text->c_str(), &end, 10);
        if (point_text->empty() || *end || point < 0 || point >= 480) {
            ADD_FAILURE() << c.where << ": point \"" << *point_text << "\"";
            continue;
        }
        c.where += " (" + name + " point " + *point_text + ")";
        EXPECT_TRUE(points_of[name].insert(point).second) << c.where << ": twice";
        const uint32_t mode = u32(*r, 19);
        check_common_fields(c, name, *r);
        c.integer("marked", u8(*r, 95 + size_t(point) / 8) >> (point % 8) & 1);
        c.f32("a", u32(*r, 155 + 4 * size_t(point)));
        c.text("a_unit", susc_unit(mode));
        c.f32("b", u32(*r, 2075 + 4 * size_t(point)));
        c.text("b_unit", cond_unit(mode));
        check_unit_columns(c, mode, u32(*r, 155 + 4 * size_t(point)),
                           u32(*r, 2075 + 4 * size_t(point)));
    }
    std::map<std::string, std::set<long>> want;
    for (const auto &[name, r] : the_log->records) {
        if ((u32(r, 19) & 3) != 2)
            continue;
        for (long p = 0; p < std::clamp(long(i32(r, 91)), 0L, 480L); ++p)
            want[name].insert(p);
    }
    EXPECT_EQ(points_of, want) << "one row for each point of each type 2 record";
}

void check_log_json(const std::string &dir, bool with_instrument) try {
    const json doc = json::parse(e2e::read_file(dir + "/log.json"));
    EXPECT_EQ(doc.value("entries", -1), int(the_log->entries.size()));
    EXPECT_EQ(doc.value("missing", json()), json::array());
    if (with_instrument) {
        const json instrument = doc.value("instrument", json::object());
        EXPECT_EQ(instrument.value("serial", ""), "A7305512") << instrument;
        EXPECT_EQ(instrument.value("firmware", ""), "3.07b") << instrument;
        EXPECT_TRUE(instrument["computer_utc_offset_s"].is_number_integer()) << instrument;
        EXPECT_TRUE(instrument.contains("computer_time_zone")) << instrument;
    }
    std::set<std::string> listed;
    for (const auto &rec : doc.value("records", json::array())) {
        const std::string file = rec.value("file", "");
        const std::string name = file.substr(file.rfind('/') + 1);
        auto it = the_log->records.find(name);
        if (file != "meas/" + name || it == the_log->records.end()) {
            ADD_FAILURE() << "log.json: " << rec;
            continue;
        }
        EXPECT_TRUE(listed.insert(name).second) << name << " listed twice";
        const e2e::manifest_entry *e = entry_of(name);
        const std::string saved = e2e::read_file(dir + "/" + file);
        EXPECT_EQ(rec.value("sha256", ""), e2e::sha256_hex(saved)) << name;
        EXPECT_EQ(rec.value("sha256", ""), e2e::sha256_hex(it->second)) << name;
        EXPECT_EQ(rec.value("size", 0), int(record_size)) << name;
        EXPECT_EQ(rec.value("entry", -1), int(e->index)) << name;
        EXPECT_EQ(rec.value("value", 0ull), e->value) << name;
        EXPECT_EQ(rec.value("note", false), (e->flags & 1) != 0) << name;
        EXPECT_EQ(rec.value("type", -1), int(u32(it->second, 19) & 3)) << name;
    }
    EXPECT_EQ(listed.size(), the_log->records.size()) << "records listed in log.json";
} catch (const json::exception &x) {
    ADD_FAILURE() << dir << "/log.json: " << x.what();
}

void check_entries_and_sums(const std::string &dir) {
    const auto rows = read_csv(dir + "/entries.csv");
    ASSERT_EQ(rows.size(), the_log->entries.size());
    for (size_t n = 0; n < rows.size(); ++n) {
        const e2e::manifest_entry &e = the_log->entries[n];
        row_check c{rows[n], "entries.csv row " + std::to_string(n + 1)};
        c.integer("index", e.index);
        c.integer("value", e.value);
        c.integer("flags", e.flags);
        c.integer("note", e.flags & 1);
    }
    std::map<std::string, std::string> sums, want;
    std::istringstream in(e2e::read_file(dir + "/SHA256SUMS"));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 66 && line.compare(64, 2, "  ") == 0)
            sums[line.substr(66)] = line.substr(0, 64);
        else
            ADD_FAILURE() << "SHA256SUMS line: " << line;
    for (const auto &[name, bytes] : the_log->records)
        want["meas/" + name] = e2e::sha256_hex(bytes);
    EXPECT_EQ(sums, want);
}

// Everything a complete download of the_log into dir must hold; an exported folder whose
// log.json was rebuilt knows no instrument.
void check_folder(const std::string &dir, bool with_instrument = true) {
    e2e::judgement j = e2e::judge_records(the_log->records, e2e::files_in(dir + "/meas"), 0, "");
    EXPECT_EQ(j.v, verdict::clean) << j.detail;
    EXPECT_EQ(e2e::files_in(dir + "/meas").size(), the_log->records.size())
        << "nothing but the records in meas/";
    check_entries_and_sums(dir);
    check_readings(dir);
    check_series(dir);
    check_log_json(dir, with_instrument);
}

// --- running the programs ---

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// vexmo (with args) inside the USB testbed of the_log's instrument, with further sim options.
std::vector<std::string> in_testbed(const std::vector<std::string> &sim_options,
                                    const std::vector<std::string> &vexmo_args) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb", "--load", the_log->dir};
    argv = concat(concat(argv, model), sim_options);
    argv.insert(argv.end(), {"--", VEXMO_PATH});
    return concat(argv, vexmo_args);
}

e2e::program_run run(const std::vector<std::string> &argv) {
    e2e::program_run r = e2e::run_program(argv, run_limit_ms);
    EXPECT_FALSE(r.timed_out) << "no end within " << run_limit_ms << " ms: " << argv.back();
    return r;
}

// A folder of the test's own under the log's root.
std::string case_dir() { return e2e::test_case_dir(the_log->root); }

// One complete download of the_log into dir; false (with failures) when it is not.
bool download(const std::string &dir) {
    e2e::program_run r = run(in_testbed({}, {"-q", "download", "--wait", "0", "-o", dir}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    e2e::judgement j =
        e2e::judge_records(the_log->records, e2e::files_in(dir + "/meas"), r.exit_code, r.err);
    EXPECT_EQ(j.v, verdict::clean) << j.detail;
    return r.exit_code == 0 && j.v == verdict::clean;
}

// The simulator's read log: one line per answered file read, "clear" for a log clear.
struct file_read {
    std::string file; // base name
    long offset = 0, asked = 0, delivered = 0;
};
struct read_log {
    std::vector<file_read> reads;
    int clears = 0;
};

read_log parse_read_log(const std::string &path) {
    read_log log;
    std::istringstream in(e2e::read_file(path));
    for (std::string line; std::getline(in, line);) {
        if (line == "clear") {
            ++log.clears;
            continue;
        }
        std::istringstream words(line);
        file_read r;
        if (!(words >> r.file >> r.offset >> r.asked >> r.delivered)) {
            ADD_FAILURE() << path << ": unreadable line \"" << line << "\"";
            continue;
        }
        r.file = r.file.substr(r.file.rfind('/') + 1);
        log.reads.push_back(r);
    }
    return log;
}

// Within one run on a clean link, each piece of a record is read once, and a record read at all
// is read whole: its delivered bytes tile 0..4063.
void expect_each_record_read_once(const read_log &log, const std::string &label,
                                  const std::set<std::string> &may_be_partial = {}) {
    std::map<std::string, std::map<long, long>> pieces;
    for (const auto &r : log.reads) {
        EXPECT_LE(r.asked, 3996) << label << ": " << r.file << " at " << r.offset;
        EXPECT_TRUE(pieces[r.file].emplace(r.offset, r.delivered).second)
            << label << ": " << r.file << " read twice at offset " << r.offset;
    }
    for (const auto &[file, by_offset] : pieces) {
        long next = 0;
        for (const auto &[offset, delivered] : by_offset) {
            EXPECT_EQ(offset, next) << label << ": " << file << " has a gap or overlap";
            next = offset + delivered;
        }
        if (!may_be_partial.count(file)) {
            EXPECT_EQ(next, long(record_size)) << label << ": " << file << " not read whole";
        }
    }
}

std::set<std::string> saved_records(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &[name, bytes] : e2e::files_in(dir + "/meas"))
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".part") != 0)
            names.insert(name);
    return names;
}

// --- the cases ---

// 1. A whole download over each kind of link, each record in two reads (3996 and 67 bytes):
// none of these links is slow enough to need smaller requests.
struct link_case {
    const char *name;
    const char *front_end; // null: the USB testbed
    // An instrument that delivers at most this many bytes a read (0: all asked for, up to the
    // largest answer); the reads a record then takes.
    int read_limit = 0;
    size_t reads_per_record = 2;
};
void PrintTo(const link_case &c, std::ostream *os) { *os << c.name; }

class download_over : public testing::TestWithParam<link_case> {};

TEST_P(download_over, saves_the_log_exactly) {
    const link_case &c = GetParam();
    const std::string dir = case_dir(), out = dir + "/download";
    const std::vector<std::string> args = {"-q", "download", "--wait", "0", "-o", out};
    std::vector<std::string> read_log_option = {"--read-log", dir + "/reads"};
    if (c.read_limit)
        read_log_option = concat(read_log_option, {"--read-limit", std::to_string(c.read_limit)});
    e2e::program_run r;
    if (!c.front_end) {
        r = run(in_testbed(read_log_option, args));
    } else {
        e2e::background_program sim;
        std::vector<std::string> argv = {VEXMO_SIM_PATH, c.front_end};
        if (std::string(c.front_end) == "--tcp")
            argv.push_back("0");
        argv = concat(concat(argv, {"--load", the_log->dir, "--lifetime", "60"}), model);
        argv = concat(argv, read_log_option);
        std::string where = sim.start(argv, dir + "/sim.err");
        ASSERT_FALSE(where.empty()) << e2e::read_file(dir + "/sim.err");
        if (std::string(c.front_end) == "--tcp")
            where = "127.0.0.1:" + where;
        r = run(concat({VEXMO_PATH, "-c", where}, args));
    }
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    check_folder(out);
    const read_log reads = parse_read_log(dir + "/reads");
    expect_each_record_read_once(reads, "download");
    EXPECT_EQ(reads.reads.size(), c.reads_per_record * the_log->records.size()) << "file reads";
}

INSTANTIATE_TEST_SUITE_P(link, download_over,
                         testing::Values(link_case{"usb", nullptr}, link_case{"tcp", "--tcp"},
                                         link_case{"pty", "--pty"},
                                         link_case{"usb_997_a_read", nullptr, 997, 5},
                                         link_case{"tcp_1000_a_read", "--tcp", 1000, 5}),
                         [](const testing::TestParamInfo<link_case> &info) {
                             return std::string(info.param.name);
                         });

// 1b. A USB-serial instrument at 9600 baud: the USB connection names no speed, so the reads are
// sized from the rate of the first answers. No read times out (a timed-out one would be made
// again at its offset), none is far above what 9600 baud carries in 600 ms (the size a given
// speed makes; a measured rate may run ahead of the line's when the simulator, slowed by the
// machine's load, catches up), the reads cost about what a given speed costs, and every record
// is saved exactly.
TEST(download_slow_link, sizes_reads_from_the_first_answers) {
    const std::string dir = case_dir(), out = dir + "/download", log = dir + "/log";
    const std::vector<std::string> sim_log = {"--seed", "5", "--entries", "3"};
    e2e::program_run saved = run(concat(concat({VEXMO_SIM_PATH}, sim_log), {"--save-log", log}));
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    e2e::record_files expected;
    ASSERT_EQ(e2e::expected_records(log, expected), "");
    ASSERT_FALSE(expected.empty());

    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb",      "--baud",
                                     "9600",         "--read-log", dir + "/reads"};
    argv = concat(concat(argv, sim_log), {"--", VEXMO_PATH, "download", "--wait", "0", "-o", out});
    e2e::program_run r = run(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    e2e::judgement j =
        e2e::judge_records(expected, e2e::files_in(out + "/meas"), r.exit_code, r.err);
    EXPECT_EQ(j.v, verdict::clean) << j.detail;

    // 9600 baud: 960 bytes a second, 600 ms of them less the answer's 17 bytes of frame.
    const long fits = 960 * 600 / 1000 - 17, per_record = (long(record_size) + fits - 1) / fits;
    const read_log reads = parse_read_log(dir + "/reads");
    expect_each_record_read_once(reads, "download at 9600 baud");
    for (const auto &read : reads.reads)
        EXPECT_LE(read.asked, fits * 115 / 100) << read.file << " at " << read.offset;
    EXPECT_LE(reads.reads.size(), expected.size() * (per_record + 1) + 1) << r.err;
    EXPECT_NE(r.err.find(" " + std::to_string(reads.reads.size()) + " read requests"),
              std::string::npos)
        << "a read the simulator did not answer: " << r.err;
}

// 2. Unplugged right after the answer to the K-th file read (two reads a record: K = 6 is the
// third record's last read, K = 5 its first), no waiting: the run ends incomplete with only
// whole records saved, and a second run fetches the rest and nothing twice.
class cut_by_unplug : public testing::TestWithParam<int> {};

TEST_P(cut_by_unplug, then_resumed_without_fetching_twice) {
    const int k = GetParam();
    const std::string dir = case_dir(), out = dir + "/download";
    const std::vector<std::string> args = {"-q", "download", "--wait", "0", "-o", out};

    e2e::program_run first =
        run(in_testbed({"--unplug-cmd", std::to_string(file_read_code) + ":" + std::to_string(k),
                        "--read-log", dir + "/reads1"},
                       args));
    EXPECT_EQ(first.exit_code, 6) << first.err;
    e2e::judgement j = e2e::judge_records(the_log->records, e2e::files_in(out + "/meas"),
                                          first.exit_code, first.err);
    EXPECT_EQ(j.v, verdict::reported_error) << j.detail << "\n" << first.err;
    // The records read before the cut, in download order; the answer to the last read before
    // the unplug may be lost with the device, so the record it ends may be missing.
    const std::set<std::string> saved = saved_records(out);
    const size_t surely = size_t(k - 1) / 2, at_most = size_t(k) / 2;
    const std::set<std::string> before(the_log->order.begin(),
                                       the_log->order.begin() +
                                           long(std::min(saved.size(), the_log->order.size())));
    EXPECT_TRUE(saved.size() >= surely && saved.size() <= at_most && saved == before)
        << saved.size() << " records saved after a cut at file read " << k;
    std::set<std::string> missing, listed_missing;
    for (const auto &[name, bytes] : the_log->records)
        if (!saved.count(name))
            missing.insert("meas/" + name);
    try {
        const json doc = json::parse(e2e::read_file(out + "/log.json"));
        for (const auto &m : doc.at("missing"))
            listed_missing.insert(m.at("file").get<std::string>());
    } catch (const json::exception &x) {
        ADD_FAILURE() << "log.json: " << x.what();
    }
    EXPECT_EQ(listed_missing, missing) << "log.json lists the missing records";
    const read_log reads1 = parse_read_log(dir + "/reads1");
    // The record in flight at the cut was read in part.
    expect_each_record_read_once(reads1, "first run", {the_log->order[size_t(k - 1) / 2]});
    EXPECT_EQ(reads1.reads.size(), size_t(k)) << "file reads answered before the cut";

    e2e::program_run second = run(in_testbed({"--read-log", dir + "/reads2"}, args));
    EXPECT_EQ(second.exit_code, 0) << second.err;
    check_folder(out);
    const read_log reads2 = parse_read_log(dir + "/reads2");
    expect_each_record_read_once(reads2, "second run");
    // Only what the first run did not save, and the newest saved record once more: the check
    // that the instrument's log still is the folder's.
    std::set<std::string> read_again, wanted = missing;
    for (const auto &r : reads2.reads)
        read_again.insert("meas/" + r.file);
    if (!saved.empty())
        wanted.insert("meas/" + the_log->order[saved.size() - 1]);
    EXPECT_EQ(read_again, wanted) << "records read by the second run";
    EXPECT_EQ(reads1.clears + reads2.clears, 0);
}

std::string read_number(const testing::TestParamInfo<int> &info) {
    return "after_read_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(file_read, cut_by_unplug, testing::Values(5, 6), read_number);

// 3. Unplugged inside one download and plugged in again 1.5 s later: vexmo waits for the same
// instrument, ends complete and carries on where it stopped: only the record in flight at the
// cut may be read again. Cut inside the third record and right after it.
class replug : public testing::TestWithParam<int> {};

TEST_P(replug, inside_one_download_ends_complete) {
    const int k = GetParam();
    const std::string dir = case_dir(), out = dir + "/download";
    e2e::program_run r =
        run(in_testbed({"--unplug-cmd", std::to_string(file_read_code) + ":" + std::to_string(k),
                        "--replug-ms", "1500", "--read-log", dir + "/reads"},
                       {"-q", "download", "--wait", "30", "-o", out}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    check_folder(out);
    const std::string in_flight = the_log->order[size_t(k - 1) / 2];
    read_log others;
    size_t in_flight_reads = 0;
    for (const auto &read : parse_read_log(dir + "/reads").reads) {
        if (read.file == in_flight)
            ++in_flight_reads;
        else
            others.reads.push_back(read);
    }
    expect_each_record_read_once(others, "records other than " + in_flight);
    EXPECT_EQ(others.reads.size(), 2 * (the_log->records.size() - 1)) << "file reads";
    EXPECT_LE(in_flight_reads, 4u) << in_flight << " read more than twice";
}

INSTANTIATE_TEST_SUITE_P(file_read, replug, testing::Values(5, 6), read_number);

// 4. clear --verified clears only when the folder holds every record exactly; each refusal must
// leave the instrument's log alone and name the record at fault.
TEST(vexmo_clear, clears_only_when_every_record_is_saved_exactly) {
    const std::string dir = case_dir(), base = dir + "/complete";
    ASSERT_TRUE(download(base));
    auto flip = [](const std::string &path, size_t at) {
        std::string bytes = e2e::read_file(path);
        bytes[at] = char(bytes[at] ^ 0x01);
        e2e::write_file(path, bytes);
    };
    struct clear_case {
        const char *name;
        std::function<void(const std::string &folder)> change;
        int exit_code;
        std::string at_fault; // the record a refusal must name
    } cases[] = {
        {"complete", [](const std::string &) {}, 0, ""},
        {"first record missing",
         [](const std::string &f) { fs::remove(f + "/meas/" + the_log->order.front()); }, 1,
         the_log->order.front()},
        {"0xFFFFFFFF record missing",
         [](const std::string &f) { fs::remove(f + "/meas/meas0017.dat"); }, 1, "meas0017.dat"},
        {"one byte of a point altered",
         [&](const std::string &f) { flip(f + "/meas/meas0021.dat", 2075 + 4 * 300); }, 1,
         "meas0021.dat"},
        // The folder's own sums then agree with the altered file: only the instrument's bytes
        // can tell. (export refuses to rebless a damaged file, so they are rewritten here.)
        {"one byte altered, sums rebuilt to agree",
         [&](const std::string &f) {
             flip(f + "/meas/meas0006.dat", 43);
             json log = json::parse(e2e::read_file(f + "/log.json"));
             for (auto &rec : log.at("records"))
                 if (rec.at("file") == "meas/meas0006.dat")
                     rec["sha256"] = e2e::sha256_hex(e2e::read_file(f + "/meas/meas0006.dat"));
             e2e::write_file(f + "/log.json", log.dump(2) + "\n");
             std::string sums;
             for (const auto &name : saved_records(f))
                 sums +=
                     e2e::sha256_hex(e2e::read_file(f + "/meas/" + name)) + "  meas/" + name + "\n";
             e2e::write_file(f + "/SHA256SUMS", sums);
         },
         1, "meas0006.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir + "/" + std::to_string(&c - cases);
        fs::copy(base, folder, fs::copy_options::recursive);
        c.change(folder);
        e2e::program_run r = run(in_testbed({"--read-log", folder + ".reads"},
                                            {"-q", "clear", "--verified", folder, "--yes"}));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(parse_read_log(folder + ".reads").clears, c.exit_code == 0 ? 1 : 0);
        if (!c.at_fault.empty()) {
            EXPECT_NE(r.err.find(c.at_fault), std::string::npos) << r.err;
        }
    }
}

// 5. export rebuilds the files that download wrote, from the record files alone.
TEST(vexmo_folder, export_rebuilds_what_download_wrote) {
    const std::string dir = case_dir(), base = dir + "/download";
    ASSERT_TRUE(download(base));
    const std::vector<std::string> made = {"readings.csv", "series.csv", "log.json"};
    std::map<std::string, std::string> original;
    for (const auto &f : made)
        original[f] = e2e::read_file(base + "/" + f);
    // Without log.json, what the download alone knew (the instrument, the time, the download
    // that fetched each record) is gone.
    const std::vector<std::string> only_download_knows = {"instrument", "downloaded", "downloads"};
    for (bool keep_json : {true, false}) {
        SCOPED_TRACE(keep_json ? "log.json kept" : "log.json deleted too");
        const std::string folder = dir + (keep_json ? "/keep" : "/none");
        fs::copy(base, folder, fs::copy_options::recursive);
        for (const auto &f : made)
            if (f != "log.json" || !keep_json)
                fs::remove(folder + "/" + f);
        e2e::program_run r = run({VEXMO_PATH, "-q", "export", folder});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Without log.json no UTC offset is known either: no UTC times.
        for (const char *csv : {"readings.csv", "series.csv"}) {
            const std::string &was = original[csv];
            EXPECT_EQ(e2e::read_file(folder + "/" + csv),
                      keep_json ? was : e2e::without_column(was, "time_utc"))
                << csv;
        }
        json want = json::parse(original["log.json"]), got;
        try {
            got = json::parse(e2e::read_file(folder + "/log.json"));
        } catch (const std::exception &x) {
            ADD_FAILURE() << "log.json: " << x.what();
            continue;
        }
        if (!keep_json) {
            for (const auto &key : only_download_knows)
                want.erase(key), got.erase(key);
            for (auto &r : want["records"])
                r.erase("download");
        }
        EXPECT_EQ(got, want) << got.dump(2);
        check_folder(folder, keep_json);
    }
}

// The record lines of a vexmoint-test printout, from the entry listing's end to the end.
std::string record_lines(const std::string &printout) {
    e2e::clean_printout clean;
    EXPECT_TRUE(e2e::split_clean_printout(printout, clean)) << printout;
    std::string lines;
    for (const auto &r : clean.records)
        lines += r;
    return lines;
}

// 6. print shows what vexmoint-test prints. The hand-checked full.txt is the printout of the
// 8-entry log of download_output_test; the 24-entry log adds a 480-point series, the patched
// floats and entry 17 (0xFFFFFFFF), which vexmoint-test skips, so it runs on a copy of the log
// where that entry holds 0xFFFFFFFE: the same record, printed in the same (last) place.
TEST(vexmo_folder, print_shows_the_lines_of_vexmoint_test) {
    const std::string dir = case_dir();
    {
        SCOPED_TRACE("8-entry log against full.txt");
        const std::string out = dir + "/small";
        e2e::program_run d = run({VEXMO_SIM_PATH, "--usb", "--seed", "21", "--entries", "8", "--",
                                  VEXMO_PATH, "-q", "download", "--wait", "0", "-o", out});
        ASSERT_EQ(d.exit_code, 0) << d.err;
        const std::string want = record_lines(e2e::read_file(E2E_EXPECTED_DIR "/full.txt"));
        e2e::program_run p = run({VEXMO_PATH, "print", out});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(e2e::unified_diff_text(want, p.out), "");
        // One file: index 6's line alone.
        e2e::program_run one = run({VEXMO_PATH, "print", out + "/meas/meas0006.dat"});
        EXPECT_EQ(one.exit_code, 0) << one.err;
        // The line opens with the record's lead value and lead byte, not with its entry.
        const std::string six = e2e::read_file(out + "/meas/meas0006.dat");
        ASSERT_EQ(six.size(), 4063u);
        const auto byte = [&](size_t i) { return uint32_t(uint8_t(six[i])); };
        const int32_t lead = int32_t(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
        const size_t at = want.find(std::to_string(lead) + ": " + std::to_string(byte(42)) + " ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(one.out, want.substr(at, want.find('\n', at) + 1 - at));
    }
    {
        SCOPED_TRACE("24-entry log against vexmoint-test");
        const std::string copy = dir + "/log-fffffffe";
        fs::copy(the_log->dir, copy, fs::copy_options::recursive);
        std::string manifest = e2e::read_file(copy + "/manifest.txt");
        const size_t at = manifest.find("\n17 4294967295 ");
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, 15, "\n17 4294967294 ");
        e2e::write_file(copy + "/manifest.txt", manifest);
        e2e::program_run t = run(concat(concat({VEXMO_SIM_PATH, "--usb", "--load", copy}, model),
                                        {"--", VEXMOINT_TEST_PATH}));
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const std::string want = record_lines(t.out);
        const std::string out = dir + "/download";
        ASSERT_TRUE(download(out));
        e2e::program_run p = run({VEXMO_PATH, "print", out});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(e2e::unified_diff_text(want, p.out), "");
    }
}

// 7. The documented exit codes, with an error that says what went wrong.
struct exit_case {
    const char *name;
    std::vector<std::string> sim_options; // in the testbed with these; or beside none when
    bool in_testbed;                      // the argument names its own link
    std::vector<std::string> args;
    std::set<int> exit_codes;
    std::vector<std::string> in_message;
    std::vector<std::string> env = {}; // NAME=value for vexmo
};
void PrintTo(const exit_case &c, std::ostream *os) { *os << c.name; }

const exit_case exit_cases[] = {
    {"unknown_command", {}, true, {"frobnicate"}, {2}, {"frobnicate"}},
    {"negative_wait", {}, true, {"download", "--wait", "-1", "-o", "x"}, {2}, {"--wait"}},
    {"export_without_folder", {}, true, {"export"}, {2}, {"DIR"}},
    {"clock_month_13", {}, true, {"clock", "--set", "2026-13-01"}, {2}, {"2026-13-01"}},
    {"clock_february_30", {}, true, {"clock", "--set", "2026-02-30 10:00:00"}, {2}, {"02-30"}},
    {"no_instrument", {"--devices", "0"}, true, {"download", "-o", "x"}, {3}, {"no instrument"}},
    {"not_the_instrument",
     {"--serial", "B1234567"},
     true,
     {"info"},
     {4},
     {"did not identify itself"}},
    {"nothing_listening",
     {},
     false,
     {"-c", "127.0.0.1:1", "info"},
     {4},
     {"127.0.0.1:1", "connection refused"}},
    {"no_such_device_path",
     {},
     false,
     {"-c", "/dev/nonexistent", "info"},
     {3, 4},
     {"/dev/nonexistent", "no such"}},
    {"empty_conn", {}, false, {"-c", "", "info"}, {2}, {"empty"}},
    {"unknown_option",
     {},
     false,
     {"info", "--frobnicate"},
     {2},
     {"--frobnicate", "vexmo info --help"}},
    {"help_on_no_command", {}, false, {"help", "frobnicate"}, {2}, {"frobnicate"}},
    // A connection string the library finds malformed is a bad command line like a shorthand
    // that makes no link, on every command that connects.
    {"malformed_conn_info",
     {},
     false,
     {"-c", "TCP:nowhere", "info"},
     {2},
     {"TCP:nowhere", "malformed"}},
    {"malformed_conn_clock", {}, false, {"-c", "TCP:nowhere", "clock"}, {2}, {"TCP:nowhere"}},
    {"malformed_conn_download",
     {},
     false,
     {"-c", "TCP:nowhere", "download", "-o", "x"},
     {2},
     {"TCP:nowhere"}},
    {"bad_shorthand_download",
     {},
     false,
     {"-c", "nowhere", "download", "-o", "x"},
     {2},
     {"nowhere"}},
    {"bad_shorthand_clear",
     {},
     false,
     {"-c", "nowhere", "clear", "--verified", "--yes", "."},
     {2},
     {"nowhere"}},
    // VEXMO_CONN names the link when -c does not: nothing listens there, while without it
    // no USB instrument would be found (3).
    {"conn_from_env",
     {},
     false,
     {"info"},
     {4},
     {"127.0.0.1:1", "connection refused"},
     {"VEXMO_CONN=127.0.0.1:1"}},
    {"conn_option_wins",
     {},
     false,
     {"-c", "127.0.0.1:1", "info"},
     {4},
     {"connection refused"},
     {"VEXMO_CONN=nowhere"}},
    {"bad_conn_from_env",
     {},
     false,
     {"clock"},
     {2},
     {"VEXMO_CONN", "nowhere"},
     {"VEXMO_CONN=nowhere"}},
};

class exit_code : public testing::TestWithParam<exit_case> {};

TEST_P(exit_code, is_documented_with_a_message) {
    const exit_case &c = GetParam();
    const std::string dir = case_dir();
    std::vector<std::string> args = c.args;
    for (auto &a : args)
        if (a == "x")
            a = dir + "/x";
    std::vector<std::string> argv = c.in_testbed ? in_testbed(c.sim_options, concat({"-q"}, args))
                                                 : concat({VEXMO_PATH, "-q"}, args);
    if (!c.env.empty())
        argv = concat(concat({"/usr/bin/env"}, c.env), argv);
    e2e::program_run r = run(argv);
    EXPECT_TRUE(c.exit_codes.count(r.exit_code)) << "exit code " << r.exit_code << "\n" << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("vexmo: ", 0), 0u) << "every message has the prefix: " << line;
    std::string lower = r.err;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (std::string text : c.in_message) {
        std::transform(text.begin(), text.end(), text.begin(), ::tolower);
        EXPECT_NE(lower.find(text), std::string::npos) << "no \"" << text << "\" in\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/x")) << "nothing is written on a failure to start";
}

INSTANTIATE_TEST_SUITE_P(vexmo, exit_code, testing::ValuesIn(exit_cases),
                         [](const testing::TestParamInfo<exit_case> &info) {
                             return std::string(info.param.name);
                         });

// 8. --json: one document on stdout with its schema, saying what the text says.
json parsed_json(const e2e::program_run &r) {
    try {
        return json::parse(r.out);
    } catch (const json::exception &e) {
        ADD_FAILURE() << "not one JSON document: " << e.what() << "\n" << r.out;
        return json::object();
    }
}

TEST(vexmo_json, list_info_and_clock_give_one_document_each) {
    const e2e::program_run list = run(in_testbed({}, {"-q", "list", "--json"}));
    EXPECT_EQ(list.exit_code, 0) << list.err;
    json j = parsed_json(list);
    EXPECT_EQ(j.value("schema", ""), "vexmo.list/1");
    ASSERT_TRUE(j["instruments"].is_array() && j["instruments"].size() == 1) << j.dump();
    const json &usb = j["instruments"][0];
    const std::string link = usb.value("link", "");
    EXPECT_EQ(usb.value("kind", ""), "usb");
    EXPECT_EQ(link.rfind("USB", 0), 0u) << link;
    EXPECT_EQ(usb.value("product_id", ""), link.substr(link.rfind('/') + 1));

    // The computer's zone as TZ names it, for this run alone.
    const char *tz_before = std::getenv("TZ");
    const std::string tz_saved = tz_before ? tz_before : "";
    setenv("TZ", "America/New_York", 1);
    const e2e::program_run info = run(in_testbed({}, {"-q", "info", "--json"}));
    tz_before ? setenv("TZ", tz_saved.c_str(), 1) : unsetenv("TZ");
    const e2e::program_run text = run(in_testbed({}, {"-q", "info"}));
    EXPECT_EQ(info.exit_code, 0) << info.err;
    j = parsed_json(info);
    EXPECT_EQ(j.value("schema", ""), "vexmo.info/1");
    EXPECT_EQ(j.value("link", ""), link);
    EXPECT_EQ(j.value("serial", ""), "A7305512");
    EXPECT_EQ(j.value("firmware", ""), "3.07b");
    EXPECT_EQ(j.value("clock", ""), "2024-03-05T07:08:09");
    EXPECT_TRUE(j["clock_offset_s"].is_number_integer());
    EXPECT_EQ(j.value("computer_time_zone", ""), "America/New_York");
    const int utc_offset = j.value("computer_utc_offset_s", 0);
    EXPECT_TRUE(utc_offset == -5 * 3600 || utc_offset == -4 * 3600) << utc_offset;
    EXPECT_TRUE(j["model_revision"].is_number_unsigned());
    EXPECT_EQ(j.value("log_entries", -1), int(the_log->entries.size()));
    EXPECT_EQ(j.value("records", -1), int(the_log->records.size()));
    EXPECT_TRUE(j["memory_use"].is_number_integer());
    EXPECT_EQ(j.value("status", "").size(), 40u);
    for (const std::string member : {"memory_text", "status"})
        EXPECT_NE(text.out.find(j.value(member, "?")), std::string::npos) << member << " not in\n"
                                                                          << text.out;

    const e2e::program_run clock = run(in_testbed({}, {"-q", "clock", "--json"}));
    EXPECT_EQ(clock.exit_code, 0) << clock.err;
    j = parsed_json(clock);
    EXPECT_EQ(j.value("schema", ""), "vexmo.clock/1");
    EXPECT_EQ(j.value("instrument", ""), "2024-03-05T07:08:09");
    EXPECT_EQ(j.value("serial", ""), "A7305512");
    EXPECT_EQ(j.value("computer", "").size(), 19u);
    EXPECT_TRUE(j["offset_s"].is_number_integer());
    EXPECT_TRUE(j["set"].is_null());

    // Nothing found: still one document, with no instruments, and exit 3.
    const e2e::program_run none = run(in_testbed({"--devices", "0"}, {"-q", "list", "--json"}));
    EXPECT_EQ(none.exit_code, 3) << none.err;
    EXPECT_EQ(parsed_json(none),
              json({{"schema", "vexmo.list/1"}, {"instruments", json::array()}}));
}

// 9. vexmo help COMMAND is COMMAND --help; vexmo help is vexmo --help.
TEST(vexmo_help, names_a_command_as_its_help_option_does) {
    for (std::string cmd :
         {"", "list", "info", "clock", "download", "export", "print", "clear", "report"}) {
        e2e::program_run help =
            run(cmd.empty() ? std::vector<std::string>{VEXMO_PATH, "help"}
                            : std::vector<std::string>{VEXMO_PATH, "help", cmd});
        e2e::program_run option =
            run(cmd.empty() ? std::vector<std::string>{VEXMO_PATH, "--help"}
                            : std::vector<std::string>{VEXMO_PATH, cmd, "--help"});
        EXPECT_EQ(help.exit_code, 0) << cmd << ": " << help.err;
        EXPECT_EQ(option.exit_code, 0) << cmd;
        EXPECT_FALSE(help.out.empty()) << cmd;
        EXPECT_EQ(help.out, option.out) << cmd;
    }
}

} // namespace
