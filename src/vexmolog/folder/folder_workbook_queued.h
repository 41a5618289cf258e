// SPDX-License-Identifier: MIT
// A workbook filled on a thread of its own: rows are copied into batches that a bounded queue
// hands to it, so the library's cell formatting and row files overlap the reading of records.
// commit waits for every row, then commits on the caller's thread, whose message sink the
// notes go to. A row the worker fails on is thrown from the next call.
#ifndef VEXMO_FOLDER_WORKBOOK_QUEUED_H
#define VEXMO_FOLDER_WORKBOOK_QUEUED_H

#include <memory>

#include "folder_workbook.h"

namespace vexmo {

std::unique_ptr<folder_workbook> queued_workbook(std::unique_ptr<folder_workbook> inner);

} // namespace vexmo

#endif
