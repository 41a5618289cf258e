// SPDX-License-Identifier: MIT
// vexmo's writes into a download folder under attack, against the simulator over TCP: planted
// temporary names and link, device and directory targets must never let a write land outside
// the folder, nor a report replace one of the folder's own files; export must never bless a
// damaged record or drop an unreadable log.json; two downloads into one folder must never both
// succeed; an interrupted download must leave a folder that says truly what it holds, and
// resume from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <set>
#include <sstream>
#include <string>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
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

constexpr int run_limit_ms = 60000;
constexpr const char *serial_a = "A1111111", *serial_b = "A2222222";

std::string root; // everything of this test, removed at its end

std::map<std::string, e2e::sim_log> logs;

class logs_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-folder-safety-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        for (const auto &[serial, seed] : {std::pair{serial_a, "21"}, std::pair{serial_b, "22"}})
            ASSERT_EQ(e2e::save_sim_log(VEXMO_SIM_PATH, serial, seed, root + "/log-" + serial,
                                        logs[serial]),
                      "");
        ASSERT_NE(logs[serial_a].records, logs[serial_b].records) << "the logs must differ";
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new logs_environment);

std::string case_dir() { return e2e::test_case_dir(root); }

// A simulator of one of the logs on a TCP port of its own; extra: fault options (pacing).
struct tcp_instrument : e2e::tcp_sim {
    tcp_instrument(const std::string &serial, const std::string &err_path,
                   const std::vector<std::string> &extra = {})
        : tcp_sim(VEXMO_SIM_PATH, logs[serial].dir, serial, err_path, extra) {}
};

