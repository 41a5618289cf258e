// SPDX-License-Identifier: MIT
// vexmo watch against the simulator: two USB instruments downloaded at once into folders named
// after their serial numbers, one of them unplugged mid-download and plugged in again (the
// second download fetches only what the first did not save), a stop that leaves the folders
// whole; a re-plug right after a complete download, in either order of events and list reads;
// a -c TCP link whose simulator starts after the watch; Ctrl-C mid-download; and -c strings
// that no connect can use, refused at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run_program.h"
#include "sim_logs.h"
#include "soak_check.h"

namespace {

namespace fs = std::filesystem;
using e2e::verdict;

constexpr long record_size = 4063;
const char *const first_serial = "A7305512";
const char *const second_serial = "A2345678"; // the simulator's second USB instrument

// The simulator's two USB instruments make their logs from --seed and --seed + 1.
struct logs {
    std::string root;
    e2e::sim_log first, second;
};
logs *the_logs = nullptr;

class logs_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-watch-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *l = new logs;
        l->root = name;
        ASSERT_EQ(
            e2e::save_sim_log(VEXMO_SIM_PATH, first_serial, "21", l->root + "/log1", l->first), "");
        ASSERT_EQ(
            e2e::save_sim_log(VEXMO_SIM_PATH, second_serial, "22", l->root + "/log2", l->second),
            "");
        ASSERT_NE(l->first.records, l->second.records)
            << "the two instruments need logs of their own";
        the_logs = l;
    }
    void TearDown() override {
        if (!the_logs)
            return;
        std::error_code ec;
        fs::remove_all(the_logs->root, ec);
        delete the_logs;
        the_logs = nullptr;
    }
};
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new logs_environment);

// Waits up to limit_s until every text in wanted is in the file at path; false on time-out.
bool wait_for_texts(const std::string &path, const std::vector<std::string> &wanted, int limit_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = e2e::read_file(path);
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](const std::string &w) { return text.find(w) != std::string::npos; }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Every record of log saved exactly in dir, its checksums listed, and nothing else in meas/.
void expect_whole(const e2e::sim_log &log, const std::string &dir) {
    e2e::judgement j = e2e::judge_records(log.records, e2e::files_in(dir + "/meas"), 0, "");
    EXPECT_EQ(j.v, verdict::clean) << dir << ": " << j.detail;
    EXPECT_EQ(e2e::files_in(dir + "/meas").size(), log.records.size()) << dir;
    EXPECT_EQ(e2e::checksum_lines(dir).size(), log.records.size()) << dir << "/SHA256SUMS";
    EXPECT_TRUE(fs::exists(dir + "/log.json")) << dir;
}

// The record files in download order: ascending value, lower index first.
std::vector<std::string> download_order(const e2e::sim_log &log) {
    std::vector<e2e::manifest_entry> listed;
    for (const auto &e : log.entries)
        if (e.value != 0)
            listed.push_back(e);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto &a, const auto &b) { return a.value < b.value; });
    std::vector<std::string> names;
    for (const auto &e : listed) {
        char name[32];
        std::snprintf(name, sizeof name, "meas%.4u.dat", unsigned(e.index));
        names.push_back(name);
    }
    return names;
}

// The simulator's read log: "NAME OFFSET ASKED DELIVERED" per answered file read, "clear" per
// log clear. Returns, per record file, each offset's reads as delivered byte counts.
std::map<std::string, std::multimap<long, long>> reads_by_file(const std::string &path,
                                                               int &clears) {
    std::map<std::string, std::multimap<long, long>> out;
    std::istringstream in(e2e::read_file(path));
    clears = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "clear") {
            ++clears;
            continue;
        }
        std::istringstream words(line);
        std::string file;
        long offset = 0, asked = 0, delivered = 0;
        if (!(words >> file >> offset >> asked >> delivered)) {
            ADD_FAILURE() << path << ": \"" << line << "\"";
            continue;
        }
        out[file.substr(file.rfind('/') + 1)].emplace(offset, delivered);
    }
    return out;
}

