// SPDX-License-Identifier: MIT
// A field week: download, clear --verified, measure, download again into the same place, the
// instrument's clock moved, a clear on the instrument alone, then more readings. Run with
// `vexmo download` into the default folder and with `vexmo watch`, for entries numbered afresh
// after a clear (a new log with the very entry table of the old one) and numbered on. Judged by
// the bytes of every record the simulator ever held (its --archive): each log in a folder of
// its own, whole, and no byte of an earlier folder changed by a later day.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "sim_logs.h"
#include "soak_check.h"
#include "vexmoint.h"

namespace {

namespace fs = std::filesystem;

const char *const serial = "A1234567";

// Every file below dir but the lock file (which holds the pid of its last taker), by path.
std::map<std::string, std::string> folder_bytes(const std::string &dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto &f : fs::recursive_directory_iterator(dir, ec))
        if (f.is_regular_file() && f.path().filename() != ".vexmo.lock")
            out[fs::relative(f.path(), dir).string()] = e2e::read_file(f.path().string());
    return out;
}

// The records of the simulator's log number n, as it archived them.
e2e::record_files archived(const std::string &archive, int n) {
    e2e::record_files all = e2e::files_in(archive + "/log-" + std::to_string(n)), records;
    for (auto &[name, bytes] : all)
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dat")
            records[name] = bytes;
    return records;
}

// The user's hand on the instrument: readings taken and a clear made on its own keys.
class instrument_keys {
public:
    explicit instrument_keys(std::string conn) : conn_(std::move(conn)) {}
    void measure(int times) {
        with_link([&](int32_t h) {
            for (int i = 0; i < times; ++i) {
                uint8_t out[4] = {};
                ASSERT_EQ(M21_Measure(h, out, 1), 0) << "reading " << i;
            }
        });
    }
    void clear() {
        with_link([](int32_t h) { ASSERT_EQ(M21_Clear_Logs(h, 0, 1), 0); });
    }

private:
    template <class Fn> void with_link(Fn fn) {
        ASSERT_EQ(vexmo_library_init(), 0);
        int32_t h = -1;
        ASSERT_EQ(vexmo_connect(conn_.c_str(), &h, 5000), 0) << conn_;
        fn(h);
        vexmo_disconnect(h);
        vexmo_library_shut();
    }
    std::string conn_;
};