e2e::program_run vexmo(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {VEXMO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::program_run r = e2e::run_program(argv, run_limit_ms);
    EXPECT_FALSE(r.timed_out) << "vexmo " << args[0] << " did not end";
    return r;
}

// A complete download of serial's log into dir.
void download(const std::string &serial, const std::string &dir) {
    tcp_instrument inst(serial, dir + ".sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(dir + ".sim.err");
    e2e::program_run r = vexmo({"-q", "-c", inst.conn, "download", "--wait", "0", "-o", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

using e2e::checksum_lines;
using e2e::saved_records;

json read_json(const std::string &path) {
    try {
        return json::parse(e2e::read_file(path));
    } catch (const json::exception &x) {
        ADD_FAILURE() << path << ": " << x.what();
        return json::object();
    }
}

// file -> sha256 of a log.json list ("records", "missing" or "damaged").
std::map<std::string, std::string> listed(const json &log, const char *list) {
    std::map<std::string, std::string> out;
    for (const auto &r : log.value(list, json::array()))
        out[r.value("file", "")] = r.value("sha256", "");
    return out;
}

// What download wrote beside the records is byte for byte what export writes from them.
void expect_as_export(const std::string &dir) {
    const std::string copy = dir + ".export";
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::copy(dir, copy, fs::copy_options::recursive);
    e2e::program_run r = vexmo({"-q", "export", copy});
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 6) << r.err;
    for (const char *f : {"/readings.csv", "/series.csv", "/log.json"})
        EXPECT_EQ(e2e::read_file(dir + f), e2e::read_file(copy + f)) << f;
}

// Every record file in dir is whole and serial's, and every record that log.json or SHA256SUMS
// lists as saved is such a file with that checksum. exact: both list every file (a run that
// could end in order); a killed one may have left the last files unlisted, never the reverse.
void expect_truthful(const std::string &dir, const std::string &serial, bool exact = true) {
    const e2e::sim_log &log = logs[serial];
    const e2e::record_files saved = saved_records(dir);
    std::map<std::string, std::string> want;
    for (const auto &[name, bytes] : saved) {
        auto it = log.records.find(name);
        EXPECT_TRUE(it != log.records.end() && it->second == bytes)
            << name << " is not " << serial << "'s record";
        want["meas/" + name] = e2e::sha256_hex(bytes);
    }
    const json doc = read_json(dir + "/log.json");
    EXPECT_EQ(doc.value("instrument", json::object()).value("serial", ""), serial);
    EXPECT_EQ(doc.value("entries", -1), 24);
    const std::map<std::string, std::string> lists[] = {listed(doc, "records"),
                                                        checksum_lines(dir)};
    for (const auto &list : lists) {
        if (exact) {
            EXPECT_EQ(list, want) << "log.json's records, then SHA256SUMS, against the files";
            continue;
        }
        for (const auto &[file, sha] : list) {
            auto it = want.find(file);
            EXPECT_TRUE(it != want.end() && it->second == sha) << file << " listed untruly";
        }
    }
    EXPECT_EQ(doc.value("complete", true), exact && saved.size() == log.records.size());
    if (exact)
        expect_as_export(dir);
}

// 1. Links and other files where vexmo writes. A planted .part link was followed by the old
// temporaries; a link, device or directory as the target itself must be refused, not replaced
// and not written through. Outside files must keep their bytes in every case.
struct target_case {
    const char *name;
    // Plants its traps in the downloaded folder dir, pointing into outside.
    std::function<void(const std::string &dir, const std::string &outside)> plant;
    // The command, given the folder, the outside folder and the instrument's connection.
    std::function<std::vector<std::string>(const std::string &dir, const std::string &outside,
                                           const std::string &conn)>
        command;
    int exit_code;
    std::string message; // a part of stderr that a refusal must hold
};

// Every file a command writes, as a .part link to a file of its own outside.
void plant_part_links(const std::string &dir, const std::string &outside) {
    const std::vector<std::string> targets = {
        "readings.csv", "series.csv",  "log.json",          "SHA256SUMS",
        "entries.csv",  "report.html", "meas/meas0006.dat", "meas/meas0017.dat"};
    for (const auto &t : targets) {
        std::string victim = outside + "/" + t.substr(t.rfind('/') + 1) + ".victim";
        e2e::write_file(victim, "untouched\n");
        fs::create_symlink(victim, dir + "/" + t + ".part");
    }
}

const target_case target_cases[] = {
    {"export_with_planted_part_links", plant_part_links,
     [](const std::string &d, const std::string &, const std::string &) {
         return std::vector<std::string>{"-q", "export", d};
     },
     0, ""},
    {"report_with_planted_part_links", plant_part_links,
     [](const std::string &d, const std::string &, const std::string &) {
         return std::vector<std::string>{"-q", "report", d};
     },
     0, ""},
    {"download_with_planted_part_links",
     [](const std::string &d, const std::string &o) {
         plant_part_links(d, o);
         // Fetched again, so its temporary is made.
         fs::remove(d + "/meas/meas0006.dat");
     },
     [](const std::string &d, const std::string &, const std::string &conn) {
         return std::vector<std::string>{"-q", "-c", conn, "download", "--wait", "0", "-o", d};
     },
     0, ""},
    {"report_output_a_link_to_a_file_outside",
     [](const std::string &, const std::string &o) {
         e2e::write_file(o + "/page.victim", "untouched\n");
         fs::create_symlink(o + "/page.victim", o + "/page.html");
     },
     [](const std::string &d, const std::string &o, const std::string &) {
         return std::vector<std::string>{"-q", "report", d, "-o", o + "/page.html"};
     },
     1, "symbolic link"},
    {"report_output_dev_null", [](const std::string &, const std::string &) {},
     [](const std::string &d, const std::string &, const std::string &) {
         return std::vector<std::string>{"-q", "report", d, "-o", "/dev/null"};
     },
     1, "/dev/null"},
    {"report_output_a_fifo",
     [](const std::string &, const std::string &o) { mkfifo((o + "/page.fifo").c_str(), 0644); },
     [](const std::string &d, const std::string &o, const std::string &) {
         return std::vector<std::string>{"-q", "report", d, "-o", o + "/page.fifo"};
     },
     1, "not a regular file"},
    {"report_output_a_directory",
     [](const std::string &, const std::string &o) { fs::create_directory(o + "/pages"); },
     [](const std::string &d, const std::string &o, const std::string &) {
         return std::vector<std::string>{"-q", "report", d, "-o", o + "/pages"};
     },
     1, "a directory"},
    {"export_readings_csv_a_link_outside",
     [](const std::string &d, const std::string &o) {
         e2e::write_file(o + "/readings.victim", "untouched\n");
         fs::remove(d + "/readings.csv");
         fs::create_symlink(o + "/readings.victim", d + "/readings.csv");
     },
     [](const std::string &d, const std::string &, const std::string &) {
         return std::vector<std::string>{"-q", "export", d};
     },
     1, "symbolic link"},
    {"download_record_a_link_outside",
     [](const std::string &d, const std::string &o) {
         e2e::write_file(o + "/record.victim", "untouched\n");
         fs::remove(d + "/meas/meas0006.dat");
         fs::create_symlink(o + "/record.victim", d + "/meas/meas0006.dat");
     },
     [](const std::string &d, const std::string &, const std::string &conn) {
         return std::vector<std::string>{"-q", "-c", conn, "download", "--wait", "0", "-o", d};
     },
     1, "symbolic link"},
    {"download_checksums_a_link_outside",
     [](const std::string &d, const std::string &o) {
         e2e::write_file(o + "/sums.victim", "untouched\n");
         fs::remove(d + "/SHA256SUMS");
         fs::create_symlink(o + "/sums.victim", d + "/SHA256SUMS");
     },
     [](const std::string &d, const std::string &, const std::string &conn) {
         return std::vector<std::string>{"-q", "-c", conn, "download", "--wait", "0", "-o", d};
     },
     1, "symbolic link"},
};

void PrintTo(const target_case &c, std::ostream *os) { *os << c.name; }

class write_target : public testing::TestWithParam<target_case> {};

TEST_P(write_target, never_writes_outside_the_folder) {
    const target_case &c = GetParam();
    const std::string base = case_dir(), dir = base + "/folder", outside = base + "/outside";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, dir));
    fs::create_directories(outside);
    c.plant(dir, outside);
    std::map<std::string, fs::file_type> kinds_before;
    for (const auto &f : fs::directory_iterator(outside))
        kinds_before[f.path().filename().string()] = fs::symlink_status(f.path()).type();
    const struct stat null_before = [] {
        struct stat st {};
        stat("/dev/null", &st);
        return st;
    }();

    tcp_instrument inst(serial_a, base + "/sim.err");
    ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
    e2e::program_run r = vexmo(c.command(dir, outside, inst.conn));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;

    // Outside: the same files of the same kinds, each file that was a victim untouched, and no
    // temporary left beside a refused target.
    std::map<std::string, fs::file_type> kinds_after;
    for (const auto &f : fs::directory_iterator(outside)) {
        const std::string name = f.path().filename().string();
        kinds_after[name] = fs::symlink_status(f.path()).type();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".victim") == 0) {
            EXPECT_EQ(e2e::read_file(f.path().string()), "untouched\n") << name;
        }
    }
    EXPECT_EQ(kinds_after, kinds_before);
    struct stat null_after {};
    ASSERT_EQ(stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode) && null_after.st_rdev == null_before.st_rdev)
        << "/dev/null was replaced";
    if (c.exit_code == 0)
        expect_truthful(dir, serial_a);
}

