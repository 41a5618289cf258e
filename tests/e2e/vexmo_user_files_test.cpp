// SPDX-License-Identifier: MIT
// A geotagged download's readings.xlsx and readings.gpkg as their users' programs read them:
// the workbook converted by LibreOffice under a German and an American locale and read by
// openpyxl and pandas (check_workbook.py), the GeoPackage listed by ogrinfo and read by GDAL's
// Python bindings (check_geopackage.py), every value equal to the CSV files'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_logs.h"

namespace fs = std::filesystem;

namespace {

constexpr int run_limit_ms = 60000;

e2e::program_run vexmo(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {VEXMO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(argv, run_limit_ms);
}

std::string root, folder, scratch;

// A track from the start of the day of the log's first reading to the middle of its readings,
// a point every 30 s (closer than geotag's gap limit): half the readings get a position, the
// rest none ("after the track").
std::string half_day_track(const std::string &path) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"e2e\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    const std::string csv = e2e::read_file(folder + "/readings.csv");
    const std::regex utc(",(\\d{4}-\\d{2}-\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z");
    std::string day;
    std::vector<int> seconds; // of the day, of the readings on it
    for (auto it = std::sregex_iterator(csv.begin(), csv.end(), utc); it != std::sregex_iterator();
         ++it) {
        if (day.empty())
            day = (*it)[1];
        if ((*it)[1] == day)
            seconds.push_back(std::stoi((*it)[2]) * 3600 + std::stoi((*it)[3]) * 60 +
                              std::stoi((*it)[4]));
    }
    std::sort(seconds.begin(), seconds.end());
    const int end = seconds.empty() ? 0 : seconds[(seconds.size() - 1) / 2];
    for (int s = 0; s <= end + 30; s += 30) {
        char point[160];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%d.5</ele><time>%sT%02d:%02d:%02dZ"
                      "</time></trkpt>\n",
                      47.0 + s * 1e-6, 8.0 - s * 2e-6, 400 + s / 600, day.c_str(), s / 3600,
                      s / 60 % 60, s % 60);
        text += point;
    }
    e2e::write_file(path, text + "</trkseg></trk></gpx>\n");
    return path;
}

class workbook_environment : public testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        char name[] = "/tmp/e2e-workbook-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        folder = root + "/folder";
        // vexmo's scratch files go here, where a test can see that none is left.
        scratch = root + "/tmp";
        fs::create_directories(scratch);
        setenv("TMPDIR", scratch.c_str(), 1);
        e2e::sim_log log;
        ASSERT_EQ(e2e::save_sim_log(VEXMO_SIM_PATH, "A7654321", "5", root + "/log", log), "");
        e2e::tcp_sim sim(VEXMO_SIM_PATH, root + "/log", "A7654321", root + "/sim.err");
        ASSERT_FALSE(sim.conn.empty()) << e2e::read_file(root + "/sim.err");
        e2e::program_run r = vexmo({"-q", "-c", sim.conn, "download", "--wait", "0", "-o", folder});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(fs::exists(folder + "/readings.xlsx"));
        r = vexmo({"-q", "geotag", folder, half_day_track(root + "/day.gpx")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new workbook_environment);

void check(const char *script, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {DEBIAN_PYTHON, script};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::program_run r = e2e::run_program(argv, 300000);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

} // namespace

// The checks below then cover rows with and without a point.
TEST(vexmo_user_files, some_readings_are_placed_and_some_not) {
    const std::string csv = e2e::read_file(folder + "/readings.csv");
    EXPECT_NE(csv.find(",47.0"), std::string::npos) << "geotag placed no reading";
    EXPECT_NE(csv.find(",after the track"), std::string::npos) << "geotag placed every reading";
}

TEST(vexmo_user_files, libreoffice_reads_every_value_in_two_locales) {
#ifdef SOFFICE_PATH
    check(CHECK_WORKBOOK_PY, {"libreoffice", folder, root + "/libreoffice", SOFFICE_PATH});
#else
    GTEST_FAIL() << "LibreOffice is not installed (Debian package libreoffice-calc-nogui; "
                    "scripts/install-deps.sh installs it)";
#endif
}

TEST(vexmo_user_files, openpyxl_and_pandas_read_typed_cells) {
    check(CHECK_WORKBOOK_PY, {"openpyxl", folder});
}

TEST(vexmo_user_files, gdal_reads_every_feature_of_the_geopackage) {
    check(CHECK_GEOPACKAGE_PY, {folder});
#ifdef OGRINFO_PATH
    e2e::program_run r = e2e::run_program(
        {OGRINFO_PATH, "-ro", "-so", "-al", folder + "/readings.gpkg"}, run_limit_ms);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char *line : {"Layer name: readings", "Layer name: series", "Layer name: track",
                             "time_utc: DateTime", "entry: Integer ", "susc: Real"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
#endif
}

// export makes both files again from the records; nothing of the libraries' is left behind.
TEST(vexmo_user_files, export_writes_them_again_and_leaves_no_scratch_files) {
    fs::remove(folder + "/readings.xlsx");
    fs::remove(folder + "/readings.gpkg");
    e2e::program_run r = vexmo({"-q", "export", folder});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    check(CHECK_WORKBOOK_PY, {"openpyxl", folder});
    check(CHECK_GEOPACKAGE_PY, {folder});
    EXPECT_TRUE(fs::is_empty(scratch));
    for (const auto &e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}