// Every line of before (a CSV file of an earlier download) is still in after, unchanged.
void expect_rows_kept(const std::string &before, const std::string &after, const char *what) {
    std::map<std::string, int> have;
    size_t at = 0;
    for (size_t end; (end = after.find('\n', at)) != std::string::npos; at = end + 1)
        ++have[after.substr(at, end - at)];
    at = 0;
    for (size_t end; (end = before.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = before.substr(at, end - at);
        EXPECT_GT(have[line]--, 0) << what << ": a row changed or went: " << line;
    }
}

struct week_case {
    const char *name;
    const char *numbering;
    bool watch;
};
void PrintTo(const week_case &c, std::ostream *os) { *os << c.name; }

class field_week : public testing::TestWithParam<week_case> {
protected:
    void SetUp() override {
        char name[] = "/tmp/e2e-week-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        root_ = dir_ + "/root";
        archive_ = dir_ + "/archive";
        fs::create_directories(root_);
        port_ = sim_.start({VEXMO_SIM_PATH, "--tcp", "0", "--seed", "41", "--entries", "9",
                            "--serial", serial, "--numbering", GetParam().numbering, "--archive",
                            archive_, "--lifetime", "300"},
                           dir_ + "/sim.err");
        ASSERT_FALSE(port_.empty()) << e2e::read_file(dir_ + "/sim.err");
        conn_ = "127.0.0.1:" + port_;
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // One day's download into the folder vexmo chooses below root_; its messages.
    std::string fetch() {
        ++runs_;
        const std::string err = dir_ + "/run" + std::to_string(runs_) + ".err";
        if (!GetParam().watch) {
            e2e::program_run r =
                e2e::run_program({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" -c \"$2\" download",
                                  root_, VEXMO_PATH, conn_},
                                 60000);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            return r.err;
        }
        e2e::background_program watch;
        watch.start({VEXMO_PATH, "-q", "watch", "-c", conn_, "-o", root_}, err, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (e2e::read_file(err).find("(complete)") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.signal(SIGINT);
        EXPECT_EQ(watch.wait(20000), 0) << e2e::read_file(err);
        return e2e::read_file(err);
    }

    // folder (below root_) holds exactly the records of the simulator's log n, listed in its
    // SHA256SUMS and log.json, complete.
    void expect_log(const std::string &folder, int n) {
        SCOPED_TRACE(folder + " holding log " + std::to_string(n));
        const e2e::record_files want = archived(archive_, n);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(e2e::saved_records(root_ + "/" + folder), want);
        const auto sums = e2e::checksum_lines(root_ + "/" + folder);
        EXPECT_EQ(sums.size(), want.size());
        for (const auto &[name, bytes] : want)
            EXPECT_EQ(sums.count("meas/" + name), 1u) << name;
        const std::string log = e2e::read_file(root_ + "/" + folder + "/log.json");
        EXPECT_NE(log.find("\"complete\": true"), std::string::npos) << log.substr(0, 400);
    }

    e2e::program_run vexmo(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {VEXMO_PATH, "-c", conn_};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::run_program(argv, 60000);
    }

    e2e::background_program sim_;
    std::string dir_, root_, archive_, port_, conn_;
    int runs_ = 0;
};

TEST_P(field_week, keeps_every_record_of_every_day_once) {
    instrument_keys keys("TCP:127.0.0.1:" + port_ + ",2000");
    const std::string first = serial, second = first + "-2", third = first + "-3";

    // Day 1, then a verified clear: the folder is marked and never continued.
    fetch();
    expect_log(first, 1);
    e2e::program_run cleared = vexmo({"clear", "--verified", root_ + "/" + first, "--yes"});
    ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
    EXPECT_NE(e2e::read_file(root_ + "/" + first + "/log.json").find("\"cleared\""),
              std::string::npos);
    const auto day1 = folder_bytes(root_ + "/" + first);

    // Day 2: new readings go to a folder of their own, and vexmo says which.
    keys.measure(5);
    std::string said = fetch();
    EXPECT_NE(said.find(second), std::string::npos) << said;
    expect_log(second, 2);
    const std::string readings = e2e::read_file(root_ + "/" + second + "/readings.csv");
    const std::string series = e2e::read_file(root_ + "/" + second + "/series.csv");

    // The clock set to another time, more readings: the same log grows in the same folder, and
    // the earlier readings keep their rows, UTC times included.
    e2e::program_run set = vexmo({"clock", "--set", "2031-06-01 12:00:00"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
    keys.measure(3);
    fetch();
    expect_log(second, 2);
    expect_rows_kept(readings, e2e::read_file(root_ + "/" + second + "/readings.csv"),
                     "readings.csv");
    expect_rows_kept(series, e2e::read_file(root_ + "/" + second + "/series.csv"), "series.csv");
    const auto day2 = folder_bytes(root_ + "/" + second);

    // Day 3: cleared on the instrument alone, unmarked, and as many readings again (numbered
    // afresh, the very entry table of day 2): still a new log.
    keys.clear();
    keys.measure(8);
    said = fetch();
    EXPECT_NE(said.find(third), std::string::npos) << said;
    expect_log(third, 3);

    // A folder named on the command line that holds an earlier log is refused untouched.
    e2e::program_run refused = vexmo({"download", "-o", root_ + "/" + second});
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_NE(refused.err.find("earlier log"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(root_ + "/" + second + "-2"), std::string::npos) << refused.err;

    EXPECT_EQ(folder_bytes(root_ + "/" + first), day1) << "day 1's folder changed";
    EXPECT_EQ(folder_bytes(root_ + "/" + second), day2) << "day 2's folder changed";
    EXPECT_FALSE(fs::exists(root_ + "/" + first + "-4"));
}

INSTANTIATE_TEST_SUITE_P(tcp, field_week,
                         testing::Values(week_case{"download_fresh", "fresh", false},
                                         week_case{"download_continue", "continue", false},
                                         week_case{"watch_fresh", "fresh", true},
                                         week_case{"watch_continue", "continue", true}),
                         [](const testing::TestParamInfo<week_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