INSTANTIATE_TEST_SUITE_P(vexmo_folder_safety, write_target, testing::ValuesIn(target_cases),
                         [](const testing::TestParamInfo<target_case> &i) {
                             return std::string(i.param.name);
                         });

// 1b. report -o inside the folder: a page in place of one of the folder's own files, however
// the target is spelt, is refused and the folder stays byte for byte as it was; a page of its
// own name beside them is written.
std::map<std::string, std::string> folder_bytes(const std::string &dir) {
    std::map<std::string, std::string> out;
    for (const auto &f : fs::recursive_directory_iterator(dir))
        if (f.is_regular_file())
            out[fs::relative(f.path(), dir).string()] = e2e::read_file(f.path().string());
    return out;
}

TEST(vexmo_folder_safety, report_never_replaces_a_folder_file) {
    const std::string base = case_dir(), dir = base + "/folder";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, dir));
    fs::create_directories(base + "/elsewhere");
    fs::create_directory_symlink(dir, base + "/linked");
    const std::string record = "meas/" + saved_records(dir).begin()->first;
    // The target, relative ones to base (the working directory of the run).
    const std::string refused[] = {dir + "/" + record,
                                   dir + "/log.json",
                                   dir + "/entries.csv",
                                   dir + "/SHA256SUMS",
                                   dir + "/readings.csv",
                                   dir + "/series.csv",
                                   dir + "/.vexmo.lock",
                                   dir + "/readings.kml",
                                   dir + "/meas/new.html",
                                   dir + "/tracks/walk.gpx",
                                   dir + "/meas",
                                   dir,
                                   "folder/" + record,
                                   "folder/meas/../log.json",
                                   "elsewhere/../folder/./entries.csv",
                                   "linked/SHA256SUMS",
                                   base + "/linked/" + record};
    const auto before = folder_bytes(dir);
    for (const auto &target : refused) {
        SCOPED_TRACE(target);
        e2e::program_run r = e2e::run_program(
            {"/bin/sh", "-c",
             "cd '" + base + "' && exec '" VEXMO_PATH "' -q report folder -o '" + target + "'"},
            run_limit_ms);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("the report would replace"), std::string::npos) << r.err;
        EXPECT_TRUE(folder_bytes(dir) == before) << "the folder changed";
    }
    EXPECT_EQ(vexmo({"-q", "report", dir, "-o", dir + "/summary.html"}).exit_code, 0);
    auto after = folder_bytes(dir);
    ASSERT_EQ(after.count("summary.html"), 1u);
    EXPECT_NE(after["summary.html"].find("<!DOCTYPE html>"), std::string::npos);
    after.erase("summary.html");
    // The lock file, taken for a page written into the folder, holds the last holder's pid.
    auto kept = before;
    after.erase(".vexmo.lock");
    kept.erase(".vexmo.lock");
    EXPECT_TRUE(after == kept) << "an allowed report changed the folder's own files";
}

