// SPDX-License-Identifier: MIT
// A reading's UTC time comes from the clock offset measured by the download that fetched it: a
// repeat download after the instrument's clock moved re-times none of the earlier readings,
// and only what it fetches carries the new offset. An old folder, which kept no downloads, is
// re-timed by nothing either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int run_limit_ms = 60000;
// Entry 0 holds a reading in this seeded log; its first read fails, so the first download
// misses it.
const std::vector<std::string> sim_log = {"--seed", "4", "--entries", "12", "--fail-read", "0:1"};
const std::string failed_file = "meas/meas0000.dat";

// Fields of a CSV line, quotes undone.
std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            out.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

struct table {
    std::vector<std::string> header;
    std::vector<std::string> lines; // without the header
    size_t column(const std::string &name) const {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

table read_table(const std::string &path) {
    table t;
    const std::string text = e2e::read_file(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (t.header.empty())
            t.header = fields(line);
        else
            t.lines.push_back(line);
        at = end + 1;
    }
    return t;
}

// "2017-10-27T09:00:13" less offset_s, as "2017-10-27T08:00:13Z" (UTC: the downloads are given
// --utc-offset +00:00).
std::string utc_text(const std::string &local, long long offset_s) {
    std::tm tm{};
    EXPECT_EQ(sscanf(local.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                     &tm.tm_hour, &tm.tm_min, &tm.tm_sec),
              6)
        << local;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = timegm(&tm) - std::time_t(offset_s);
    std::tm out{};
    gmtime_r(&t, &out);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &out);
    return text;
}

json read_log(const std::string &dir) {
    try {
        return json::parse(e2e::read_file(dir + "/log.json"));
    } catch (const std::exception &x) {
        ADD_FAILURE() << dir << "/log.json: " << x.what();
        return json::object();
    }
}

// Each record file's download index, as log.json lists it (-1: none).
std::map<std::string, long long> download_of(const json &log) {
    std::map<std::string, long long> out;
    for (const auto &r : log.value("records", json::array()))
        out[r.value("file", "")] = r.contains("download") ? r["download"].get<long long>() : -1;
    return out;
}

// Every row's time_utc is its time less the clock offset of the download that fetched its
// record.
void expect_timed_by_own_download(const std::string &dir) {
    const json log = read_log(dir);
    const auto of = download_of(log);
    for (const char *csv : {"readings.csv", "series.csv"}) {
        const table t = read_table(dir + "/" + csv);
        const size_t file = t.column("file"), time = t.column("time"), utc = t.column("time_utc");
        ASSERT_FALSE(t.lines.empty()) << csv;
        for (const auto &line : t.lines) {
            const auto f = fields(line);
            ASSERT_GT(f.size(), std::max({file, time, utc})) << line;
            const long long run = of.at(f[file]);
            ASSERT_GE(run, 0) << f[file];
            const long long offset = log["downloads"].at(size_t(run)).at("clock_offset_s");
            EXPECT_EQ(f[utc], utc_text(f[time], offset)) << csv << ": " << line;
        }
    }
}

// The lines of a table whose record is not file.
std::vector<std::string> lines_without(const table &t, const std::string &file) {
    std::vector<std::string> out;
    for (const auto &line : t.lines)
        if (fields(line).at(t.column("file")) != file)
            out.push_back(line);
    return out;
}

class clock_moved : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/e2e-clock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::vector<std::string> argv = {VEXMO_SIM_PATH, "--tcp", "0", "--lifetime", "120"};
        argv.insert(argv.end(), sim_log.begin(), sim_log.end());
        const std::string port = sim.start(argv, root + "/sim.err");
        ASSERT_FALSE(port.empty()) << e2e::read_file(root + "/sim.err");
        conn = "127.0.0.1:" + port;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    e2e::program_run vexmo(std::vector<std::string> args) {
        args.insert(args.begin(), {VEXMO_PATH, "-q", "-c", conn});
        return e2e::run_program(args, run_limit_ms);
    }
    e2e::program_run download(const std::string &dir) {
        return vexmo({"download", "--wait", "0", "--utc-offset", "+00:00", "-o", dir});
    }

    std::string root, conn;
    e2e::background_program sim;
};

