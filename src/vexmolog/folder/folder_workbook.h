// SPDX-License-Identifier: MIT
// readings.xlsx: the rows of readings.csv and series.csv as typed cells (numbers as numbers,
// the instrument's time and the UTC time as date-time cells), units in the header, the header
// row frozen, with the entry table and the instrument and download on sheets of their own, so a
// spreadsheet in any locale reads the values as they are. Written beside the CSV files, a row at
// a time, and renamed into place when whole.
#ifndef VEXMO_FOLDER_WORKBOOK_H
#define VEXMO_FOLDER_WORKBOOK_H

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "record_csv.h"

namespace vexmo {

inline constexpr const char *workbook_file_name = "readings.xlsx";

class folder_workbook {
public:
    virtual ~folder_workbook() = default;
    // One row of readings.csv or series.csv, its fields in the columns' order.
    virtual void readings_row(std::span<const std::string> fields) = 0;
    virtual void series_row(std::span<const std::string> fields) = 0;
    // The entries sheet from dir's entries.csv (none when it cannot be read), the instrument
    // sheet from info (log.json's members but its record lists), then the file renamed into
    // place. Throws std::runtime_error naming the file when it cannot be written; the file in
    // place is then left as it was.
    virtual void commit(const nlohmann::json &info) = 0;
};

// A workbook for dir/readings.xlsx, its temporary created (throws as create_temporary does);
// destroyed uncommitted, the temporary goes. Null in a build without a workbook library.
std::unique_ptr<folder_workbook> make_folder_workbook(const std::filesystem::path &dir);
// Why make_folder_workbook gives none ("" when it does), for a note to the user.
const char *folder_workbook_missing();

} // namespace vexmo

#endif