// 2. export checks every record against the checksums recorded at download. A record changed
// in place (same size), or one with no recorded checksum, is reported and left out of the
// outputs, and the recorded checksum outlives the damage.
TEST(vexmo_folder_safety, export_never_blesses_a_damaged_record) {
    const std::string base = case_dir(), complete = base + "/complete";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, complete));
    const std::string at_fault = "meas/meas0006.dat";
    const std::string original_sha = checksum_lines(complete)[at_fault];
    struct damage_case {
        const char *name;
        std::function<void(const std::string &dir)> change;
        std::string problem;  // in stderr and in log.json's damaged entry
        std::string sha_kept; // the checksum log.json must keep for the record
    } cases[] = {
        {"one byte changed in place",
         [&](const std::string &d) {
             std::string bytes = e2e::read_file(d + "/" + at_fault);
             bytes[43] = char(bytes[43] ^ 0x01);
             e2e::write_file(d + "/" + at_fault, bytes);
         },
         "damaged", original_sha},
        {"no checksum recorded anywhere",
         [&](const std::string &d) {
             std::string sums;
             for (const auto &[file, sha] : checksum_lines(d))
                 if (file != at_fault)
                     sums += sha + "  " + file + "\n";
             e2e::write_file(d + "/SHA256SUMS", sums);
             json log = read_json(d + "/log.json");
             for (auto &rec : log["records"])
                 if (rec.value("file", "") == at_fault)
                     rec.erase("sha256");
             e2e::write_file(d + "/log.json", log.dump(2));
         },
         "not verified", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = base + "/" + std::to_string(&c - cases);
        fs::copy(complete, dir, fs::copy_options::recursive);
        c.change(dir);
        const std::string sums_before = e2e::read_file(dir + "/SHA256SUMS");
        e2e::program_run r = vexmo({"-q", "export", dir});
        EXPECT_EQ(r.exit_code, 6) << r.err;
        EXPECT_NE(r.err.find(at_fault + ": " + c.problem), std::string::npos) << r.err;
        EXPECT_EQ(e2e::read_file(dir + "/SHA256SUMS"), sums_before);
        const json log = read_json(dir + "/log.json");
        EXPECT_EQ(log.value("complete", true), false);
        EXPECT_EQ(listed(log, "records").count(at_fault), 0u) << "taken into log.json's records";
        const auto damaged = listed(log, "damaged");
        ASSERT_EQ(damaged.count(at_fault), 1u) << log.dump(2);
        EXPECT_EQ(damaged.at(at_fault), c.sha_kept);
        for (const char *csv : {"/readings.csv", "/series.csv"}) {
            EXPECT_EQ(e2e::read_file(dir + csv).find(at_fault), std::string::npos)
                << csv << " holds rows of " << at_fault;
        }
        // Run again: the kept checksum still refuses the file.
        e2e::program_run again = vexmo({"-q", "export", dir});
        EXPECT_EQ(again.exit_code, 6) << again.err;
        EXPECT_EQ(listed(read_json(dir + "/log.json"), "damaged"), damaged);
    }
}

