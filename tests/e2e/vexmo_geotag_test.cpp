// SPDX-License-Identifier: MIT
// vexmo's UTC times and positions against the simulator: a log whose reading times are set
// across a daylight-saving change, downloaded from an instrument whose clock runs an hour ahead,
// then placed on straight constant-speed GPS tracks, so that every reading's UTC time and
// position is known. Also the geodata files read by GDAL, export and a repeat download giving
// the same bytes, a changed track copy, bad GPX files and bad time options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chromium_run.h"
#include "map_clicks.h"
#include "run_program.h"
#include "sim_logs.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int run_limit_ms = 60000;
constexpr size_t record_size = 4063;
constexpr const char *serial = "A7305577";

// --- times ---

// Seconds since 1970 of a civil time read as UTC; the test runs with TZ=UTC.
int64_t civil_seconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return int64_t(timegm(&tm));
}

// "2024-03-31T01:05:00" as seconds; false for text that is no valid time.
bool parse_local(const std::string &text, int64_t &seconds) {
    int y, mo, d, h, mi, s;
    char tail;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
            6 ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    seconds = civil_seconds(y, mo, d, h, mi, s);
    return true;
}

std::string iso_utc(int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Records in file-name order get these instrument times, 5 minutes apart, on the night
// Europe/Berlin moves from +01:00 to +02:00 (02:00 becomes 03:00): with the instrument's clock
// an hour ahead they are computer times from 01:00 to 01:50 and from 03:05 to 03:55, on both
// sides of the change and clear of the hour that does not exist.
const int64_t dst_night = civil_seconds(2024, 3, 31, 0, 0, 0);
int64_t patched_local_time(size_t k) {
    return dst_night +
           (k < 11 ? 2 * 3600 + 300 * int64_t(k) : 4 * 3600 + 300 + 300 * int64_t(k - 11));
}

// Berlin's offset at a computer time of that night (the hour that does not exist is never
// asked for).
int64_t berlin_offset(int64_t computer) { return computer < dst_night + 3 * 3600 ? 3600 : 7200; }

// --- tracks ---

// A straight line at constant speed: lat, lon and elevation grow linearly with the time, so
// linear interpolation between any two of its points is exact.
const int64_t track_t0 = civil_seconds(2024, 3, 30, 18, 0, 0);
double line_lat(double t) { return 47.0 + 1e-5 * (t - double(track_t0)); }
double line_lon(double t) { return 8.0 + 2e-5 * (t - double(track_t0)); }
double line_ele(double t) { return 100.0 + 0.013 * (t - double(track_t0)); }

// GPX of the line's points at the times in [from, to] that are multiples of step after from.
std::string gpx_of(const std::vector<std::pair<int64_t, int64_t>> &spans, int64_t step) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"e2e\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n";
    for (const auto &[from, to] : spans)
        for (int64_t t = from; t <= to; t += step) {
            char point[200];
            std::snprintf(point, sizeof point,
                          "<trkpt lat=\"%.12f\" lon=\"%.12f\"><ele>%.6f</ele><time>%s</time>"
                          "</trkpt>\n",
                          line_lat(double(t)), line_lon(double(t)), line_ele(double(t)),
                          iso_utc(t).c_str());
            text += point;
        }
    return text + "</trkseg></trk></gpx>\n";
}

// --- the log, downloaded once ---

struct downloaded {
    std::string root, log_dir, folder;
    std::string undated; // the single reading given month 13: a date that is none
    int64_t clock_offset_s = 0;
};
downloaded *the = nullptr;

std::string sim_time_text(int64_t t) {
    std::string iso = iso_utc(t);
    return iso.substr(0, 10) + " " + iso.substr(11, 8);
}

e2e::program_run vexmo(std::vector<std::string> args) {
    args.insert(args.begin(), VEXMO_PATH);
    return e2e::run_program(args, run_limit_ms);
}

// A simulator serving the patched log with its clock an hour ahead of this computer's.
struct ahead_sim : e2e::tcp_sim {
    explicit ahead_sim(const std::string &err)
        : tcp_sim(VEXMO_SIM_PATH, the->log_dir, serial, err,
                  {"--time", sim_time_text(int64_t(std::time(nullptr)) + 3600)}) {}
};

