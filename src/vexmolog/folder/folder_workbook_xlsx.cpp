// SPDX-License-Identifier: MIT
// The workbook through libxlsxwriter, in its constant-memory mode: each sheet's rows go to a
// temporary file of the library's as they come, so a log of any length is never held whole.
// The library opens its file by name, so it writes into a scratch_dir; commit copies it in.
#include "folder_workbook.h"
#include "folder_workbook_queued.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

#include "messages.h"
#include "scratch_dir.h"
#include "thread_annotations.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// libxlsxwriter words a workbook's creation time with gmtime(), whose buffer all threads share:
// two downloads closing their workbooks at once would race for it. One close at a time.
tarvel::checked_mutex &close_lock() {
    static tarvel::checked_mutex m;
    return m;
}

lxw_error close_workbook(lxw_workbook *book) {
    tarvel::checked_lock hold(close_lock());
    return workbook_close(book);
}

namespace fs = std::filesystem;

enum class cell_kind { number, text, local_time, utc_time };

struct sheet_column {
    std::string header;
    cell_kind kind;
};

// The unit of a column whose values all share one; columns such as susc, whose unit is in the
// row (susc_unit), have none.
std::string_view unit_of(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> units[] = {
        {"time", "instrument's clock"},
        {"time_utc", "UTC"},
        {"susc_si", "SI"},
        {"susc_cgs", "CGS"},
        {"susc_percent", "%"},
        {"cond_s_per_m", "S/m"},
        {"res_ohm_m", "Ohm.m"},
        {"cond_percent", "%"},
        {"lat", "degrees"},
        {"lon", "degrees"},
        {"ele", "m"}};
    for (const auto &[column, unit] : units)
        if (column == name)
            return unit;
    return {};
}

std::vector<sheet_column> sheet_columns(std::span<const vexrec::csv_column> columns) {
    std::vector<sheet_column> out;
    for (const auto &c : columns) {
        std::string header(c.name);
        const std::string_view unit = unit_of(c.name);
        if (!unit.empty())
            header += " [" + std::string(unit) + "]";
        const cell_kind kind = c.name == "time"                      ? cell_kind::local_time
                               : c.name == "time_utc"                ? cell_kind::utc_time
                               : c.kind == vexrec::column_kind::text ? cell_kind::text
                                                                     : cell_kind::number;
        out.push_back({std::move(header), kind});
    }
    return out;
}

bool whole(std::string_view text, size_t at, size_t n, int &value) {
    if (at + n > text.size())
        return false;
    const char *first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, first + n, value);
    return ec == std::errc() && end == first + n && text[at] != '-' && text[at] != '+';
}

// "YYYY-MM-DDTHH:MM:SS", then "Z" for a UTC time: a calendar date and a time of day a
// spreadsheet can hold (years 1900 to 9999), else none, and the cell keeps the text.
bool parse_time(std::string_view text, bool utc, lxw_datetime &t) {
    if (text.size() != (utc ? 20u : 19u) || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || (utc && text[19] != 'Z'))
        return false;
    int sec = 0;
    if (!whole(text, 0, 4, t.year) || !whole(text, 5, 2, t.month) || !whole(text, 8, 2, t.day) ||
        !whole(text, 11, 2, t.hour) || !whole(text, 14, 2, t.min) || !whole(text, 17, 2, sec))
        return false;
    t.sec = sec;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.year >= 1900 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= days[t.month - 1] - (t.month == 2 && !leap) && t.hour < 24 && t.min < 60 &&
           sec < 60;
}

class xlsx_workbook final : public folder_workbook {
public:
    explicit xlsx_workbook(const fs::path &dir) : dir_(dir), target_(dir / workbook_file_name) {
        try {
            start();
        } catch (...) {
            if (book_ != nullptr)
                close_workbook(book_);
            throw;
        }
    }

    ~xlsx_workbook() override {
        if (book_ != nullptr) {
            // Closing is the only way to free it; what it writes goes with the scratch folder.
            close_workbook(book_);
        }
    }

    void readings_row(std::span<const std::string> fields) override { row(readings_, fields); }
    void series_row(std::span<const std::string> fields) override { row(series_, fields); }

    void commit(const nlohmann::json &info) override {
        write_entries();
        for (const auto &[key, value] : info.items())
            if (key != "records" && key != "missing" && key != "damaged")
                write_member(key, value);
        for (const sheet *s : {&readings_, &series_})
            if (s->left_out > 0)
                note(path_utf8(target_) + ": " + std::to_string(s->left_out) +
                     " rows past the last a sheet holds are left out (the CSV files hold them)");
        // The download's time rather than now, so the same records give the same file.
        lxw_doc_properties properties{};
        lxw_datetime t{};
        int64_t seconds = 0;
        if (info.is_object() && info.contains("downloaded") && info["downloaded"].is_string() &&
            parse_time(info["downloaded"].get<std::string>(), true, t) &&
            vexgeo::civil_to_seconds({t.year, t.month, t.day, t.hour, t.min, int(t.sec)}, seconds))
            properties.created = time_t(seconds);
        else
            properties.created = 1; // 0 would be taken as "now"
        check(workbook_set_properties(book_, &properties));
        const lxw_error e = close_workbook(book_);
        book_ = nullptr;
        if (e != LXW_NO_ERROR)
            throw std::runtime_error("cannot write " + path_utf8(target_) + ": " + lxw_strerror(e));
        copy_into_folder(book_path(), target_);
    }

private:
    fs::path book_path() const { return scratch_.path() / workbook_file_name; }