// 3. A log.json that cannot be read is left as it is (it may name the instrument to a human
// eye); the CSV files are still rebuilt, and the export says it is incomplete.
TEST(vexmo_folder_safety, export_keeps_an_unreadable_log_json) {
    const std::string base = case_dir(), complete = base + "/complete";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, complete));
    const std::string garbage[] = {"{\"instrument\": {\"serial\": \"A1111111\", garbage",
                                   std::string(64, '[')};
    for (const auto &text : garbage) {
        SCOPED_TRACE(text);
        const std::string dir = base + "/" + std::to_string(&text - garbage);
        fs::copy(complete, dir, fs::copy_options::recursive);
        e2e::write_file(dir + "/log.json", text);
        fs::remove(dir + "/readings.csv");
        fs::remove(dir + "/series.csv");
        e2e::program_run r = vexmo({"-q", "export", dir});
        EXPECT_EQ(r.exit_code, 6) << r.err;
        EXPECT_NE(r.err.find("log.json"), std::string::npos) << r.err;
        EXPECT_EQ(e2e::read_file(dir + "/log.json"), text);
        // The UTC offset recorded in log.json is lost with it.
        for (const char *csv : {"/readings.csv", "/series.csv"}) {
            EXPECT_EQ(e2e::read_file(dir + csv),
                      e2e::without_column(e2e::read_file(complete + csv), "time_utc"))
                << csv;
        }
    }
}

// 4. Two instruments downloaded into one folder at once: one of them is refused (the lock, or
// the folder's owner once the other is done), and the folder is wholly the other's.
TEST(vexmo_folder_safety, two_downloads_into_one_folder_never_both_succeed) {
    const std::string base = case_dir();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string dir = base + "/shared" + std::to_string(round);
        // Paced, so that the two runs overlap.
        const std::vector<std::string> pace = {"--delay-cmd", "8211:20"};
        tcp_instrument a(serial_a, base + "/a.err", pace), b(serial_b, base + "/b.err", pace);
        ASSERT_FALSE(a.conn.empty() || b.conn.empty());
        e2e::program_run ra, rb;
        std::thread ta([&] {
            ra = e2e::run_program(
                {VEXMO_PATH, "-q", "-c", a.conn, "download", "--wait", "0", "-o", dir},
                run_limit_ms);
        });
        std::thread tb([&] {
            rb = e2e::run_program(
                {VEXMO_PATH, "-q", "-c", b.conn, "download", "--wait", "0", "-o", dir},
                run_limit_ms);
        });
        ta.join();
        tb.join();
        ASSERT_FALSE(ra.exit_code == 0 && rb.exit_code == 0) << "both downloads ended with 0";
        ASSERT_TRUE(ra.exit_code == 0 || rb.exit_code == 0) << ra.err << rb.err;
        const e2e::program_run &loser = ra.exit_code == 0 ? rb : ra;
        EXPECT_EQ(loser.exit_code, 1) << loser.err;
        EXPECT_NE(loser.err.find(dir), std::string::npos) << "the refusal names the folder";
        const std::string winner = ra.exit_code == 0 ? serial_a : serial_b;
        EXPECT_EQ(saved_records(dir), logs[winner].records) << "the folder is " << winner << "'s";
        expect_truthful(dir, winner);
        // The lock file is neither a record nor a checked file.
        e2e::program_run check = e2e::run_program(
            {"/bin/sh", "-c", "cd '" + dir + "' && sha256sum -c --quiet SHA256SUMS"}, run_limit_ms);
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
}

// 5. A download stopped by a signal. While it runs, log.json already names the instrument and
// says the download is not complete; after it, log.json and SHA256SUMS list exactly the records
// on disk. A catchable signal ends it with 6 and says how to resume; SIGKILL cannot be caught,
// yet leaves nothing untrue. Then the same command fetches the rest.
struct stop_case {
    const char *name;
    int sig;
    int exit_code;
};