TEST_F(clock_moved, repeat_download_retimes_no_earlier_reading) {
    const std::string dir = root + "/download", old = root + "/old";
    e2e::program_run first = download(dir);
    ASSERT_EQ(first.exit_code, 6) << first.err;
    const json first_log = read_log(dir);
    ASSERT_EQ(first_log["downloads"].size(), 1u) << first_log.dump(2);
    for (const auto &[file, run] : download_of(first_log))
        EXPECT_EQ(run, 0) << file;
    ASSERT_EQ(download_of(first_log).count(failed_file), 0u);
    const table readings1 = read_table(dir + "/readings.csv"),
                series1 = read_table(dir + "/series.csv");

    // The same folder as a download before downloads were kept would have left it.
    fs::copy(dir, old, fs::copy_options::recursive);
    json old_log = first_log;
    old_log.erase("downloads");
    for (auto &r : old_log["records"])
        r.erase("download");
    e2e::write_file(old + "/log.json", old_log.dump(2) + "\n");

    // The instrument's clock an hour ahead of this computer's.
    const std::time_t ahead = std::time(nullptr) + 3600;
    std::tm local{};
    localtime_r(&ahead, &local);
    char set[32];
    std::strftime(set, sizeof set, "%Y-%m-%d %H:%M:%S", &local);
    e2e::program_run clock = vexmo({"clock", "--set", set});
    ASSERT_EQ(clock.exit_code, 0) << clock.err;

    e2e::program_run second = download(dir);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const json log = read_log(dir);
    ASSERT_EQ(log["downloads"].size(), 2u) << log.dump(2);
    const long long was = log["downloads"][0]["clock_offset_s"],
                    now = log["downloads"][1]["clock_offset_s"];
    EXPECT_EQ(log["downloads"][0], first_log["downloads"][0]);
    EXPECT_NEAR(double(now - was), 3600, 2) << log.dump(2);
    EXPECT_EQ(log["instrument"]["clock_offset_s"], now);
    for (const auto &[file, run] : download_of(log))
        EXPECT_EQ(run, file == failed_file ? 1 : 0) << file;
    // The first run's rows as they were, byte for byte; the fetched reading joins them.
    const table readings2 = read_table(dir + "/readings.csv"),
                series2 = read_table(dir + "/series.csv");
    EXPECT_EQ(lines_without(readings2, failed_file), readings1.lines);
    EXPECT_EQ(readings2.lines.size(), readings1.lines.size() + 1);
    EXPECT_EQ(series2.lines, series1.lines);
    expect_timed_by_own_download(dir);

    // export rebuilds the same files from the folder alone.
    std::map<std::string, std::string> made;
    for (const char *f : {"readings.csv", "series.csv", "log.json"})
        made[f] = e2e::read_file(dir + "/" + f);
    e2e::program_run exported = vexmo({"export", dir});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    for (const auto &[f, text] : made)
        EXPECT_EQ(e2e::read_file(dir + "/" + f), text) << f;

    // The old folder: export leaves its times and log.json's form as they were, and the repeat
    // download takes its records as fetched by the one download its instrument describes.
    e2e::program_run old_export = vexmo({"export", old});
    EXPECT_EQ(old_export.exit_code, 6) << old_export.err; // the record still missing
    EXPECT_EQ(read_table(old + "/readings.csv").lines, readings1.lines);
    EXPECT_FALSE(read_log(old).contains("downloads"));
    e2e::program_run old_repeat = download(old);
    ASSERT_EQ(old_repeat.exit_code, 0) << old_repeat.err;
    const json renewed = read_log(old);
    ASSERT_EQ(renewed["downloads"].size(), 2u) << renewed.dump(2);
    EXPECT_EQ(renewed["downloads"][0],
              (json{{"downloaded", first_log["downloaded"]},
                    {"clock_offset_s", first_log["instrument"]["clock_offset_s"]},
                    {"computer_utc_offset_s", first_log["instrument"]["computer_utc_offset_s"]},
                    {"computer_time_zone", first_log["instrument"]["computer_time_zone"]}}));
    for (const auto &[file, run] : download_of(renewed))
        EXPECT_EQ(run, file == failed_file ? 1 : 0) << file;
    EXPECT_EQ(lines_without(read_table(old + "/readings.csv"), failed_file), readings1.lines);
    EXPECT_EQ(read_table(old + "/series.csv").lines, series1.lines);
    expect_timed_by_own_download(old);
}

} // namespace
