// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "download_outputs.h"
#include "folder_geo.h"
#include "meas_record.h"
#include "sha256.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> some_record(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(vexrec::record_size);
    for (auto &b : bytes)
        b = uint8_t(random());
    // Single readings and series in turn, a series of a few points.
    bytes[vexrec::off::mode] = uint8_t((bytes[vexrec::off::mode] & ~3u) | (1 + seed % 2));
    bytes[vexrec::off::point_count] = 3;
    bytes[vexrec::off::point_count + 1] = bytes[vexrec::off::point_count + 2] =
        bytes[vexrec::off::point_count + 3] = 0;
    // 2024-05-01, a minute apart from 10:00, so that a track can place them.
    bytes[vexrec::off::year] = 2024 & 0xFF;
    bytes[vexrec::off::year + 1] = 2024 >> 8;
    bytes[vexrec::off::month] = 5;
    bytes[vexrec::off::day] = 1;
    bytes[vexrec::off::hour] = 10;
    bytes[vexrec::off::minute] = uint8_t(seed);
    bytes[vexrec::off::second] = 0;
    return bytes;
}

// A track from 10:02:10 to 10:06:10 UTC, a point every 30 s: some records before it, some on it,
// some after.
vexmo::folder_geo geotagged_geo() {
    vexgeo::track_points points;
    int64_t start = 0;
    EXPECT_TRUE(vexgeo::civil_to_seconds({2024, 5, 1, 10, 2, 10}, start));
    for (int i = 0; i <= 8; ++i)
        points.push_back({double(start + 30 * i), 47 + 0.001 * i, 8 - 0.002 * i, 400.0 + i});
    vexmo::time_choice utc;
    utc.utc_offset_s = 0;
    utc.given = true;
    vexmo::folder_geo geo;
    std::string problem;
    EXPECT_TRUE(vexmo::folder_geo::make(nlohmann::json::object(), utc,
                                        vexmo::read_downloads(nlohmann::json::object()), {}, points,
                                        geo, problem))
        << problem;
    return geo;
}

void save(const fs::path &dir, const vexrec::entry_row &e, const std::vector<uint8_t> &bytes) {
    vexmo::write_file_atomic(dir / vexrec::record_file_name(e.index), bytes.data(), bytes.size());
}

enum class part { kept, fetched, missing, stale };

class DownloadOutputs : public testing::TestWithParam<bool> {};

// A download driven through the writer with records kept, spooled past a gap, fetched, lost and
// stale, against write_outputs on the same folder: log.json at the start, then every output at
// the end, byte for byte, a geotagged folder's GeoJSON and KML files too. The caller's buffer
// is scribbled over after each call, so a writer that held on to record bytes would show it in
// the rows.
TEST_P(DownloadOutputs, WritesWhatWriteOutputsWritesWithoutHoldingRecords) {
    const part plan[] = {part::kept,    part::kept,    part::fetched, part::kept,
                         part::fetched, part::missing, part::kept,    part::stale};
    const size_t n = std::size(plan);
    std::vector<vexrec::entry_row> table;
    for (size_t i = 0; i < n; ++i)
        table.push_back({int32_t(i + 1), uint32_t(100 + i), uint8_t(i % 2)});
    table.push_back({int32_t(n + 1), 0, 0}); // an empty entry: not a record
    const nlohmann::json info = {{"instrument", {{"serial", "A1"}}}, {"downloaded", "now"}};
    const bool geotagged = GetParam();
    const vexmo::folder_geo geo = geotagged ? geotagged_geo() : vexmo::folder_geo();

    temp_dir d;
    fs::create_directories(d.path / "meas");
    const auto order = vexmo::record_entries(table);
    ASSERT_EQ(order.size(), n);
    std::vector<std::vector<uint8_t>> records;
    vexmo::checksum_map sums;
    for (size_t i = 0; i < n; ++i) {
        records.push_back(some_record(uint32_t(i)));
        if (plan[i] == part::kept || plan[i] == part::stale)
            save(d.path, order[i], records[i]);
        if (plan[i] == part::kept)
            sums[vexrec::record_file_name(order[i].index)] =
                vexmo::sha256_hex(records[i].data(), records[i].size());
    }
    std::vector<uint8_t> buffer;
    auto hand = [&](size_t i) {
        buffer = records[i];
        return buffer.data();
    };
    auto scribble = [&] { std::fill(buffer.begin(), buffer.end(), uint8_t(0xA5)); };
    auto expect_same = [&](const std::vector<std::string> &files, const vexmo::checksum_map &with,
                           bool csv) {
        fs::path ref = d.path;
        ref += ".ref"; // a narrow text of the path would lose the letters of a Windows profile
        fs::remove_all(ref);
        fs::copy(d.path, ref, fs::copy_options::recursive);
        for (const auto &f : files)
            fs::remove(ref / f);
        vexmo::write_outputs(ref, table, info, with, {}, csv, true, geo);
        for (const auto &f : files)
            EXPECT_EQ(read_text(d.path / f), read_text(ref / f)) << f;
        fs::remove_all(ref);
    };

    {
        vexmo::download_outputs out(d.path, order, geo);
        for (size_t i = 0; i < n; ++i)
            if (plan[i] == part::kept) {
                out.kept(i, hand(i), sums[vexrec::record_file_name(order[i].index)]);
                scribble();
            }
        out.write_start_log(info, table.size());
        expect_same({"log.json"}, sums, false);
        for (size_t i = 0; i < n; ++i) {
            const std::string file = vexrec::record_file_name(order[i].index);
            switch (plan[i]) {
            case part::kept:
                out.reached_kept(i);
                break;
            case part::fetched:
                save(d.path, order[i], records[i]);
                sums[file] = vexmo::sha256_hex(records[i].data(), records[i].size());
                out.fetched(i, hand(i), sums[file]);
                scribble();
                break;
            case part::missing:
            case part::stale:
                out.not_taken(i);
                break;
            }
        }
        vexmo::rebuild_report report = out.finish(info, table.size());
        EXPECT_EQ(report.records, 6u);
        EXPECT_EQ(report.problems.size(), 2u);
    }
    std::vector<std::string> files = {"readings.csv", "series.csv", "log.json"};
    if (geotagged)
        files.insert(files.end(), {"readings.geojson", "series.geojson", "readings.kml"});
    expect_same(files, sums, true);
    // Both tables got rows, so the comparison saw records of both kinds, and a geotagged
    // folder's rows got positions.
    for (const char *csv : {"readings.csv", "series.csv"}) {
        const std::string text = read_text(d.path / csv);
        EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 1) << csv;
        EXPECT_EQ(text.find(",interpolated\n") != std::string::npos, geotagged) << csv;
    }
    EXPECT_EQ(fs::exists(d.path / "readings.geojson"), geotagged);
    for (const auto &e : fs::directory_iterator(d.path))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

INSTANTIATE_TEST_SUITE_P(Folders, DownloadOutputs, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "geotagged" : "plain"; });

} // namespace