void PrintTo(const stop_case &c, std::ostream *os) { *os << c.name; }

class interrupted : public testing::TestWithParam<stop_case> {};

TEST_P(interrupted, download_leaves_a_true_folder_and_resumes) {
    const stop_case &c = GetParam();
    const std::string base = case_dir(), dir = base + "/download";
    const size_t total = logs[serial_a].records.size();
    {
        // 22 records of two reads of 150 ms each: about 7 s for the whole log.
        tcp_instrument inst(serial_a, base + "/sim.err", {"--delay-cmd", "8211:150"});
        ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
        e2e::background_program run;
        run.start({VEXMO_PATH, "-c", inst.conn, "download", "--wait", "0", "-o", dir},
                  base + "/vexmo.err", false);
        bool started = false;
        for (int i = 0; i < 1500 && !started; ++i) {
            started = saved_records(dir).size() >= 3;
            if (!started)
                usleep(20000);
        }
        ASSERT_TRUE(started) << e2e::read_file(base + "/vexmo.err");
        const json during = read_json(dir + "/log.json");
        EXPECT_EQ(during.value("complete", true), false) << during.dump(2);
        EXPECT_EQ(during.value("instrument", json::object()).value("serial", ""), serial_a);
        EXPECT_EQ(during.value("entries", -1), 24);
        run.signal(c.sig);
        const int code = run.wait(run_limit_ms);
        const std::string err = e2e::read_file(base + "/vexmo.err");
        ASSERT_EQ(code, c.exit_code) << err;
        const size_t saved = saved_records(dir).size();
        EXPECT_LT(saved, total) << "the signal came too late to test anything";
        expect_truthful(dir, serial_a, c.sig != SIGKILL);
        if (c.exit_code == 6) {
            const std::string said = "interrupted: saved " + std::to_string(saved) + " of " +
                                     std::to_string(total) + " records in " + dir;
            EXPECT_NE(err.find(said), std::string::npos) << err;
            EXPECT_NE(err.find("run the same command again"), std::string::npos) << err;
            EXPECT_EQ(listed(read_json(dir + "/log.json"), "missing").size(), total - saved);
        }
    }
    tcp_instrument inst(serial_a, base + "/sim2.err");
    e2e::program_run again = vexmo({"-q", "-c", inst.conn, "download", "--wait", "0", "-o", dir});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    expect_truthful(dir, serial_a);
    EXPECT_EQ(read_json(dir + "/log.json").value("complete", false), true);
}