    void start() {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // The sheets' row files beside the workbook, where the scratch folder's removal takes
        // what a failure left.
        tmpdir_ = path_utf8(scratch_.path());
        options.tmpdir = tmpdir_.data();
        book_ = workbook_new_opt(path_utf8(book_path()).c_str(), &options);
        if (book_ == nullptr)
            throw std::runtime_error("cannot start " + path_utf8(target_));
        time_format_ = workbook_add_format(book_);
        format_set_num_format(time_format_, "yyyy-mm-dd hh:mm:ss");
        header_format_ = workbook_add_format(book_);
        format_set_bold(header_format_);
        readings_ = add_sheet("readings", sheet_columns(vexrec::readings_columns()));
        series_ = add_sheet("series", sheet_columns(vexrec::series_columns()));
        entries_ = add_sheet("entries", {{"index", cell_kind::number},
                                         {"value", cell_kind::number},
                                         {"flags", cell_kind::number},
                                         {"note", cell_kind::number}});
        instrument_ =
            add_sheet("instrument", {{"member", cell_kind::text}, {"value", cell_kind::text}});
    }

    struct sheet {
        lxw_worksheet *ws = nullptr;
        std::vector<sheet_column> columns;
        lxw_row_t next = 1;
        size_t left_out = 0; // rows past the last a sheet holds
    };

    sheet add_sheet(const char *name, std::vector<sheet_column> columns) {
        sheet s{workbook_add_worksheet(book_, name), std::move(columns)};
        if (s.ws == nullptr)
            throw std::runtime_error("cannot add the sheet " + std::string(name) + " to " +
                                     path_utf8(target_));
        worksheet_freeze_panes(s.ws, 1, 0);
        for (size_t c = 0; c < s.columns.size(); ++c) {
            check(worksheet_write_string(s.ws, 0, lxw_col_t(c), s.columns[c].header.c_str(),
                                         header_format_));
            if (s.columns[c].kind == cell_kind::local_time ||
                s.columns[c].kind == cell_kind::utc_time)
                check(worksheet_set_column(s.ws, lxw_col_t(c), lxw_col_t(c), 20, nullptr));
        }
        return s;
    }

    void check(lxw_error e) const {
        if (e != LXW_NO_ERROR)
            throw std::runtime_error("cannot write " + path_utf8(target_) + ": " + lxw_strerror(e));
    }

    // Past the sheet's last row the rest are left out (and said at the end): the CSV files
    // still hold them, and the workbook the rows before.
    bool next_row(sheet &s, lxw_row_t &r) {
        if (s.next >= LXW_ROW_MAX) {
            ++s.left_out;
            return false;
        }
        r = s.next++;
        return true;
    }

    void cell(sheet &s, lxw_row_t r, size_t c, const std::string &text) {
        if (text.empty())
            return; // a blank cell, as the CSV's empty field
        const lxw_col_t col = lxw_col_t(c);
        const cell_kind kind = c < s.columns.size() ? s.columns[c].kind : cell_kind::text;
        if (kind == cell_kind::number) {
            double v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // "nan" and "inf" have no cell of their own; they stay the CSV's text.
            if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(v)) {
                check(worksheet_write_number(s.ws, r, col, v, nullptr));
                return;
            }
        } else if (kind != cell_kind::text) {
            lxw_datetime t{};
            if (parse_time(text, kind == cell_kind::utc_time, t)) {
                check(worksheet_write_datetime(s.ws, r, col, &t, time_format_));
                return;
            }
        }
        check(worksheet_write_string(s.ws, r, col, text.c_str(), nullptr));
    }

    void row(sheet &s, std::span<const std::string> fields) {
        lxw_row_t r = 0;
        if (!next_row(s, r))
            return;
        for (size_t c = 0; c < fields.size(); ++c)
            cell(s, r, c, fields[c]);
    }

    void write_entries() {
        std::ifstream in(dir_ / "entries.csv", std::ios::binary);
        std::vector<vexrec::entry_row> rows;
        std::string error;
        if (!in || !vexrec::read_entries_csv(in, rows, error))
            return;
        for (const auto &e : rows) {
            lxw_row_t r = 0;
            if (!next_row(entries_, r))
                return;
            const double values[] = {double(e.index), double(e.value), double(e.flags),
                                     double(e.flags & 1)};
            for (size_t c = 0; c < std::size(values); ++c)
                check(worksheet_write_number(entries_.ws, r, lxw_col_t(c), values[c], nullptr));
        }
    }

    // A member as rows of "path" and value: objects and arrays spread out, "instrument.serial".
    void write_member(const std::string &path, const nlohmann::json &value) {
        if (value.is_structured()) {
            for (const auto &[key, item] : value.items())
                write_member(path + "." + key, item);
            return;
        }
        lxw_row_t r = 0;
        if (!next_row(instrument_, r))
            return;
        check(worksheet_write_string(instrument_.ws, r, 0, path.c_str(), nullptr));
        if (value.is_number())
            check(worksheet_write_number(instrument_.ws, r, 1, value.get<double>(), nullptr));
        else if (value.is_boolean())
            check(worksheet_write_boolean(instrument_.ws, r, 1, value.get<bool>(), nullptr));
        else if (value.is_string())
            check(worksheet_write_string(instrument_.ws, r, 1,
                                         value.get_ref<const std::string &>().c_str(), nullptr));
    }

    fs::path dir_, target_;
    scratch_dir scratch_;
    std::string tmpdir_; // the library may keep a pointer to it
    lxw_workbook *book_ = nullptr;
    lxw_format *time_format_ = nullptr, *header_format_ = nullptr;
    sheet readings_, series_, entries_, instrument_;
};

} // namespace

std::unique_ptr<folder_workbook> make_folder_workbook(const std::filesystem::path &dir) {
    return queued_workbook(std::make_unique<xlsx_workbook>(dir));
}

const char *folder_workbook_missing() { return ""; }

} // namespace vexmo
