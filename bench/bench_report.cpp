// SPDX-License-Identifier: MIT
// vexmo report's page from a saved folder of 1,000 and of 65,536 records: generation time and
// the page's size; and the map section of 65,536 positions. The folders are simulator logs
// (vexmo-sim --save-log) given an entries.csv and the CSV and JSON files that vexmo export makes,
// under $TMPDIR, made once per run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "record_csv.h"
#include "report_html.h"
#include "meas_record.h"
#include "folder_geo.h"
#include "saved_folder.h"
#include "sha256.h"
#include "svg_map.h"

namespace {

namespace fs = std::filesystem;

// A folder as vexmo download leaves it, but for SHA256SUMS: log.json carries the checksums.
fs::path make_folder(int entries) {
    const char *tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("vexmo-bench-report-" + std::to_string(entries));
    if (fs::exists(dir / "entries.csv"))
        return dir;
    fs::remove_all(dir);
    std::string cmd = std::string(VEXMO_SIM_PATH) + " --seed 3 --entries " +
                      std::to_string(entries) + " --save-log " + dir.string();
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("failed: " + cmd);
    std::ifstream manifest(dir / "manifest.txt");
    std::vector<vexrec::entry_row> rows;
    std::string line;
    while (std::getline(manifest, line)) {
        vexrec::entry_row r{};
        unsigned long value = 0;
        unsigned flags = 0;
        if (std::sscanf(line.c_str(), "%d %lu %u", &r.index, &value, &flags) == 3) {
            r.value = uint32_t(value);
            r.flags = uint8_t(flags);
            rows.push_back(r);
        }
    }
    std::ostringstream csv;
    vexrec::write_entries_csv(csv, rows);
    vexmo::write_text_atomic(dir / "entries.csv", csv.str());
    nlohmann::json info = {{"instrument", {{"serial", "A1234567"}, {"firmware", "3.07b"}}},
                           {"downloaded", "2026-01-01T00:00:00Z"}};
    // The simulator's files are the log itself: their checksums are the ones a download records.
    vexmo::checksum_map sums;
    for (const auto &e : vexmo::record_entries(rows)) {
        std::string file = vexrec::record_file_name(e.index), problem;
        std::vector<uint8_t> bytes;
        if (vexmo::load_record(dir, file, bytes, problem))
            sums[file] = vexmo::sha256_hex(bytes.data(), bytes.size());
    }
    vexmo::write_checksums(dir, sums);
    vexmo::write_outputs(dir, rows, info, sums, {}, true, true, vexmo::folder_geo());
    return dir;
}

void Report(benchmark::State &state) {
    fs::path dir = make_folder(int(state.range(0)));
    size_t bytes = 0, records = 0;
    for (auto _ : state) {
        // The page kept whole in memory, as report wrote it before it streamed to its file.
        std::string page;
        vexmo::folder_report rep =
            vexmo::build_report(dir, [&](const std::string &text) { page += text; });
        bytes = page.size();
        records = rep.records_read;
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["records"] = double(records);
    state.counters["page_MB"] = double(bytes) / 1e6;
}
BENCHMARK(Report)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(5);

// The map section of a log whose every reading has a position: a walk of N points over a few
// kilometres, coloured by two quantities.
void Map(benchmark::State &state) {
    std::vector<vexmo::map_point> points;
    for (int64_t i = 0; i < state.range(0); ++i) {
        double a = double(i) * 0.01, r = 1e-6 * double(i);
        points.push_back({46.5 + r * std::sin(a),
                          7.4 + r * std::cos(a),
                          {double(i % 1000) - 300, std::pow(10.0, double(i % 400) / 100)}});
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string html = vexmo::map_section(points, {{"Susc (SI)"}, {"Cond (%)"}});
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["section_MB"] = double(bytes) / 1e6;
}
BENCHMARK(Map)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