// 6. A download into a folder that lost records here and there (and whose first one changed)
// fetches only those, and its outputs come out as export writes them, rows in log order.
TEST(vexmo_folder_safety, a_repeat_download_fetches_the_lost_records_in_their_place) {
    const std::string dir = case_dir() + "/download";
    const size_t total = logs[serial_a].records.size();
    tcp_instrument inst(serial_a, case_dir() + "/sim.err");
    ASSERT_EQ(vexmo({"-q", "-c", inst.conn, "download", "--wait", "0", "-o", dir}).exit_code, 0);
    std::vector<std::string> order;
    for (const auto &r : read_json(dir + "/log.json").value("records", json::array()))
        order.push_back(r.value("file", ""));
    ASSERT_EQ(order.size(), total);
    fs::remove(dir + "/" + order[1]);
    fs::remove(dir + "/" + order[total / 2]);
    fs::remove(dir + "/" + order[total - 1]);
    std::string first = e2e::read_file(dir + "/" + order[0]);
    first[first.size() - 1] ^= 1;
    e2e::write_file(dir + "/" + order[0], first);
    e2e::program_run r = vexmo({"-c", inst.conn, "download", "--wait", "0", "-o", dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("(4 fetched"), std::string::npos) << r.err;
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    expect_truthful(dir, serial_a);
}

INSTANTIATE_TEST_SUITE_P(
    vexmo_folder_safety, interrupted,
    testing::Values(stop_case{"sigint", SIGINT, 6}, stop_case{"sigterm", SIGTERM, 6},
                    stop_case{"sighup", SIGHUP, 6}, stop_case{"sigkill", SIGKILL, 128 + SIGKILL}),
    [](const testing::TestParamInfo<stop_case> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// 7. A write that fails while a download runs: a full disk (a small tmpfs) or a file-size limit
// (RLIMIT_FSIZE with SIGXFSZ ignored, so the write gives EFBIG). The records saved stay, and
// log.json and SHA256SUMS list exactly them; the run ends with 6 and says what was saved and
// that the same command finishes; once there is room, it does.
struct room_case {
    const char *name;
    bool tmpfs; // else a file-size limit
};

void PrintTo(const room_case &c, std::ostream *os) { *os << c.name; }

class no_room : public testing::TestWithParam<room_case> {};

uint64_t pages_of(const fs::path &file) { return (fs::file_size(file) + 4095) / 4096; }

TEST_P(no_room, download_keeps_what_it_saved_and_finishes_later) {
    const room_case &c = GetParam();
    const std::string base = case_dir(), probe = base + "/probe";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, probe));
    // Sizes taken from a whole download: room for the records and the small files, none for
    // the readings and series files.
    uint64_t small_pages = 0, small_max = 0, csv_min = UINT64_MAX;
    for (const auto &f : fs::recursive_directory_iterator(probe)) {
        if (!f.is_regular_file())
            continue;
        const std::string name = f.path().filename().string();
        if (name == "readings.csv" || name == "series.csv") {
            csv_min = std::min<uint64_t>(csv_min, fs::file_size(f.path()));
            continue;
        }
        small_pages += pages_of(f.path()) * (name == "log.json" ? 2 : 1);
        small_max = std::max<uint64_t>(small_max, fs::file_size(f.path()));
    }
    std::string dir = base + "/download";
    std::vector<std::string> command = {VEXMO_PATH, "-c", "", "download", "--wait", "0", "-o"};
    if (c.tmpfs) {
        const std::string mnt = base + "/mnt";
        fs::create_directories(mnt);
        const std::string size = "size=" + std::to_string((small_pages + 2) * 4096);
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the file-size case tests the same path";
        dir = mnt + "/download";
    } else {
        if (csv_min <= small_max)
            GTEST_SKIP() << "no file-size limit stops the CSV files alone in this log";
        command.insert(command.begin(), {"prlimit", "--fsize=" + std::to_string(small_max + 1)});
    }
    struct unmount {
        std::string path;
        ~unmount() {
            if (!path.empty())
                umount2(path.c_str(), MNT_DETACH);
        }
    } mounted{c.tmpfs ? base + "/mnt" : ""};
    const size_t total = logs[serial_a].records.size();
    {
        tcp_instrument inst(serial_a, base + "/sim.err");
        ASSERT_FALSE(inst.conn.empty()) << e2e::read_file(base + "/sim.err");
        command[command.size() - 5] = inst.conn;
        command.push_back(dir);
        // Ignored here, ignored in the child: the write past the limit fails with EFBIG.
        auto old = std::signal(SIGXFSZ, SIG_IGN);
        e2e::program_run r = e2e::run_program(command, run_limit_ms);
        std::signal(SIGXFSZ, old);
        ASSERT_EQ(r.exit_code, 6) << r.err;
        const e2e::record_files saved = saved_records(dir);
        std::map<std::string, std::string> want;
        for (const auto &[name, bytes] : saved)
            want["meas/" + name] = e2e::sha256_hex(bytes);
        const json doc = read_json(dir + "/log.json");
        EXPECT_EQ(listed(doc, "records"), want) << "log.json against the record files";
        EXPECT_EQ(checksum_lines(dir), want) << "SHA256SUMS against the record files";
        EXPECT_EQ(listed(doc, "missing").size() + listed(doc, "damaged").size(),
                  total - saved.size());
        EXPECT_EQ(doc.value("complete", true), false);
        EXPECT_NE(r.err.find("saved " + std::to_string(saved.size()) + " of " +
                             std::to_string(total) + " records in " + dir),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("run the same command again to finish"), std::string::npos) << r.err;
        for (const auto &f : fs::recursive_directory_iterator(dir))
            EXPECT_NE(f.path().extension(), ".part") << f.path();
    }
    if (c.tmpfs) {
        ASSERT_EQ(mount("tmpfs", mounted.path.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0)
            << std::strerror(errno);
    }
    tcp_instrument inst(serial_a, base + "/sim2.err");
    e2e::program_run again = vexmo({"-q", "-c", inst.conn, "download", "--wait", "0", "-o", dir});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(saved_records(dir), logs[serial_a].records);
    expect_truthful(dir, serial_a);
}

INSTANTIATE_TEST_SUITE_P(vexmo_folder_safety, no_room,
                         testing::Values(room_case{"full_tmpfs", true},
                                         room_case{"file_size_limit", false}),
                         [](const testing::TestParamInfo<room_case> &i) {
                             return std::string(i.param.name);
                         });

// 8. The folder renamed away and a link to another folder put in its place while a command
// rewrites it: every write goes on into the folder the command opened, none into the other,
// and no temporary is left behind. The swap runs in a loop beside each run, so it lands at many
// moments of it.
struct swap_case {
    const char *name;
    std::function<std::vector<std::string>(const std::string &dir)> command;
};

void PrintTo(const swap_case &c, std::ostream *os) { *os << c.name; }

class swapped_folder : public testing::TestWithParam<swap_case> {};

// Whether a process holds the folder's lock, read from /proc/locks so that asking never takes
// it from the command.
bool held_by_another(const std::string &dir) {
    struct stat st {};
    if (lstat((dir + "/.vexmo.lock").c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

TEST_P(swapped_folder, never_writes_into_the_folder_put_in_its_place) {
    const swap_case &c = GetParam();
    const std::string base = case_dir(), dir = base + "/folder", moved = base + "/moved",
                      other = base + "/other";
    ASSERT_NO_FATAL_FAILURE(download(serial_a, dir));
    e2e::write_file(base + "/track.gpx",
                    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"e2e\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                    "<trkpt lat=\"47.1\" lon=\"8.2\"><time>2020-01-01T00:00:00Z</time></trkpt>"
                    "</trkseg></trk></gpx>\n");
    fs::create_directories(other);
    for (int run = 0; run < 12; ++run) {
        e2e::background_program program;
        program.start(
            [&] {
                std::vector<std::string> argv = {VEXMO_PATH};
                for (const auto &a : c.command(dir))
                    argv.push_back(a);
                return argv;
            }(),
            base + "/vexmo.err", false);
        // Once it holds the folder's lock it has opened the folder; from then on swap and swap
        // back until it ends, starting a little later each run.
        int code = -1;
        for (int i = 0; i < 20000 && (code = program.wait(0)) == -1 && !held_by_another(dir); ++i)
            usleep(100);
        usleep(useconds_t(run) * 300);
        for (int i = 0; i < 200000 && (code = program.wait(0)) == -1; ++i) {
            if (rename(dir.c_str(), moved.c_str()) != 0)
                continue;
            symlink(other.c_str(), dir.c_str());
            usleep(200);
            unlink(dir.c_str());
            rename(moved.c_str(), dir.c_str());
        }
        if (code == -1)
            code = program.wait(run_limit_ms);
        ASSERT_FALSE(fs::is_symlink(dir)) << "the swap was not put back";
        EXPECT_TRUE(code == 0 || code == 6) << e2e::read_file(base + "/vexmo.err");
        std::vector<std::string> written;
        for (const auto &f : fs::recursive_directory_iterator(other))
            written.push_back(f.path().string());
        EXPECT_TRUE(written.empty())
            << "run " << run << " wrote " << written.size()
            << " files into the other folder, the first " << written.front();
        for (const auto &f : fs::recursive_directory_iterator(dir))
            EXPECT_NE(f.path().extension(), ".part") << "run " << run << ": " << f.path();
        if (!written.empty())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    vexmo_folder_safety, swapped_folder,
    testing::Values(swap_case{"export",
                              [](const std::string &d) {
                                  return std::vector<std::string>{"-q", "export", d};
                              }},
                    swap_case{"geotag",
                              [](const std::string &d) {
                                  return std::vector<std::string>{
                                      "-q", "geotag", d,
                                      fs::path(d).parent_path().string() + "/track.gpx"};
                              }}),
    [](const testing::TestParamInfo<swap_case> &i) { return std::string(i.param.name); });

} // namespace
