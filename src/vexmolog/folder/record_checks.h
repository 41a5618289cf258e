// SPDX-License-Identifier: MIT
// Records checked on a few threads and handed over in order: reading and hashing tens of
// thousands of small files is the cost of reading a folder back, and it parallelizes, while
// rows must be made one record after another.
#ifndef VEXMO_RECORD_CHECKS_H
#define VEXMO_RECORD_CHECKS_H

#include <functional>
#include <vector>

#include "saved_folder.h"

namespace vexmo {

// Checks each entry of order as check_record does, on up to max_threads threads, and calls take
// with each result in order, on the calling thread. The bytes of at most two blocks of records
// are held at once. An exception from a check or from take stops the run and is thrown here,
// once every thread has ended.
void check_records_in_order(const fs::path &dir, const std::vector<vexrec::entry_row> &order,
                            const checksum_map &sums, const checksum_map &log_sums,
                            const std::function<void(checked_record &)> &take,
                            unsigned max_threads = 4);

} // namespace vexmo

#endif
