// SPDX-License-Identifier: MIT
// clear --verified deletes the instrument's whole log, so it must see the whole log and find
// it whole in the folder: every record anywhere in the entry table, whatever count the
// parameter block reports, and a folder whose entries.csv, log.json and SHA256SUMS agree with
// the instrument and its records. Each case is judged by the simulator's request log (a clear
// carried out writes a "clear" line, even if its answer is lost) and by what a download finds
// on the instrument afterwards.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_program.h"
#include "sim_logs.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int run_limit_ms = 120000;
constexpr const char *serial = "A1234567";

std::string root; // everything of this test, removed at its end

std::string record_name(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "meas%.4u.dat", index);
    return name;
}

// The simulator's log of 40 entries, its entry i moved to place(i) (its record file with it).
void make_log(const std::string &dir, const std::function<uint32_t(uint32_t)> &place) {
    const std::string plain = root + "/plain";
    if (!fs::exists(plain)) {
        e2e::program_run saved = e2e::run_program({VEXMO_SIM_PATH, "--seed", "4", "--entries", "40",
                                                   "--serial", serial, "--save-log", plain},
                                                  run_limit_ms);
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
    }
    fs::create_directories(dir + "/meas");
    std::istringstream in(e2e::read_file(plain + "/manifest.txt"));
    std::string line, manifest;
    uint32_t highest = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        uint32_t index, value, flags;
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !(words >> index >> value >> flags)) {
            if (line.rfind("count", 0) != 0)
                manifest += line + "\n";
            continue;
        }
        const uint32_t to = place(index);
        highest = std::max(highest, to);
        manifest +=
            std::to_string(to) + " " + std::to_string(value) + " " + std::to_string(flags) + "\n";
        const std::string from = plain + "/meas/" + record_name(index);
        if (fs::exists(from))
            fs::copy_file(from, dir + "/meas/" + record_name(to));
    }
    e2e::write_file(dir + "/manifest.txt",
                    manifest + "count " + std::to_string(highest + 1) + "\n");
}

// The regular files of a folder with their bytes, the lock file aside (it holds a pid).
std::map<std::string, std::string> folder_bytes(const std::string &dir) {
    std::map<std::string, std::string> out;
    for (const auto &f : fs::recursive_directory_iterator(dir))
        if (f.is_regular_file() && f.path().filename() != ".vexmo.lock")
            out[fs::relative(f.path(), dir).string()] = e2e::read_file(f.path().string());
    return out;
}

json read_json(const std::string &path) {
    try {
        return json::parse(e2e::read_file(path));
    } catch (const json::exception &) {
        return json();
    }
}

// The first record that log.json lists: its file, as "meas/meas0000.dat".
std::string first_record(const std::string &dir) {
    return read_json(dir + "/log.json")["records"][0].value("file", "");
}

enum class layout { plain, holes, far };

struct clear_case {
    const char *name;
    layout log;
    std::vector<std::string> both;  // simulator options of the download and of the clear
    std::vector<std::string> clear; // simulator options of the clear alone (faults)
    std::function<void(const std::string &dir)> spoil; // the folder after the download
    bool hold_lock;
    int exit_code;
    std::string message; // a part of stderr
};
void PrintTo(const clear_case &c, std::ostream *os) { *os << c.name; }

// Every answer of the entry list to the requests from..to dropped: all of one slice's tries.
std::vector<std::string> drop_entry_lists(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n)
        out.insert(out.end(), {"--drop-cmd", "8204:" + std::to_string(n)});
    return out;
}