// 1. Two USB instruments at once; the first is unplugged right after its third record and
// plugged in again 1.5 s later. Both end whole in ROOT/<serial>; apart from the record in
// flight at the cut, no piece of a record is read twice; the stop ends the watch with 0.
TEST(watch_usb, two_instruments_one_replugged_each_folder_whole) {
    const std::string dir = e2e::test_case_dir(the_logs->root), root = dir + "/root";
    e2e::background_program sim;
    sim.start({VEXMO_SIM_PATH, "--usb",      "--devices",   "2",        "--seed",
               "21",           "--entries",  "24",          "--serial", first_serial,
               "--unplug-cmd", "8211:6",     "--replug-ms", "1500",     "--read-log",
               dir + "/reads", "--lifetime", "120",         "--",       VEXMO_PATH,
               "-q",           "watch",      "-o",          root},
              dir + "/err", false);
    const bool both = wait_for_texts(dir + "/err",
                                     {std::string(first_serial) + ": done: 22 of 22 records in",
                                      std::string(second_serial) + ": done: 22 of 22 records in"},
                                     90);
    EXPECT_TRUE(both) << e2e::read_file(dir + "/err");
    sim.signal(SIGINT); // the simulator ends its child, vexmo, with SIGTERM
    const int rc = sim.wait(20000);
    const std::string err = e2e::read_file(dir + "/err");
    EXPECT_EQ(rc, 0) << err;
    // The answer to the last read before the unplug may be lost with the device.
    const std::string cut = std::string(first_serial) + ": done: ";
    EXPECT_TRUE(err.find(cut + "3 of 22 records in") != std::string::npos ||
                err.find(cut + "2 of 22 records in") != std::string::npos)
        << "the unplug should have cut the first download at its third record:\n"
        << err;
    expect_whole(the_logs->first, root + "/" + first_serial);
    expect_whole(the_logs->second, root + "/" + second_serial);
    EXPECT_NE(err.find(std::string(first_serial) + ": at the stop: 22 of 22 records"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string(second_serial) + ": at the stop: 22 of 22 records"),
              std::string::npos)
        << err;

    // Only the first instrument keeps a read log. Its third record was in flight at the cut.
    int clears = 0;
    const auto reads = reads_by_file(dir + "/reads", clears);
    EXPECT_EQ(clears, 0) << "watch never clears";
    const std::string in_flight = download_order(the_logs->first)[2];
    EXPECT_EQ(reads.size(), the_logs->first.records.size()) << "records read";
    for (const auto &[file, pieces] : reads) {
        if (file == in_flight) {
            EXPECT_LE(pieces.size(), 4u) << file << " read more than twice";
            continue;
        }
        long next = 0;
        for (const auto &[offset, delivered] : pieces) {
            EXPECT_EQ(offset, next) << file << ": read twice, or a gap, at " << offset;
            next = offset + delivered;
        }
        EXPECT_EQ(next, record_size) << file;
    }
}

// How many times text is in the file at path, once it is there n times or limit_s have passed.
int wait_for_count(const std::string &path, const std::string &text, int n, int limit_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        const std::string all = e2e::read_file(path);
        int found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        if (found >= n || std::chrono::steady_clock::now() >= end)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// 2. Unplugged right after its download completed and plugged in again at once, the
// instrument is downloaded again (nothing new to fetch), whether the list the watch reads
// after the removal event still shows the device or already shows it back.
struct replug_case {
    const char *name;
    std::vector<std::string> sim_extra;
};
void PrintTo(const replug_case &c, std::ostream *os) { *os << c.name; }

class watch_replug : public testing::TestWithParam<replug_case> {};

TEST_P(watch_replug, downloaded_again_after_a_quick_replug) {
    const replug_case &c = GetParam();
    const std::string dir = e2e::test_case_dir(the_logs->root), root = dir + "/root";
    // 22 records of two reads each: the unplug follows the answer to the download's last request.
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb",   "--seed",     "21",
                                     "--entries",    "24",      "--serial",   first_serial,
                                     "--unplug-cmd", "8211:44", "--lifetime", "120"};
    argv.insert(argv.end(), c.sim_extra.begin(), c.sim_extra.end());
    argv.insert(argv.end(), {"--", VEXMO_PATH, "-q", "watch", "-o", root});
    e2e::background_program sim;
    sim.start(argv, dir + "/err", false);
    const std::string done = std::string(first_serial) + ": done: 22 of 22 records in";
    EXPECT_EQ(wait_for_count(dir + "/err", done, 2, 60), 2) << e2e::read_file(dir + "/err");
    sim.signal(SIGINT);
    const int rc = sim.wait(20000);
    const std::string err = e2e::read_file(dir + "/err");
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(wait_for_count(dir + "/err", "downloading from", 2, 0), 2) << err;
    expect_whole(the_logs->first, root + "/" + first_serial);
}