class geotag_environment : public testing::Environment {
public:
    void SetUp() override {
        // This computer's zone is UTC, for vexmo and the simulator alike.
        setenv("TZ", "UTC", 1);
        tzset();
        char name[] = "/tmp/e2e-geotag-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *d = new downloaded;
        the = d;
        d->root = name;
        d->log_dir = d->root + "/log";
        d->folder = d->root + "/base";
        e2e::sim_log log;
        ASSERT_EQ(e2e::save_sim_log(VEXMO_SIM_PATH, serial, "21", d->log_dir, log), "");
        size_t k = 0;
        for (const auto &[file, bytes] : log.records)
            if (d->undated.empty() && (uint8_t(bytes[19]) & 3) == 1)
                d->undated = file;
        ASSERT_FALSE(d->undated.empty());
        for (const auto &[file, bytes] : log.records) {
            std::string r = bytes;
            ASSERT_EQ(r.size(), record_size);
            const bool undated = file == d->undated;
            std::time_t t = std::time_t(patched_local_time(k++));
            std::tm tm{};
            gmtime_r(&t, &tm);
            r[12] = char((tm.tm_year + 1900) & 0xFF);
            r[13] = char((tm.tm_year + 1900) >> 8);
            r[14] = char(undated ? 13 : tm.tm_mon + 1);
            r[15] = char(tm.tm_mday);
            r[16] = char(tm.tm_hour);
            r[17] = char(tm.tm_min);
            r[18] = char(tm.tm_sec);
            e2e::write_file(d->log_dir + "/meas/" + file, r);
        }
        ahead_sim sim(d->root + "/sim.err");
        ASSERT_FALSE(sim.conn.empty()) << e2e::read_file(d->root + "/sim.err");
        e2e::program_run r =
            vexmo({"-q", "-c", sim.conn, "download", "--wait", "0", "-o", d->folder});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json doc = json::parse(e2e::read_file(d->folder + "/log.json"));
        d->clock_offset_s = doc["instrument"].value("clock_offset_s", int64_t(0));
        // The clock correction must be seen: an hour, give or take the run's seconds.
        ASSERT_LT(std::abs(d->clock_offset_s - 3600), 10) << doc["instrument"];
    }
    void TearDown() override {
        if (!the)
            return;
        std::error_code ec;
        fs::remove_all(the->root, ec);
        delete the;
        the = nullptr;
    }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new geotag_environment);

// A copy of the downloaded folder for one test case.
std::string fresh_folder() {
    const std::string dir = e2e::test_case_dir(the->root) + "/folder";
    fs::copy(the->folder, dir, fs::copy_options::recursive);
    return dir;
}

std::string write_track(const std::string &path, const std::string &gpx) {
    e2e::write_file(path, gpx);
    return path;
}

// --- reading the CSV files ---

using csv_row = std::map<std::string, std::string>;

std::vector<csv_row> read_csv(const std::string &path) {
    std::vector<std::vector<std::string>> lines;
    const std::string text = e2e::read_file(path);
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += '"', ++i;
            else if (ch == '"')
                quoted = false;
            else
                fields.back() += ch;
        } else if (ch == '"')
            quoted = true;
        else if (ch == ',')
            fields.emplace_back();
        else if (ch == '\n') {
            lines.push_back(fields);
            fields.assign(1, "");
        } else
            fields.back() += ch;
    }
    std::vector<csv_row> rows;
    for (size_t n = 1; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].size(), lines[0].size()) << path << " line " << n + 1;
        csv_row row;
        for (size_t k = 0; k < lines[0].size() && k < lines[n].size(); ++k)
            row[lines[0][k]] = lines[n][k];
        rows.push_back(row);
    }
    return rows;
}

// How a case turns a reading's local time into UTC; nullopt: no UTC.
using utc_rule = std::function<int64_t(int64_t local)>;

