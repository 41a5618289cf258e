// SPDX-License-Identifier: MIT
// A build without libxlsxwriter (the Windows cross builds, which have no build of it): no
// workbook, and a note that says so.
#include "folder_workbook.h"

namespace vexmo {

std::unique_ptr<folder_workbook> make_folder_workbook(const std::filesystem::path &) {
    return nullptr;
}

const char *folder_workbook_missing() {
    return "readings.xlsx is not written: this build has no libxlsxwriter";
}

} // namespace vexmo
