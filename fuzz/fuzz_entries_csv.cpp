// SPDX-License-Identifier: MIT
// entries.csv as a folder holds it: read_entries_csv on any text. What it accepts must write
// back and read again to the same rows, never more than a log holds; what it refuses is said in
// a message that, made safe for the terminal, holds no control character.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "folder_fuzz_check.h"
#include "fuzz_check.h"
#include "record_csv.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<vexrec::entry_row> rows;
    std::string error;
    if (!vexrec::read_entries_csv(in, rows, error)) {
        FUZZ_CHECK(rows.empty());
        FUZZ_CHECK(!error.empty() && error.size() < 400);
        FUZZ_CHECK(terminal_clean(vexmo::terminal_safe(error)));
        return 0;
    }
    FUZZ_CHECK(rows.size() <= vexrec::max_log_entries);
    for (const auto &r : rows)
        FUZZ_CHECK(r.flags <= 255);
    std::ostringstream out;
    vexrec::write_entries_csv(out, rows);
    std::istringstream again(out.str());
    std::vector<vexrec::entry_row> back;
    FUZZ_CHECK(vexrec::read_entries_csv(again, back, error));
    FUZZ_CHECK(back.size() == rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        FUZZ_CHECK(back[i].index == rows[i].index && back[i].value == rows[i].value &&
                   back[i].flags == rows[i].flags);
    FUZZ_CHECK(terminal_clean(
        vexmo::terminal_safe(std::string_view(reinterpret_cast<const char *>(data), size))));
    return 0;
}