// Every row of readings.csv and series.csv: its UTC time by rule, and where the line puts it
// (within 1e-7 degrees), or the reason it has no position (want_reason: "" for a position).
void expect_rows(const std::string &dir, const utc_rule &rule,
                 const std::function<std::string(int64_t utc)> &want_reason) {
    size_t placed = 0, undated = 0;
    for (const char *file : {"readings.csv", "series.csv"}) {
        const auto rows = read_csv(dir + "/" + file);
        EXPECT_FALSE(rows.empty()) << file;
        for (const auto &row : rows) {
            const std::string where =
                std::string(file) + " " + row.at("file") + " " + row.at("time");
            int64_t local = 0;
            if (!parse_local(row.at("time"), local)) {
                ++undated;
                EXPECT_EQ(row.at("file"), "meas/" + the->undated) << where;
                EXPECT_EQ(row.at("time_utc"), "") << where;
                EXPECT_EQ(row.at("position"), "no time") << where;
                EXPECT_EQ(row.at("lat") + row.at("lon") + row.at("ele"), "") << where;
                continue;
            }
            const int64_t utc = rule(local);
            EXPECT_EQ(row.at("time_utc"), iso_utc(utc)) << where;
            const std::string reason = want_reason(utc);
            if (!reason.empty()) {
                EXPECT_EQ(row.at("position"), reason) << where;
                EXPECT_EQ(row.at("lat") + row.at("lon") + row.at("ele"), "") << where;
                continue;
            }
            ++placed;
            EXPECT_EQ(row.at("position"), (utc - track_t0) % 20 == 0 ? "exact" : "interpolated")
                << where;
            EXPECT_NEAR(std::strtod(row.at("lat").c_str(), nullptr), line_lat(double(utc)), 1e-7)
                << where;
            EXPECT_NEAR(std::strtod(row.at("lon").c_str(), nullptr), line_lon(double(utc)), 1e-7)
                << where;
            EXPECT_NEAR(std::strtod(row.at("ele").c_str(), nullptr), line_ele(double(utc)), 1e-4)
                << where;
        }
    }
    EXPECT_GT(placed, 0u);
    EXPECT_EQ(undated, 1u);
}

// Every file of dir below it, by relative path; the lock's pid hint aside.
std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        if (rel == ".vexmo.lock")
            continue;
        if (e.is_symlink())
            files[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            files[rel] = e2e::read_file(e.path().string());
        else
            files[rel] = "<dir>";
    }
    return files;
}

const std::vector<std::string> geodata = {"readings.geojson", "series.geojson", "readings.kml"};
const std::vector<std::string> made = {"readings.csv",   "series.csv",   "readings.geojson",
                                       "series.geojson", "readings.kml", "log.json"};

// --- the cases ---

// The whole night, every 20 s: every reading lies on it under any of the rules below.
std::string night_track(const std::string &dir) {
    return write_track(dir + "/../night.gpx", gpx_of({{track_t0, track_t0 + 16 * 3600}}, 20));
}

struct time_case {
    const char *name;
    std::vector<std::string> options;
    utc_rule rule;
};

void PrintTo(const time_case &c, std::ostream *os) { *os << c.name; }

class utc_and_place : public testing::TestWithParam<time_case> {};

