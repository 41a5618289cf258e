// SPDX-License-Identifier: MIT
// The text printout of one measurement record, as vexmoint-test has always printed it.
#ifndef VEXREC_RECORD_PRINT_H
#define VEXREC_RECORD_PRINT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vexrec {

// Type 1: one line; type 2: a header line and the points, five a line; types 0 and 3: nothing.
// record: record_size bytes. A point count outside 0..480 prints at most 480 points.
std::string record_text(const uint8_t *record);
// record_text written to out.
void print_record(FILE *out, const uint8_t *record);

} // namespace vexrec

#endif