INSTANTIATE_TEST_SUITE_P(
    usb, watch_replug,
    testing::Values(
        // The removal event comes while the device is still listed; it goes 1.5 s later and is
        // back 1 ms after that, between two list reads.
        replug_case{"remove_event_before_the_device_goes",
                    {"--unplug-linger-ms", "1500", "--replug-ms", "1"}},
        // Gone and back within 1 ms of the removal event: the watch's reads may never see it gone.
        replug_case{"back_before_the_removal_is_seen", {"--replug-ms", "1"}}),
    [](const testing::TestParamInfo<replug_case> &info) { return std::string(info.param.name); });

// A TCP port that nothing listens on now.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// 3. A -c link whose simulator starts only after the watch: the retry finds it. Slowed by
// --baud, Ctrl-C arrives mid-download instead: the run ends 6 with only exact records saved.
struct link_case {
    const char *name;
    std::vector<std::string> sim_extra;
    bool interrupt; // Ctrl-C once the download has begun
};
void PrintTo(const link_case &c, std::ostream *os) { *os << c.name; }

class watch_link : public testing::TestWithParam<link_case> {};

TEST_P(watch_link, simulator_started_after_the_watch) {
    const link_case &c = GetParam();
    const std::string dir = e2e::test_case_dir(the_logs->root), root = dir + "/root";
    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string link = "127.0.0.1:" + std::to_string(port);
    e2e::background_program watch;
    watch.start({VEXMO_PATH, "-q", "watch", "-c", link, "-o", root}, dir + "/watch.err", false);
    ASSERT_TRUE(wait_for_texts(dir + "/watch.err", {": waiting for the instrument"}, 20))
        << e2e::read_file(dir + "/watch.err");

    std::vector<std::string> argv = {
        VEXMO_SIM_PATH, "--tcp",      std::to_string(port), "--load", the_logs->first.dir,
        "--serial",     first_serial, "--lifetime",         "120"};
    argv.insert(argv.end(), c.sim_extra.begin(), c.sim_extra.end());
    e2e::background_program sim;
    ASSERT_EQ(sim.start(argv, dir + "/sim.err"), std::to_string(port))
        << e2e::read_file(dir + "/sim.err");

    const std::string folder = root + "/" + first_serial;
    if (c.interrupt) {
        ASSERT_TRUE(wait_for_texts(dir + "/watch.err", {"downloading from "}, 30))
            << e2e::read_file(dir + "/watch.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    } else {
        EXPECT_TRUE(wait_for_texts(dir + "/watch.err", {"(complete)"}, 60))
            << e2e::read_file(dir + "/watch.err");
    }
    watch.signal(SIGINT);
    const int rc = watch.wait(20000);
    const std::string err = e2e::read_file(dir + "/watch.err");
    if (c.interrupt) {
        EXPECT_EQ(rc, 6) << err;
        const e2e::record_files saved = e2e::saved_records(folder);
        e2e::judgement j = e2e::judge_records(the_logs->first.records, saved, rc, err);
        EXPECT_EQ(j.v, verdict::reported_error) << j.detail << "\n" << err;
        EXPECT_EQ(e2e::checksum_lines(folder).size(), saved.size())
            << "SHA256SUMS lists what was saved";
        EXPECT_NE(err.find(std::string(first_serial) +
                           ": at the stop: " + std::to_string(saved.size()) + " of 22 records in "),
                  std::string::npos)
            << err;
    } else {
        EXPECT_EQ(rc, 0) << err;
        expect_whole(the_logs->first, folder);
    }
}

INSTANTIATE_TEST_SUITE_P(
    tcp, watch_link,
    testing::Values(link_case{"found_by_the_retry", {}, false},
                    link_case{"ctrl_c_mid_download", {"--baud", "20000"}, true}),
    [](const testing::TestParamInfo<link_case> &info) { return std::string(info.param.name); });

// 4. A -c string that no connect can use ends the watch at once with 2, as it ends every other
// command, before the folder is made; one that can, with nothing behind it, waits.
struct conn_case {
    const char *name;
    std::vector<std::string> args; // before -o ROOT; LINK stands for an unused TCP port
    bool malformed;
    std::string named; // in the message
};
void PrintTo(const conn_case &c, std::ostream *os) { *os << c.name; }

class watch_conn : public testing::TestWithParam<conn_case> {};

TEST_P(watch_conn, malformed_strings_end_at_once) {
    const conn_case &c = GetParam();
    const std::string dir = e2e::test_case_dir(the_logs->root), root = dir + "/root";
    const std::string link = "127.0.0.1:" + std::to_string(free_port());
    std::vector<std::string> argv = {VEXMO_PATH, "-q"};
    for (const auto &a : c.args)
        argv.push_back(a == "LINK" ? link : a);
    argv.insert(argv.end(), {"-o", root});
    if (c.malformed) {
        const e2e::program_run r = e2e::run_program(argv, 20000);
        EXPECT_FALSE(r.timed_out) << r.err;
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("waiting for"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root)) << "made the folder of a watch that cannot run";
        return;
    }
    e2e::background_program watch;
    watch.start(argv, dir + "/watch.err", false);
    EXPECT_TRUE(wait_for_texts(dir + "/watch.err",
                               {"TCP:" + link + ",", ": waiting for the instrument"}, 20))
        << e2e::read_file(dir + "/watch.err");
    watch.signal(SIGINT);
    EXPECT_EQ(watch.wait(20000), 0) << e2e::read_file(dir + "/watch.err");
}

