// SPDX-License-Identifier: MIT
// vexmo report: one self-contained HTML page made from a downloaded folder, for a first look at
// a field day's log with nothing but a browser.
#ifndef VEXMO_REPORT_HTML_H
#define VEXMO_REPORT_HTML_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vexmo {

// The page's bounds, so that a log of 65,536 records still opens quickly: the page holds every
// reading as data, and its script draws table_page_rows rows at a time; series past the first
// max_plotted_series are listed, not drawn (series.csv has all their points); problems past
// max_listed_problems are counted, not listed.
inline constexpr size_t max_plotted_series = 200;
inline constexpr size_t table_page_rows = 100;
inline constexpr size_t max_listed_problems = 1000;

struct folder_report {
    std::vector<std::string> problems; // one line each: what and why
    size_t records_read = 0;
};

// Takes the page a part at a time, in order.
using page_writer = std::function<void(const std::string &)>;

// Reads what it can of dir, handing the page to write, and never throws for what it finds
// there (write may throw).
folder_report build_report(const std::filesystem::path &dir, const page_writer &write);
// One page of several folders (days, log generations, instruments): one table, map and set of
// plots of all their readings, each naming its folder and instrument, and each folder's
// problems under its name; problems holds them all, each led by "FOLDER: ". One folder gives
// the page of one.
folder_report build_report(const std::vector<std::filesystem::path> &dirs,
                           const page_writer &write);

// report's work: one page of the folders dirs into out_file (empty, for one folder:
// dir/report.html; several folders need it; a folder that is not there writes nothing), its
// problems and what it wrote said to the thread's sink. Exit status: 0 done; 6 written, with
// problems listed; 1 when no record could be read and something was wrong, or on a file error.
int write_report(const std::vector<std::string> &dirs, const std::string &out_file);

} // namespace vexmo

#endif
