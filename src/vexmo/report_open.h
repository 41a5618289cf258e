// SPDX-License-Identifier: MIT
// vexmo report --open: the page just written, shown in the desktop's browser.
#ifndef VEXMO_REPORT_OPEN_H
#define VEXMO_REPORT_OPEN_H

#include <string>

namespace vexmo {

// After cmd_report returned rc for the page at out_file (empty: first_dir/report.html): opens
// it when it was written. A page that did not open is said with its path, and a report that was
// otherwise done then exits 1.
int open_written_report(int rc, const std::string &first_dir, const std::string &out_file);

} // namespace vexmo

#endif
