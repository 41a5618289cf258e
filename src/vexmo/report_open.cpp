// SPDX-License-Identifier: MIT
#include "report_open.h"

#include <filesystem>

#include "desktop.h"
#include "exit_codes.h"
#include "messages.h"
#include "utf8_path.h"

namespace vexmo {

int open_written_report(int rc, const std::string &first_dir, const std::string &out_file) {
    if (rc != exit_ok && rc != exit_incomplete)
        return rc;
    namespace fs = std::filesystem;
    fs::path page = out_file.empty() ? utf8_path(first_dir) / "report.html" : utf8_path(out_file);
    std::error_code ec;
    // The browser starts elsewhere: it is given a path that does not lean on this directory.
    if (fs::path absolute = fs::absolute(page, ec); !ec)
        page = absolute;
    std::string detail;
    const open_failure why = open_with_default_program(page, &detail);
    if (why == open_failure::none)
        return rc;
    error("the report is written, but it did not open: " +
          open_failure_words(why, path_utf8(page), detail));
    return rc == exit_ok ? exit_failure : rc;
}

} // namespace vexmo