const std::vector<std::string> count_10 = {"--entry-count", "10"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const clear_case clear_cases[] = {
    {"whole_log", layout::plain, {}, {}, nullptr, false, 0, ""},
    // Holes longer than a slice are no end of the log.
    {"holes_seen_whole", layout::holes, {}, {}, nullptr, false, 0, ""},
    // A slice lost once is read again; the clear goes on.
    {"slice_dropped_once", layout::plain, {}, {"--drop-cmd", "8204:2"}, nullptr, false, 0, ""},
    {"count_short_slices_answered",
     layout::plain,
     count_10,
     {},
     nullptr,
     false,
     1,
     "entry 10 holds a record on the instrument (value"},
    {"count_short_slice_refused",
     layout::plain,
     count_10,
     {"--reject-cmd", "8204:2"},
     nullptr,
     false,
     5,
     "reading log entries from index 32 failed"},
    {"count_short_slice_refused_far",
     layout::plain,
     count_10,
     {"--reject-cmd", "8204:2000"},
     nullptr,
     false,
     5,
     "reading log entries from index 63968 failed"},
    // Three tries of three sends each.
    {"count_short_slice_dropped", layout::plain, count_10, drop_entry_lists(2, 10), nullptr, false,
     5, "reading log entries from index 32 failed"},
    {"count_short_before_holes",
     layout::holes,
     count_10,
     {},
     nullptr,
     false,
     1,
     "entry 51 holds a record on the instrument"},
    // Far past the count, beyond a hole of some 2000 slices.
    {"count_short_table_end",
     layout::far,
     count_10,
     {},
     nullptr,
     false,
     1,
     "entry 65506 holds a record on the instrument"},
    {"log_json_missing",
     layout::plain,
     {},
     {},
     [](const std::string &d) { fs::remove(d + "/log.json"); },
     false,
     1,
     "no log.json in"},
    {"log_json_unreadable",
     layout::plain,
     {},
     {},
     [](const std::string &d) { e2e::write_file(d + "/log.json", "{\"instrument\": {"); },
     false,
     1,
     "log.json: not JSON"},
    {"log_json_another_instrument",
     layout::plain,
     {},
     {},
     [](const std::string &d) {
         json log = read_json(d + "/log.json");
         log["instrument"]["serial"] = "A7654321";
         e2e::write_file(d + "/log.json", log.dump(2));
     },
     false,
     1,
     "A7654321"},
    {"log_json_checksum_changed",
     layout::plain,
     {},
     {},
     [](const std::string &d) {
         json log = read_json(d + "/log.json");
         log["records"][0]["sha256"] = std::string(64, '0');
         e2e::write_file(d + "/log.json", log.dump(2));
     },
     false,
     1,
     "differs from the one log.json lists"},
    {"entries_csv_missing",
     layout::plain,
     {},
     {},
     [](const std::string &d) { fs::remove(d + "/entries.csv"); },
     false,
     1,
     "no entries.csv"},
    {"note_flag_changed_in_entries_csv",
     layout::plain,
     {},
     {},
     [](const std::string &d) {
         std::string csv = e2e::read_file(d + "/entries.csv");
         const size_t row = csv.find("\n0,74590,66,0\n");
         ASSERT_NE(row, std::string::npos) << csv.substr(0, 200);
         csv.replace(row, 14, "\n0,74590,67,1\n");
         e2e::write_file(d + "/entries.csv", csv);
     },
     false,
     1,
     "entry 0 is value 74590, flags 66 on the instrument but value 74590, flags 67"},
    {"sha256sums_missing",
     layout::plain,
     {},
     {},
     [](const std::string &d) { fs::remove(d + "/SHA256SUMS"); },
     false,
     1,
     "no SHA256SUMS"},
    {"sha256sums_line_changed",
     layout::plain,
     {},
     {},
     [](const std::string &d) {
         std::string sums = e2e::read_file(d + "/SHA256SUMS");
         sums[0] = sums[0] == '0' ? '1' : '0';
         e2e::write_file(d + "/SHA256SUMS", sums);
     },
     false,
     1,
     "differs from the one in SHA256SUMS"},
    {"record_missing",
     layout::plain,
     {},
     {},
     [](const std::string &d) { fs::remove(d + "/" + first_record(d)); },
     false,
     1,
     "missing"},
    {"record_changed",
     layout::plain,
     {},
     {},
     [](const std::string &d) {
         const std::string file = d + "/" + first_record(d);
         std::string bytes = e2e::read_file(file);
         bytes[100] = char(bytes[100] ^ 1);
         e2e::write_file(file, bytes);
     },
     false,
     1,
     "differs from the one in SHA256SUMS"},
    {"folder_locked", layout::plain, {}, {}, nullptr, true, 1, "in use by another"},
};

class clear_table : public testing::TestWithParam<clear_case> {};

TEST_P(clear_table, clears_only_a_log_kept_whole) {
    const clear_case &c = GetParam();
    const std::string base = e2e::test_case_dir(root), log_dir = base + "/log",
                      dir = base + "/download", reads = base + "/reads";
    ASSERT_NO_FATAL_FAILURE(make_log(log_dir, [&](uint32_t i) -> uint32_t {
        switch (c.log) {
        case layout::holes: // entries 10..50 empty, then the rest
            return i < 10 ? i : i + 41;
        case layout::far: // entries 10..39 at the table's end, the last in its last slot
            return i < 10 ? i : 65496 + i;
        case layout::plain:
            break;
        }
        return i;
    }));
    {
        e2e::tcp_sim sim(VEXMO_SIM_PATH, log_dir, serial, base + "/sim.err", c.both);
        ASSERT_FALSE(sim.conn.empty()) << e2e::read_file(base + "/sim.err");
        e2e::program_run got = e2e::run_program(
            {VEXMO_PATH, "-q", "-c", sim.conn, "download", "--wait", "0", "-o", dir}, run_limit_ms);
        ASSERT_EQ(got.exit_code, 0) << got.err;
    }
    const json downloaded = read_json(dir + "/log.json");
    const size_t records = downloaded["records"].size();
    const e2e::record_files downloaded_records = e2e::saved_records(dir);
    if (c.spoil) {
        ASSERT_NO_FATAL_FAILURE(c.spoil(dir));
    }
    const auto before = folder_bytes(dir);
    int lock_fd = -1;
    if (c.hold_lock) {
        lock_fd = open((dir + "/.vexmo.lock").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    }

    e2e::tcp_sim sim(VEXMO_SIM_PATH, log_dir, serial, base + "/sim2.err",
                     with(with(c.both, c.clear), {"--read-log", reads}));
    ASSERT_FALSE(sim.conn.empty()) << e2e::read_file(base + "/sim2.err");
    e2e::program_run clear = e2e::run_program(
        {VEXMO_PATH, "-q", "-c", sim.conn, "clear", "--verified", dir, "--yes"}, run_limit_ms);
    if (lock_fd >= 0)
        close(lock_fd);
    EXPECT_EQ(clear.exit_code, c.exit_code) << clear.err;
    EXPECT_NE(clear.err.find(c.message), std::string::npos) << clear.err;
    const bool cleared = c.exit_code == 0;
    EXPECT_EQ(e2e::read_file(reads).find("clear") != std::string::npos, cleared) << clear.err;

    // What the instrument holds now, as a new download finds it.
    const std::string after = base + "/after";
    e2e::program_run again = e2e::run_program(
        {VEXMO_PATH, "-q", "-c", sim.conn, "download", "--wait", "0", "-o", after}, run_limit_ms);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    if (!cleared) {
        EXPECT_TRUE(e2e::saved_records(after) == downloaded_records) << "records were lost";
        EXPECT_TRUE(folder_bytes(dir) == before) << "a refused clear changed the folder";
        return;
    }
    EXPECT_TRUE(e2e::saved_records(after).empty());
    // The folder says so, every other member of log.json as it was; a rewrite keeps the mark
    // and the report shows it.
    json log = read_json(dir + "/log.json");
    const json mark = log["cleared"];
    EXPECT_EQ(mark.value("records", -1), int(records)) << log.dump(2);
    const std::string time = mark.value("time", "");
    EXPECT_TRUE(time.size() == 20 && time[10] == 'T' && time.back() == 'Z') << time;
    log.erase("cleared");
    EXPECT_EQ(log, downloaded);
    e2e::program_run exported = e2e::run_program({VEXMO_PATH, "-q", "export", dir}, run_limit_ms);
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(read_json(dir + "/log.json")["cleared"], mark);
    e2e::program_run report = e2e::run_program({VEXMO_PATH, "-q", "report", dir}, run_limit_ms);
    EXPECT_EQ(report.exit_code, 0) << report.err;
    EXPECT_NE(e2e::read_file(dir + "/report.html")
                  .find("cleared on " + time + ", " + std::to_string(records) + " records"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(clear, clear_table, testing::ValuesIn(clear_cases),
                         [](const testing::TestParamInfo<clear_case> &info) {
                             return std::string(info.param.name);
                         });

class root_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-clear-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new root_environment);

} // namespace
