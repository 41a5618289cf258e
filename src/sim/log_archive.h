// SPDX-License-Identifier: MIT
// --archive DIR: every record file the instrument ever holds, kept once per log, so that a test
// can judge each record of each day by its bytes after the instrument has cleared it.
//   DIR/log-<L>/meas%.4d.dat   written whole (a temporary, then a rename) before the table shows it
//   DIR/log-<L>/entries.txt    "INDEX VALUE FLAGS" per entry that holds a record, rewritten
//                              the same way whenever that log's table changes
// L is 1 for the log at start and one more after each clear.
#ifndef VEXSIM_LOG_ARCHIVE_H
#define VEXSIM_LOG_ARCHIVE_H

#include <functional>
#include <string>

#include "instrument.h"

namespace vexsim {

class log_archive : public log_observer {
public:
    // on_error hears of each file that could not be written.
    log_archive(std::string dir, std::function<void(const std::string &)> on_error);
    // "" when dir can take an archive (made if missing, and holding no log-1 yet).
    std::string prepare();
    bool record(int log_no, int index, const std::vector<uint8_t> &bytes) override;
    void table(int log_no, const std::vector<log_entry> &entries) override;

private:
    std::string log_dir(int log_no) const;
    bool write_whole(const std::string &path, const std::string &bytes);

    std::string dir_;
    std::function<void(const std::string &)> on_error_;
};

// The text of entries.txt for a table.
std::string archive_entries_text(const std::vector<log_entry> &entries);

} // namespace vexsim

#endif
