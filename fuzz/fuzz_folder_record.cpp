// SPDX-License-Identifier: MIT
// A record file as vexmo reads it from a folder (export, print, report): any 4063 bytes taken
// from the input (zero-padded or cut) decoded, printed and written as readings.csv and
// series.csv rows. Every row has the header's fields and a series one row per point it holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "meas_record.h"
#include "record_csv.h"
#include "record_print.h"

namespace {

// Lines of CSV text, each checked to hold as many fields as the header.
size_t rows_of(const std::string &csv) {
    std::istringstream in(csv);
    std::string line;
    size_t fields = 0, rows = 0;
    for (bool header = true; std::getline(in, line); header = false) {
        size_t n = 1;
        for (char c : line)
            n += c == ',';
        FUZZ_CHECK(line.find('"') == std::string::npos);
        if (header)
            fields = n;
        else
            ++rows;
        FUZZ_CHECK(n == fields);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FILE *quiet = std::fopen("/dev/null", "w");
    FUZZ_CHECK(quiet != nullptr);
    // An exact-size heap copy, so that a read past the record is caught.
    std::unique_ptr<uint8_t[]> record(new uint8_t[vexrec::record_size]());
    std::memcpy(record.get(), data, size < vexrec::record_size ? size : vexrec::record_size);
    const vexrec::meas_fields f = vexrec::decode_record(record.get());
    FUZZ_CHECK(f.points >= 0 && f.points <= vexrec::max_points);
    vexrec::print_record(quiet, record.get());

    vexrec::record_ref ref{7, 1, false, vexrec::record_file_name(7), record.get()};
    std::ostringstream readings, series;
    vexrec::write_readings_csv(readings, {&ref, 1});
    vexrec::write_series_csv(series, {&ref, 1});
    FUZZ_CHECK(rows_of(readings.str()) == (f.type == 1 ? 1u : 0u));
    FUZZ_CHECK(rows_of(series.str()) == (f.type == 2 ? size_t(f.points) : 0u));
    return 0;
}