TEST_P(utc_and_place, every_row_gets_its_time_and_the_point_of_the_line) {
    const std::string dir = fresh_folder();
    std::vector<std::string> args = {"-q", "geotag", dir, night_track(dir)};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    e2e::program_run r = vexmo(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_rows(dir, GetParam().rule, [](int64_t) { return std::string(); });
    // The options are kept: export alone makes the same files.
    const auto before = snapshot(dir);
    r = vexmo({"-q", "export", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto after = snapshot(dir);
    for (const auto &f : made)
        EXPECT_EQ(after.at(f), before.at(f)) << f;
}

int64_t clock_offset() { return the->clock_offset_s; }

INSTANTIATE_TEST_SUITE_P(
    vexmo_geotag, utc_and_place,
    testing::Values(
        time_case{"utc_offset",
                  {"--utc-offset", "+02:00"},
                  [](int64_t l) { return l - 7200 - clock_offset(); }},
        time_case{"tz_across_daylight_saving",
                  {"--tz", "Europe/Berlin"},
                  [](int64_t l) {
                      const int64_t computer = l - clock_offset();
                      return computer - berlin_offset(computer);
                  }},
        time_case{"negative_offset_without_clock_correction",
                  {"--utc-offset", "-03:30", "--no-clock-correction"},
                  [](int64_t l) { return l + 3 * 3600 + 1800; }},
        // The computer's zone recorded at download (UTC here) when no option is given.
        time_case{"zone_recorded_at_download", {}, [](int64_t l) { return l - clock_offset(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Readings before the track, after it and in a gap longer than --max-gap get the reason and
// no position; the summary counts them.
TEST(vexmo_geotag, outside_the_track_and_in_a_gap_no_position) {
    const std::string dir = fresh_folder();
    const int64_t a = dst_night + 2 * 3600 + 12 * 60, gap_from = dst_night + 2 * 3600 + 30 * 60,
                  gap_to = dst_night + 4 * 3600 + 19 * 60, b = dst_night + 4 * 3600 + 43 * 60;
    const std::string track =
        write_track(dir + "/../gappy.gpx", gpx_of({{a, gap_from}, {gap_to, b}}, 10));
    e2e::program_run r = vexmo({"geotag", dir, track, "--max-gap", "30", "--utc-offset", "+00:00",
                                "--no-clock-correction"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto reason = [&](int64_t t) -> std::string {
        if (t < a)
            return "before the track";
        if (t > b)
            return "after the track";
        if (t > gap_from && t < gap_to)
            return "in a gap of " + std::to_string(gap_to - gap_from) + " s";
        return "";
    };
    expect_rows(
        dir, [](int64_t l) { return l; }, reason);
    // Counted from readings.csv, the summary must agree.
    size_t placed = 0, before = 0, after = 0, gap = 0, undated = 0, rows = 0;
    for (const auto &row : read_csv(dir + "/readings.csv")) {
        ++rows;
        const std::string &p = row.at("position");
        placed += p == "exact" || p == "interpolated";
        before += p == "before the track";
        after += p == "after the track";
        gap += p.starts_with("in a gap");
        undated += p == "no time";
    }
    ASSERT_GT(before * after * gap, 0u) << "every reason should be seen";
    std::string want =
        "readings: " + std::to_string(placed) + " of " + std::to_string(rows) + " with a position";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    for (const auto &[n, text] : {std::pair{before, "before the track"},
                                  {after, "after the track"},
                                  {gap, "in a gap longer than 30 s"},
                                  {undated, "no UTC time"}})
        if (n) {
            EXPECT_NE(r.out.find(std::to_string(n) + " " + text), std::string::npos) << text << "\n"
                                                                                     << r.out;
        }
}

// A repeat download and export keep a geotagged folder's files byte for byte; a track copy
// changed since is reported and gives no positions rather than wrong ones.
TEST(vexmo_geotag, kept_by_export_and_download_until_a_track_copy_changes) {
    const std::string dir = fresh_folder();
    // Without the clock correction the files do not depend on the clock offset measured anew.
    e2e::program_run r = vexmo(
        {"-q", "geotag", dir, night_track(dir), "--utc-offset", "+01:00", "--no-clock-correction"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto geotagged = snapshot(dir);
    EXPECT_EQ(geotagged.count("tracks/track-1.gpx"), 1u);

    r = vexmo({"-q", "export", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshot(dir), geotagged);

    {
        ahead_sim sim(dir + "/../sim.err");
        ASSERT_FALSE(sim.conn.empty());
        r = vexmo({"-q", "-c", sim.conn, "download", "--wait", "0", "-o", dir});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    const auto again = snapshot(dir);
    for (const auto &f : made)
        if (f != "log.json") {
            EXPECT_EQ(again.at(f), geotagged.at(f)) << f;
        }
    const json log = json::parse(again.at("log.json")), was = json::parse(geotagged.at("log.json"));
    EXPECT_EQ(log["geotag"], was["geotag"]);
    EXPECT_EQ(log["time"], was["time"]);

    std::string copy = again.at("tracks/track-1.gpx");
    copy.replace(copy.find("lat=\"47."), 8, "lat=\"46.");
    e2e::write_file(dir + "/tracks/track-1.gpx", copy);
    r = vexmo({"export", dir});
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_NE(r.err.find("tracks/track-1.gpx"), std::string::npos) << r.err;
    for (const char *file : {"readings.csv", "series.csv"})
        for (const auto &row : read_csv(dir + "/" + file))
            EXPECT_EQ(row.at("lat") + row.at("lon") + row.at("position"), "") << file;
    for (const char *file : {"readings.geojson", "series.geojson"})
        EXPECT_EQ(json::parse(e2e::read_file(dir + "/" + file))["features"], json::array()) << file;
}

// time options a download is given are kept, and the times follow them.
TEST(vexmo_geotag, download_keeps_the_time_options_it_is_given) {
    const std::string dir = fresh_folder();
    {
        ahead_sim sim(dir + "/../sim.err");
        ASSERT_FALSE(sim.conn.empty());
        e2e::program_run r = vexmo(
            {"-q", "-c", sim.conn, "download", "--wait", "0", "-o", dir, "--utc-offset", "+05:00"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    const json log = json::parse(e2e::read_file(dir + "/log.json"));
    EXPECT_EQ(log["time"].value("utc_offset", ""), "+05:00") << log["time"];
    // The folder is a copy of an earlier download: each record keeps the clock offset of the
    // download that fetched it.
    std::map<std::string, int64_t> offset_of;
    for (const auto &rec : log.at("records"))
        offset_of[rec.at("file").get<std::string>()] =
            log.at("downloads").at(rec.at("download").get<size_t>()).at("clock_offset_s");
    for (const auto &row : read_csv(dir + "/readings.csv")) {
        int64_t local = 0;
        if (parse_local(row.at("time"), local)) {
            ASSERT_EQ(offset_of.count(row.at("file")), 1u) << row.at("file");
            EXPECT_EQ(row.at("time_utc"), iso_utc(local - 5 * 3600 - offset_of[row.at("file")]))
                << row.at("file");
        }
        EXPECT_EQ(row.at("position"), "");
    }
    const std::string csv = e2e::read_file(dir + "/readings.csv");
    e2e::program_run r = vexmo({"-q", "export", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::read_file(dir + "/readings.csv"), csv);
    EXPECT_FALSE(fs::exists(dir + "/readings.geojson"));
}

// A bad GPX file is named with its problem, and nothing in the folder changes.
struct bad_track {
    const char *name;
    std::function<std::string(const std::string &dir)> make; // the path to give
    const char *says;                                        // part of the message
};

void PrintTo(const bad_track &c, std::ostream *os) { *os << c.name; }

class bad_gpx : public testing::TestWithParam<bad_track> {};

TEST_P(bad_gpx, is_refused_and_nothing_is_written) {
    const std::string dir = fresh_folder();
    // Geotagged once, so that a refused second geotag must also leave the first one whole.
    e2e::program_run r = vexmo({"-q", "geotag", dir, night_track(dir), "--utc-offset", "+00:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto before = snapshot(dir);
    const std::string good = night_track(dir), bad = GetParam().make(dir + "/..");
    r = vexmo({"geotag", dir, good, bad, "--utc-offset", "+01:00"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir), before);
}

std::string gpx_text(const std::string &dir, const std::string &name, const std::string &text) {
    return write_track(dir + "/" + name, text);
}

INSTANTIATE_TEST_SUITE_P(
    vexmo_geotag, bad_gpx,
    testing::Values(
        bad_track{"not_xml",
                  [](const std::string &d) { return gpx_text(d, "a.gpx", "lat,lon\n1,2\n"); },
                  "a.gpx"},
        bad_track{"doctype_with_entities",
                  [](const std::string &d) {
                      return gpx_text(d, "b.gpx",
                                      "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a "
                                      "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
                                      "<gpx version=\"1.1\"><trk><trkseg><trkpt lat=\"1\" "
                                      "lon=\"2\"><time>2024-03-31T00:00:00Z</time><name>&b;"
                                      "</name></trkpt></trkseg></trk></gpx>\n");
                  },
                  "b.gpx"},
        bad_track{"wrong_root",
                  [](const std::string &d) {
                      return gpx_text(d, "c.gpx",
                                      "<?xml version=\"1.0\"?>\n<kml><trkpt lat=\"1\" lon=\"2\">"
                                      "<time>2024-03-31T00:00:00Z</time></trkpt></kml>\n");
                  },
                  "c.gpx"},
        bad_track{"no_timed_point",
                  [](const std::string &d) {
                      return gpx_text(d, "d.gpx",
                                      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                                      "<trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>\n");
                  },
                  "d.gpx"},
        bad_track{"a_link",
                  [](const std::string &d) {
                      const std::string link = d + "/e.gpx";
                      fs::create_symlink("night.gpx", link);
                      return link;
                  },
                  "symbolic link"},
        bad_track{"a_directory",
                  [](const std::string &d) {
                      fs::create_directories(d + "/f.gpx");
                      return d + "/f.gpx";
                  },
                  "not a regular file"},
        bad_track{"too_large",
                  [](const std::string &d) {
                      // Sparse: larger than any track vexmo reads, without the disk space.
                      const std::string path = d + "/g.gpx";
                      e2e::write_file(path, "<gpx>");
                      fs::resize_file(path, (uint64_t(4) << 30) + 1);
                      return path;
                  },
                  "more than the"}),
    [](const auto &info) { return std::string(info.param.name); });

// Time options that cannot be used are a bad command line on every command that takes them.
TEST(vexmo_geotag, bad_time_options_exit_2_naming_the_option) {
    const std::string dir = fresh_folder();
    const std::string track = night_track(dir);
    const auto before = snapshot(dir);
    struct bad {
        std::vector<std::string> args;
        const char *says;
    };
    const bad cases[] = {
        {{"geotag", dir, track, "--utc-offset", "+25:00"}, "--utc-offset"},
        {{"export", dir, "--utc-offset", "two"}, "--utc-offset"},
        {{"geotag", dir, track, "--tz", "Nowhere/Atlantis"}, "Nowhere/Atlantis"},
        {{"export", dir, "--tz", "Europe/Berlin", "--utc-offset", "+01:00"}, "--tz"},
        {{"geotag", dir, track, "--max-gap", "-1"}, "--max-gap"},
        {{"download", "-o", dir, "--tz", "Mars/Olympus"}, "Mars/Olympus"},
    };
    for (const auto &c : cases) {
        e2e::program_run r = vexmo(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args[0] << " " << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(snapshot(dir), before);
}

#ifdef OGRINFO_PATH
// ogrinfo's text for a file: "-so" the summary (feature count, fields), else every feature.
std::string ogrinfo(const std::string &path, bool summary) {
    std::vector<std::string> argv = {OGRINFO_PATH, "-ro", "-al"};
    if (summary)
        argv.push_back("-so");
    argv.push_back(path);
    e2e::program_run r = e2e::run_program(argv, run_limit_ms);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The geodata files as GDAL reads them: one feature per positioned row, typed fields, and the
// rows' coordinates.
TEST(vexmo_geotag, gdal_reads_the_geojson_and_kml_files) {
    const std::string dir = fresh_folder();
    e2e::program_run r = vexmo({"-q", "geotag", dir, night_track(dir), "--utc-offset", "+02:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto positioned = [&](const char *csv) {
        std::vector<csv_row> out;
        for (const auto &row : read_csv(dir + "/" + csv))
            if (!row.at("lat").empty())
                out.push_back(row);
        return out;
    };
    const auto readings = positioned("readings.csv"), series = positioned("series.csv");
    ASSERT_FALSE(readings.empty());
    ASSERT_FALSE(series.empty());
    for (const auto &[file, rows] : {std::pair{"readings.geojson", &readings},
                                     {"series.geojson", &series},
                                     {"readings.kml", &readings}}) {
        const std::string summary = ogrinfo(dir + "/" + file, true);
        EXPECT_NE(summary.find("Feature Count: " + std::to_string(rows->size())), std::string::npos)
            << file << "\n"
            << summary;
    }
    const std::string summary = ogrinfo(dir + "/readings.geojson", true);
    for (const char *field : {"entry: Integer", "susc: Real", "lat: Real", "ele: Real",
                              "position: String", "mode: String", "susc_unit: String"})
        EXPECT_NE(summary.find(field), std::string::npos) << field << "\n" << summary;
    // The first features' points in file order, as GDAL prints them.
    for (const auto &[file, rows] : {std::pair{"readings.geojson", &readings},
                                     {"readings.kml", &readings},
                                     {"series.geojson", &series}}) {
        const std::string all = ogrinfo(dir + "/" + file, false);
        size_t at = 0;
        for (size_t i = 0; i < 3 && i < rows->size(); ++i) {
            at = all.find("POINT Z (", at);
            ASSERT_NE(at, std::string::npos) << file << " feature " << i << "\n" << all;
            double lon = 0, lat = 0, ele = 0;
            ASSERT_EQ(std::sscanf(all.c_str() + at, "POINT Z (%lf %lf %lf)", &lon, &lat, &ele), 3);
            EXPECT_NEAR(lat, std::strtod((*rows)[i].at("lat").c_str(), nullptr), 1e-7) << file;
            EXPECT_NEAR(lon, std::strtod((*rows)[i].at("lon").c_str(), nullptr), 1e-7) << file;
            EXPECT_NEAR(ele, std::strtod((*rows)[i].at("ele").c_str(), nullptr), 1e-3) << file;
            ++at;
        }
    }
    const std::string kml = ogrinfo(dir + "/readings.kml", false);
    EXPECT_NE(kml.find("entry " + readings[0].at("entry")), std::string::npos);
    // Each placemark's UTC time as GDAL's timestamp, in file order, and a style of its colour.
    size_t at = 0, styled = 0;
    for (const auto &row : readings) {
        if (row.at("time_utc").empty())
            continue;
        std::string when = row.at("time_utc"); // 2024-03-31T10:00:00Z -> 2024/03/31 10:00:00+00
        when = when.substr(0, 4) + "/" + when.substr(5, 2) + "/" + when.substr(8, 2) + " " +
               when.substr(11, 8) + "+00";
        at = kml.find("timestamp (DateTime) = ", at);
        ASSERT_NE(at, std::string::npos) << "no timestamp for entry " << row.at("entry");
        EXPECT_EQ(kml.substr(at + 23, when.size()), when) << "entry " << row.at("entry");
        ++at;
    }
    for (size_t s = kml.find("\n  Style = @colour_"); s != std::string::npos;
         s = kml.find("\n  Style = @colour_", s + 1))
        ++styled;
    EXPECT_EQ(styled, readings.size());
}
#endif

// The report of a geotagged folder maps every positioned reading, and its page runs clean in a
// browser; a screenshot is left in the build folder for a person to look at.
TEST(vexmo_geotag, report_maps_each_positioned_reading) {
    const std::string dir = fresh_folder();
    e2e::program_run r = vexmo({"-q", "geotag", dir, night_track(dir), "--utc-offset", "+02:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t positioned = 0;
    for (const auto &row : read_csv(dir + "/readings.csv"))
        positioned += !row.at("lat").empty();
    ASSERT_GT(positioned, 0u);
    r = vexmo({"-q", "report", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string html = e2e::read_file(dir + "/report.html");
    EXPECT_EQ(html.find("id=not-geotagged"), std::string::npos);
    EXPECT_NE(html.find("data-n=\"" + std::to_string(positioned) + "\""), std::string::npos)
        << "one map point per positioned reading";
    EXPECT_NE(html.find("UTC+02:00 (--utc-offset)"), std::string::npos);
    if (e2e::chromium_path().empty())
        GTEST_FAIL() << "chromium is not installed (Debian package chromium; "
                        "scripts/install-deps.sh)";
    const fs::path profile = fs::path(dir).parent_path() / "chromium-profile";
    const fs::path shot = fs::path(REPORT_SHOT_DIR) / "vexmo_geotag_report_screenshot.png";
    fs::remove(shot);
    e2e::browser_run b = e2e::chromium(profile, "file://" + dir + "/report.html", {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::page_errors(b.log), "");
    EXPECT_NE(b.dom.find("data-map-script=\"ok\""), std::string::npos);
    EXPECT_EQ(e2e::external_references(html), "");
    EXPECT_NE(html.find("<path class=\"track\""), std::string::npos) << "the track is drawn";

    // A click on the first drawn point and on the one nearest it shows their readings.
    std::vector<csv_row> placed;
    for (const auto &row : read_csv(dir + "/readings.csv"))
        if (!row.at("lat").empty())
            placed.push_back(row);
    const std::string svg_tag = svg_read::tags(html, "<svg class=\"map\"").at(0);
    const std::vector<double> xs = svg_read::numbers(svg_read::attr(svg_tag, "data-x")),
                              ys = svg_read::numbers(svg_read::attr(svg_tag, "data-y"));
    ASSERT_EQ(xs.size(), placed.size());
    size_t q = 0;
    double nearest = INFINITY;
    for (size_t i = 1; i < xs.size(); ++i)
        if (double d = std::hypot(xs[i] - xs[0], ys[i] - ys[0]); d > 2 && d < nearest) {
            nearest = d;
            q = i;
        }
    ASSERT_GT(q, 0u) << "two points apart";
    const fs::path clicked = fs::path(dir).parent_path() / "report-clicks.html";
    e2e::write_file(clicked, e2e::with_map_clicks(html, 0, q));
    b = e2e::chromium(profile, "file://" + clicked.string(),
                      {"--dump-dom", "--window-size=1000,1000"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::page_errors(b.log), "");
    ASSERT_EQ(e2e::map_click_result(b.dom, "done"), "ok");
    const std::string first_info = e2e::map_click_result(b.dom, "info-p");
    for (auto [name, row] : {std::pair{"info-p", &placed[0]}, std::pair{"info-q", &placed[q]}}) {
        const std::string info = e2e::map_click_result(b.dom, name);
        EXPECT_EQ(info.rfind("Entry " + row->at("entry") + " · ", 0), 0u) << info;
        EXPECT_NE(info.find(" · Susc " + row->at("susc") + " "), std::string::npos) << info;
        EXPECT_NE(info.find(" · Cond " + row->at("cond") + " "), std::string::npos) << info;
    }

    // Two folders on one map: every reading of both, a click naming the folder and instrument.
    const std::string other = fs::path(dir).parent_path() / "other-day";
    fs::copy(dir, other, fs::copy_options::recursive);
    const fs::path season = fs::path(dir).parent_path() / "season.html";
    r = vexmo({"-q", "report", dir, other, "-o", season.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string both = e2e::read_file(season.string());
    EXPECT_NE(both.find("data-n=\"" + std::to_string(2 * positioned) + "\""), std::string::npos);
    EXPECT_NE(both.find("<path class=\"track\""), std::string::npos);
    e2e::write_file(clicked, e2e::with_map_clicks(both, 0, q));
    b = e2e::chromium(profile, "file://" + clicked.string(),
                      {"--dump-dom", "--window-size=1000,1000"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    ASSERT_EQ(e2e::map_click_result(b.dom, "done"), "ok");
    EXPECT_EQ(e2e::map_click_result(b.dom, "info-p"),
              dir + " · instrument " + serial + " · " + first_info);
    b = e2e::chromium(profile, "file://" + dir + "/report.html#positions",
                      {"--screenshot=" + shot.string(), "--window-size=1200,1400"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::read_file(shot.string()).substr(0, 8), "\x89PNG\r\n\x1a\n") << shot;
}

} // namespace

// An instrument whose clock keeps UTC+02:00 beside this computer on UTC: download says so with
// the options that read its times in that zone, and following them gives each reading the UTC
// instant it was taken at; info's text and the report say it too, and once a zone is chosen
// the download says nothing.
TEST(vexmo_geotag, clock_in_another_zone_is_said_with_options_that_fit) {
    const std::string root = e2e::test_case_dir(the->root), dir = root + "/folder";
    e2e::tcp_sim sim(VEXMO_SIM_PATH, the->log_dir, serial, root + "/sim.err",
                     {"--time", sim_time_text(int64_t(std::time(nullptr)) + 7200)});
    ASSERT_FALSE(sim.conn.empty()) << e2e::read_file(root + "/sim.err");
    const std::string options = "--no-clock-correction --utc-offset +02:00";
    e2e::program_run r = vexmo({"-c", sim.conn, "download", "--wait", "0", "-o", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("another time zone, UTC+02:00, than the computer's UTC+00:00"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(options), std::string::npos) << r.err;

    r = vexmo({"-c", sim.conn, "info"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Clock zone:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(options), std::string::npos) << r.out;

    r = vexmo({"-q", "report", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string page = e2e::read_file(dir + "/report.html");
    const size_t line = page.find("<td id=clock-zone>");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(page.find(options, line), std::string::npos);

    // Read in that zone, a reading stamped L by the instrument was taken at L - 2 h UTC.
    r = vexmo({"-q", "export", dir, "--no-clock-correction", "--utc-offset", "+02:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t dated = 0;
    for (const auto &row : read_csv(dir + "/readings.csv")) {
        int64_t local = 0;
        if (!parse_local(row.at("time"), local))
            continue;
        ++dated;
        EXPECT_EQ(row.at("time_utc"), iso_utc(local - 7200)) << row.at("file");
    }
    EXPECT_GT(dated, 0u);

    // The zone is now chosen and stored with the folder: a repeat download keeps quiet.
    r = vexmo({"-c", sim.conn, "download", "--wait", "0", "-o", dir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("another time zone"), std::string::npos) << r.err;
}