const std::string long_host(200, 'a');

INSTANTIATE_TEST_SUITE_P(
    strings, watch_conn,
    testing::Values(
        conn_case{"port_above_65535",
                  {"watch", "-c", "TCP:127.0.0.1:70000,1000"},
                  true,
                  "TCP:127.0.0.1:70000,1000: malformed connection string"},
        conn_case{"port_0", {"watch", "-c", "TCP:127.0.0.1:0,1000"}, true, "TCP:127.0.0.1:0,1000"},
        conn_case{
            "no_time_out", {"watch", "-c", "TCP:127.0.0.1:5025"}, true, "TCP:127.0.0.1:5025:"},
        conn_case{"trailing_junk",
                  {"watch", "-c", "TCP:127.0.0.1:5025,1000,x"},
                  true,
                  "TCP:127.0.0.1:5025,1000,x"},
        conn_case{"ipv6_without_brackets",
                  {"watch", "-c", "TCP:::1:5025,1000"},
                  true,
                  "TCP:::1:5025,1000"},
        conn_case{"host_without_port", {"watch", "-c", "TCP:nowhere"}, true, "TCP:nowhere"},
        conn_case{"bad_baud", {"watch", "-c", "COM1:12x,8,1,0,0"}, true, "COM1:12x,8,1,0,0"},
        conn_case{
            "nine_data_bits", {"watch", "-c", "COM1:115200,9,1,0,0"}, true, "COM1:115200,9,1,0,0"},
        conn_case{"serial_field_missing",
                  {"watch", "-c", "TTY:/dev/ttyS0:115200,8,1,0"},
                  true,
                  "TTY:/dev/ttyS0:115200,8,1,0"},
        conn_case{"unknown_usb_prefix", {"watch", "-c", "USBX:1-1:1234"}, true, "USBX:1-1:1234"},
        conn_case{"unknown_prefix", {"watch", "-c", "FOO:1:2"}, true, "\"FOO:1:2\""},
        conn_case{"shorthand_port_above_65535",
                  {"watch", "-c", "127.0.0.1:99999"},
                  true,
                  "\"127.0.0.1:99999\""},
        conn_case{"too_long",
                  {"watch", "-c", "TCP:" + long_host + ":5025,1000"},
                  true,
                  "TCP:" + long_host + ":5025,1000: "},
        conn_case{"empty", {"watch", "-c", ""}, true, "an empty link"},
        conn_case{"top_level_c",
                  {"-c", "TCP:127.0.0.1:70000,1000", "watch"},
                  true,
                  "TCP:127.0.0.1:70000,1000: malformed"},
        conn_case{"after_a_good_one",
                  {"watch", "-c", "LINK", "-c", "TCP:127.0.0.1:70000,1000"},
                  true,
                  "TCP:127.0.0.1:70000,1000: malformed"},
        conn_case{"good_but_unreachable_waits", {"watch", "-c", "LINK"}, false, ""}),
    [](const testing::TestParamInfo<conn_case> &info) { return std::string(info.param.name); });

} // namespace
