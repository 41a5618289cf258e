// SPDX-License-Identifier: MIT
// vexmo report on folders that vexmo download wrote from simulator logs: the page's table,
// summary and plotted points read back from the HTML and compared with the record files; text
// from the instrument and the files escaped; damaged and foreign folders; and the page in
// headless Chromium (rendered DOM, script run, sorting, a screenshot for a person to look at).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "chromium_run.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Runs the report command as a separate program on temporary folders and compares the HTML it
// writes with values decoded straight from the record files. A global environment builds two
// downloaded folders once through the simulator and publishes them through one pointer, which the
// tests check first; a test that damages a folder does so on a copy. One group of helpers turns
// record bytes into expected values, another turns the page, or the DOM that Chromium prints, back
// into rows, vertices and numbers. The tests walk the records in download order and match them one
// by one with what the page shows, so both sides must keep that order.
constexpr int run_limit_ms = 120000;
// The offsets used below fit together: the mark bits start at byte 95 and take 480 / 8 = 60 bytes,
// so the first value's floats start at 155; 480 floats of 4 bytes later, at 2075, come the second
// value's, which end at 3995. The last 68 bytes are not read here.
constexpr size_t record_size = 4063;
constexpr size_t plot_cap = 200; // the series a page draws

// --- the record bytes, read here independently of vexmo's decoder ---

uint32_t u32(const std::string &r, size_t at) {
    // The lowest byte comes first, so bytes 01 02 00 00 read as 513. Each char goes through
    // uint8_t because a signed char such as 0xFF would otherwise widen to all ones and spoil the
    // higher bytes. Reading byte by byte also works at odd offsets such as 19. The caller must
    // pass a string that holds all four bytes.
    return uint32_t(uint8_t(r[at])) | uint32_t(uint8_t(r[at + 1])) << 8 |
           uint32_t(uint8_t(r[at + 2])) << 16 | uint32_t(uint8_t(r[at + 3])) << 24;
}
int32_t i32(const std::string &r, size_t at) { return int32_t(u32(r, at)); }
unsigned u8(const std::string &r, size_t at) { return uint8_t(r[at]); }
float f32(const std::string &r, size_t at) {
    // The bits are copied, not converted, so a NaN or an infinity planted in a record arrives here
    // as it was stored.
    uint32_t bits = u32(r, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
// The inverse of u32: lowest byte first, overwriting in place, so the record keeps its length. The
// cast to char keeps the low eight bits of each shifted value.
void put_u32(std::string &r, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        r[at + size_t(k)] = char(v >> (8 * k));
}
// The tests take 1 for a single reading and 2 for a series, and pass over other values. The mask
// is needed because the same word carries the unit bits higher up.
int type_of(const std::string &r) { return int(u32(r, 19) & 3); }
// The stored count is clamped to the 480 points a record has room for, so a negative count gives
// no points and a too large one can't lead the plot checks past the arrays. Where the page shows
// the count itself, the tests use the unclamped i32 at 91.
int points_of(const std::string &r) { return std::clamp(i32(r, 91), 0, 480); }
// One bit per point, lowest bit first: point 10 is bit 2 of byte 96.
bool marked(const std::string &r, int i) { return (u8(r, 95 + size_t(i / 8)) >> (i % 8)) & 1; }
// The shifts bind tighter than the masks. A nonzero byte in bits 8 to 15 gives "%" whatever bit 26
// says: mode 0x04000001 is "CGS", but 0x04000101 is "%".
std::string susc_unit(uint32_t mode) {
    return (mode >> 8 & 0xFF) ? "%" : (mode >> 26 & 1) ? "CGS" : "SI";
}
// The same scheme as susc_unit with bits 16 to 23 and bit 27. "Ohm.m" is the unit that makes
// quantity_of change the quantity's name as well.
std::string cond_unit(uint32_t mode) {
    return (mode >> 16 & 0xFF) ? "%" : (mode >> 27 & 1) ? "Ohm.m" : "S/m";
}
// The year is two bytes, low one first. The fields are padded with zeros to fixed widths, so for
// years of four digits comparing two of these texts also compares the times, which the test of the
// row order relies on.
std::string iso_time(const std::string &r) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u",
                  unsigned(u8(r, 12) | u8(r, 13) << 8), u8(r, 14), u8(r, 15), u8(r, 16), u8(r, 17),
                  u8(r, 18));
    return text;
}

// The text must read back to the very float (any NaN for a NaN).
bool same_float(const std::string &text, float want) {
    char *end = nullptr;
    float got = std::strtof(text.c_str(), &end);
    // strtof leaves end at the terminator for an empty text too, so emptiness needs its own test;
    // a character left over after the number also fails the text.
    if (text.empty() || *end != '\0')
        return false;
    if (std::isnan(want))
        return std::isnan(got);
    // Comparing the bytes is stricter than ==: the text must carry enough digits to give back the
    // same float, and 0 and -0 count as different.
    return std::memcmp(&got, &want, 4) == 0;
}

// One downloaded record as the tests know it. The entry is the first column of entries.csv; it
// names the file, and the page's figures and table rows are looked up by it.
struct saved_record {
    int32_t entry;
    std::string file;  // "meas/meas0003.dat"
    std::string bytes; // record_size bytes
};

// The records of a downloaded folder in download order (ascending entry value, then index).
std::vector<saved_record> folder_records(const fs::path &dir) {
    std::ifstream in(dir / "entries.csv");
    std::string line;
    // The header line is dropped. If entries.csv can't be opened, the loop below reads nothing and
    // the result is empty.
    std::getline(in, line);
    struct row {
        int32_t index;
        uint32_t value;
    };
    std::vector<row> rows;
    while (std::getline(in, line)) {
        row r{};
        unsigned long v = 0;
        // Just the first two columns are read and the rest of the line is ignored. A line that
        // doesn't parse, or whose value is 0, stands for no record and is left out.
        if (std::sscanf(line.c_str(), "%d,%lu", &r.index, &v) == 2 && v != 0) {
            r.value = uint32_t(v);
            rows.push_back(r);
        }
    }
    // The values compare as unsigned, so one above 2^31 sorts after the smaller ones and not
    // before them. The sort is stable: rows of equal value stay in the order in which the file
    // lists them.
    std::stable_sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.value < b.value; });
    std::vector<saved_record> out;
    for (const auto &r : rows) {
        char name[40];
        std::snprintf(name, sizeof name, "meas/meas%.4d.dat", r.index);
        out.push_back({r.index, name, e2e::read_file((dir / name).string())});
    }
    return out;
}

// --- reading the page back ---

std::string between(const std::string &s, const std::string &open, const std::string &close,
                    size_t from = 0) {
    // The closing text is searched for after the opening one. A missing marker and an empty
    // stretch both give "", so a test that must tell them apart uses find instead.
    size_t a = s.find(open, from);
    if (a == std::string::npos)
        return "";
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

// Counts matches that don't overlap. The text looked for must not be empty, since the search would
// then never move on.
size_t count_of(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
        ++n;
    return n;
}

// The leading space keeps "x" from matching inside "data-x". Only values in double quotes are
// found, so an unquoted id=serial gives "". The first match counts: given a whole svg element,
// this reads the opening tag as long as that tag has the attribute.
std::string attr(const std::string &tag, const std::string &name) {
    return between(tag, " " + name + "=\"", "\"");
}

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(' ', at);
        if (end == std::string::npos)
            end = s.size();
        // Two spaces in a row, or one at either end, make no empty word. Only the space separates
        // words; a line break stays inside one.
        if (end > at)
            out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A word that isn't a number reads as 0 without complaint, so callers assert the count of values
// before they use them.
std::vector<double> numbers(const std::string &s) {
    std::vector<double> out;
    for (const auto &w : words(s))
        out.push_back(std::strtod(w.c_str(), nullptr));
    return out;
}

// The common shape for rows from the page's data and rows from the drawn table, which lets the two
// be compared directly. There is one bad flag for each cell, so both vectors must grow together.
struct table_row {
    bool odd = false;
    std::vector<std::string> cells;
    std::vector<bool> bad;
};

// The readings table's rows from the data the page carries (#readings-data: lead cells naming
// the folder and instrument on a page of several, the columns, then the odd cells: 1 Error,
// 2 Susc, 4 Cond).
std::vector<table_row> readings_rows(const std::string &html, size_t lead = 0) {
    std::vector<table_row> rows;
    const std::string text =
        between(html, "<script type=\"application/json\" id=readings-data>", "</script>");
    // With false as the last argument the parser reports bad JSON through a discarded value
    // instead of throwing, so the test fails with a message of its own.
    nlohmann::json data = nlohmann::json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_array()) {
        // ADD_FAILURE stands here because gtest's ASSERT macros need a function that returns void.
        // The caller gets the rows read so far and the test still fails.
        ADD_FAILURE() << "no readings data in the page";
        return rows;
    }
    // The flags number sits right behind the cells: at index 17 on a page of one folder, and at
    // index 19 when two lead cells come first.
    const size_t n = lead + 17;
    for (const auto &r : data) {
        table_row row;
        if (!r.is_array() || r.size() != n + 1 || !r[n].is_number_unsigned()) {
            ADD_FAILURE() << "bad row " << r.dump();
            continue;
        }
        unsigned flags = r[n].get<unsigned>();
        row.odd = flags != 0;
        for (size_t c = 0; c < n; ++c) {
            // A string is taken without its quotes and a number as its JSON text, so 12 becomes
            // "12" and can be compared with std::to_string and with the drawn cell.
            row.cells.push_back(r[c].is_string() ? r[c].get<std::string>() : r[c].dump());
            // The odd columns move with the lead cells: flags 6 with lead 2 marks cells 13 and 15,
            // the Susc and Cond values.
            row.bad.push_back((c == lead + 9 && (flags & 1)) || (c == lead + 11 && (flags & 2)) ||
                              (c == lead + 13 && (flags & 4)));
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows the page's script drew, from Chromium's serialized DOM.
std::vector<table_row> rendered_rows(const std::string &dom) {
    std::vector<table_row> rows;
    // The quoted id matches the serialized DOM. A table with no body gives an empty text here, and
    // so no rows.
    const std::string body =
        between(between(dom, "<table id=\"readings-table\"", "</table>"), "<tbody>", "</tbody>");
    for (size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 3)) {
        size_t end = body.find("</tr>", at);
        std::string tr = body.substr(at, end - at);
        table_row row;
        // rfind with position 0 asks whether the text starts with this tag.
        row.odd = tr.rfind("<tr class=\"odd\">", 0) == 0;
        for (size_t c = tr.find("<td"); c != std::string::npos; c = tr.find("<td", c + 3)) {
            size_t gt = tr.find('>', c);
            // The literal is 16 characters long, so this matches a cell whose one attribute is the
            // class "bad"; any other cell counts as good.
            row.bad.push_back(tr.compare(c, 16, "<td class=\"bad\">") == 0);
            row.cells.push_back(tr.substr(gt + 1, tr.find("</td>", gt) - gt - 1));
        }
        rows.push_back(row);
    }
    return rows;
}

// The argument first is the index in data of the first drawn row, such as 200 for the third page
// of 100 rows. The size check keeps the index within data. No drawn rows at all would pass here,
// so callers also check how many there are.
void expect_same_rows(const std::vector<table_row> &drawn, const std::vector<table_row> &data,
                      size_t first, const std::string &where) {
    ASSERT_LE(first + drawn.size(), data.size()) << where;
    for (size_t k = 0; k < drawn.size(); ++k) {
        const table_row &want = data[first + k];
        EXPECT_EQ(drawn[k].cells, want.cells) << where << " row " << k;
        EXPECT_EQ(drawn[k].bad, want.bad) << where << " row " << k;
        EXPECT_EQ(drawn[k].odd, want.odd) << where << " row " << k;
    }
}

struct vertex {
    double x, y;
};

// A curve with gaps is written as several polylines of one class. Their vertices are joined in the
// order of the page, so the result lines up with the points that have a finite value.
std::vector<vertex> polyline_vertices(const std::string &svg, const std::string &cls) {
    std::vector<vertex> out;
    const std::string open = "<polyline class=\"" + cls + "\" points=\"";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        std::vector<vertex> run;
        for (const auto &w : words(between(svg, open, "\"", at))) {
            vertex v{};
            EXPECT_EQ(std::sscanf(w.c_str(), "%lf,%lf", &v.x, &v.y), 2) << w;
            run.push_back(v);
        }
        // A run of one point is written twice, so that its marker shows.
        if (run.size() == 2 && run[0].x == run[1].x && run[0].y == run[1].y)
            run.pop_back();
        out.insert(out.end(), run.begin(), run.end());
    }
    return out;
}

// Every point of one plotted value: its value in data-a/-b, and a polyline vertex where the
// axis mapping in the data attributes puts it; marked points have their square.
void check_plot(const std::string &svg, const std::string &rec, const std::string &where) {
    // Called for series with at least one point, since n divides below. An ASSERT that fails in
    // here ends this helper but not the test that called it.
    const int n = points_of(rec);
    ASSERT_EQ(attr(svg, "data-n"), std::to_string(n)) << where;
    std::vector<double> xmap = numbers(attr(svg, "data-xmap"));
    ASSERT_EQ(xmap.size(), 2u) << where;
    std::string marks;
    for (int i = 0; i < n; ++i)
        if (marked(rec, i))
            marks += (marks.empty() ? "" : " ") + std::to_string(i);
    // The whole list is compared as text, such as "0 3 7", so the order of the marked points and
    // the single spaces between them count too.
    EXPECT_EQ(attr(svg, "data-m"), marks) << where;
    std::vector<vertex> squares;
    for (size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
        std::string tag = svg.substr(at, svg.find('>', at) - at);
        // A rect is given by its upper left corner, and adding 5 moves to the centre, where the
        // point lies. Each rect in the plot is taken for a marker, so one drawn for another
        // purpose would break the count at the end.
        squares.push_back({std::stod(attr(tag, "x")) + 5, std::stod(attr(tag, "y")) + 5});
    }
    size_t squares_expected = 0;
    for (const char *value : {"a", "b"}) {
        const size_t base = value[0] == 'a' ? 155 : 2075;
        std::vector<std::string> texts = words(attr(svg, std::string("data-") + value));
        std::vector<double> ymap = numbers(attr(svg, std::string("data-y") + value));
        ASSERT_EQ(texts.size(), size_t(n)) << where << " data-" << value;
        ASSERT_EQ(ymap.size(), 4u) << where;
        // The mapping holds the lowest and highest value, then the y of the top and of the bottom.
        // The range must not be zero even when all points are equal, because it divides below.
        ASSERT_LT(ymap[0], ymap[1]) << where;
        std::vector<vertex> drawn = polyline_vertices(svg, value);
        // Here i counts points and k drawn vertices. They part at the first value that isn't
        // finite, which has its text in the data attribute but no vertex.
        size_t k = 0;
        for (int i = 0; i < n; ++i) {
            float v = f32(rec, base + 4 * size_t(i));
            EXPECT_TRUE(same_float(texts[size_t(i)], v))
                << where << " point_" << value << "[" << i << "]: page " << texts[size_t(i)];
            // This comes before the check of the marks, so a marked point with such a value is
            // expected to have no square.
            if (!std::isfinite(v))
                continue;
            // Each point sits in the middle of its slot: four points on an axis from 0 to 100 lie
            // at 12.5, 37.5, 62.5 and 87.5.
            double x = xmap[0] + (xmap[1] - xmap[0]) * (i + 0.5) / n;
            // SVG's y grows downwards, so the lowest value maps to the bottom: with the mapping 0
            // 10 20 220, the value 2.5 lies at 220 - 0.25 * 200 = 170.
            double y = ymap[3] - (double(v) - ymap[0]) / (ymap[1] - ymap[0]) * (ymap[3] - ymap[2]);
            EXPECT_GE(v, ymap[0]) << where;
            EXPECT_LE(v, ymap[1]) << where;
            ASSERT_LT(k, drawn.size()) << where << " " << value << ": too few vertices";
            EXPECT_NEAR(drawn[k].x, x, 0.011) << where << " " << value << "[" << i << "]";
            EXPECT_NEAR(drawn[k].y, y, 0.011) << where << " " << value << "[" << i << "]";
            if (marked(rec, i)) {
                ++squares_expected;
                bool found = std::any_of(squares.begin(), squares.end(), [&](vertex s) {
                    return std::fabs(s.x - x) < 0.02 && std::fabs(s.y - y) < 0.02;
                });
                EXPECT_TRUE(found) << where << " marked point " << value << "[" << i << "]";
            }
            ++k;
        }
        EXPECT_EQ(k, drawn.size()) << where << " " << value << ": vertices for no point";
    }
    EXPECT_EQ(squares.size(), squares_expected) << where;
}

// --- the folders ---

struct fixture_folders {
    // What the tests share. The environment below owns it, and the tests treat the two downloaded
    // folders as read-only apart from the report.html written into dl.
    fs::path root;
    fs::path dl;    // downloaded from the default 40-entry log, patched before the download
    fs::path large; // 700 entries: more series than a page draws
    std::string serial = "A7305512";
};
// Stays null unless the whole setup succeeds, so each test starts by asserting it and fails there
// instead of following a null pointer.
fixture_folders *the = nullptr;

e2e::program_run run(const std::vector<std::string> &argv) {
    return e2e::run_program(argv, run_limit_ms);
}

// What stands before "--" is for the simulator and what follows is the vexmo command line, so the
// model's options must be added before the separator and the target folder last, right behind -o.
e2e::program_run download(const fs::path &log, const fs::path &dir,
                          const std::vector<std::string> &model) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb", "--load", log.string()};
    argv.insert(argv.end(), model.begin(), model.end());
    for (const char *a : {"--", VEXMO_PATH, "download", "-q", "-o"})
        argv.push_back(a);
    argv.push_back(dir.string());
    return run(argv);
}

// Without a file name the tests look for the page as report.html in the folder itself.
e2e::program_run report(const fs::path &dir, const std::string &out = "") {
    std::vector<std::string> argv = {VEXMO_PATH, "report", dir.string()};
    if (!out.empty())
        argv.insert(argv.end(), {"-o", out});
    return run(argv);
}

class folders_environment : public testing::Environment {
public:
    // The order matters: the log is made, patched and then downloaded, so the planted values reach
    // the record files like measured ones and the download's own checks hold for them.
    void SetUp() override {
        char name[] = "/tmp/e2e-report-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *f = new fixture_folders;
        f->root = name;
        fs::path sim = f->root / "sim";
        auto saved = run({VEXMO_SIM_PATH, "--seed", "9", "--save-log", sim.string()});
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        // Odd values the generator never makes: a reading whose Susc is NaN and Cond infinite,
        // and a series with a NaN and an infinite point.
        bool reading_done = false, series_done = false;
        // The order of a directory iterator is unspecified, so which records get patched can
        // differ between systems. Tests must find them by their values and not by name.
        for (const auto &e : fs::directory_iterator(sim / "meas")) {
            std::string r = e2e::read_file(e.path().string());
            ASSERT_EQ(r.size(), record_size);
            if (!reading_done && type_of(r) == 1) {
                put_u32(r, 43, 0x7FC00000u);
                put_u32(r, 47, 0x7F800000u);
                reading_done = true;
            } else if (!series_done && type_of(r) == 2 && i32(r, 91) >= 7 && i32(r, 91) < 480) {
                // These are point 2 of the first value, set to NaN, and point 4 of the second, set
                // to minus infinity. Asking for at least 7 points keeps both gaps inside the
                // series with points on either side, and the series of 480 points stay as
                // generated.
                put_u32(r, 155 + 4 * 2, 0x7FC00000u);
                put_u32(r, 2075 + 4 * 4, 0xFF800000u);
                series_done = true;
            } else {
                continue;
            }
            e2e::write_file(e.path(), r);
        }
        ASSERT_TRUE(reading_done && series_done);
        f->dl = f->root / "dl";
        // The firmware text is itself a tag, so the header check on the ordinary page already
        // covers escaping.
        auto dl = download(sim, f->dl, {"--serial", f->serial, "--fw", "<script>"});
        ASSERT_EQ(dl.exit_code, 0) << dl.err;

        fs::path big = f->root / "bigsim";
        saved =
            run({VEXMO_SIM_PATH, "--seed", "4", "--entries", "700", "--save-log", big.string()});
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        f->large = f->root / "large";
        dl = download(big, f->large, {});
        ASSERT_EQ(dl.exit_code, 0) << dl.err;
        // Set last, after each ASSERT that could leave this function early.
        the = f;
    }
    void TearDown() override {
        if (!the)
            return;
        std::error_code ec;
        // The error code overload keeps a failed clean-up from throwing.
        fs::remove_all(the->root, ec);
        delete the;
        the = nullptr;
    }
};

// Registered while statics are initialised, so it is in place before the tests run. gtest takes
// ownership of the environment and deletes it, so nothing here may do so.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new folders_environment);

// Gives each caller a fresh copy to damage. The old report.html is removed so that a page read
// back afterwards must come from the new run; removing a file that isn't there is no error.
fs::path copy_of(const fs::path &from, const std::string &name) {
    fs::path to = the->root / name;
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    fs::remove(to / "report.html");
    return to;
}

// --- the page against the record files ---

TEST(VexmoReport, TableSummaryAndPlotsMatchTheRecordFiles) {
    ASSERT_TRUE(the);
    auto r = report(the->dl);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string html = e2e::read_file((the->dl / "report.html").string());
    const auto recs = folder_records(the->dl);

    // Header: from log.json, the firmware the instrument reported shown as text.
    EXPECT_EQ(between(html, "<td id=serial>", "\n"), the->serial);
    EXPECT_EQ(between(html, "<td id=firmware>", "\n"), "&lt;script&gt;");
    EXPECT_EQ(between(html, "<td id=records>", "\n"),
              std::to_string(recs.size()) + " of " + std::to_string(recs.size()));
    EXPECT_NE(html.find("<p class=ok>None"), std::string::npos) << "no problems expected";

    std::vector<table_row> rows = readings_rows(html);
    // The index k moves on for single readings only. It stays in step with the table because both
    // follow the download order.
    size_t k = 0, readings = 0, series = 0, with_points = 0;
    struct stats {
        // Here n counts each reading of the unit, while finite, min, max and sum cover the finite
        // values; the difference is what the summary shows as left out.
        size_t n = 0, finite = 0;
        double min = INFINITY, max = -INFINITY, sum = 0;
    };
    std::map<std::string, stats> units; // "Susc SI", "Cond %", ...
    std::set<int> series_sizes;
    bool saw_nonfinite_row = false, saw_error_row = false;
    for (const auto &rec : recs) {
        const std::string &b = rec.bytes;
        const std::string where = rec.file;
        if (type_of(b) == 2) {
            ++series;
            // The stored count goes in unclamped, since the sizes checked further down are those
            // the log holds.
            series_sizes.insert(i32(b, 91));
            std::string fig =
                between(html, "data-entry=\"" + std::to_string(rec.entry) + "\">", "</figure>");
            ASSERT_FALSE(fig.empty()) << where << ": no figure";
            if (points_of(b) == 0) {
                EXPECT_EQ(fig.find("<svg"), std::string::npos) << where;
                EXPECT_NE(fig.find("no points"), std::string::npos) << where;
                continue;
            }
            ++with_points;
            ASSERT_EQ(count_of(fig, "<svg"), 1u) << where;
            // Narrowed to the svg element, so that attributes and rects elsewhere in the figure
            // can't be mistaken for the plot's.
            std::string svg = fig.substr(fig.find("<svg"));
            svg = svg.substr(0, svg.find("</svg>"));
            EXPECT_NE(svg.find(">point_a (" + susc_unit(u32(b, 19)) + ")</text>"),
                      std::string::npos);
            EXPECT_NE(svg.find(">point_b (" + cond_unit(u32(b, 19)) + ")</text>"),
                      std::string::npos);
            check_plot(svg, b, where);
            continue;
        }
        if (type_of(b) != 1)
            continue;
        ++readings;
        ASSERT_LT(k, rows.size()) << "fewer table rows than readings";
        const table_row &row = rows[k++];
        ASSERT_EQ(row.cells.size(), 17u) << where;
        const uint32_t mode = u32(b, 19);
        // The two empty texts, columns 11 and 13, are placeholders: the loop passes over them, and
        // same_float checks those cells because one float can be written in several ways.
        const std::vector<std::string> want = {std::to_string(rec.entry),
                                               std::to_string(i32(b, 4)),
                                               std::to_string(u8(b, 42)),
                                               std::to_string(i32(b, 8)),
                                               iso_time(b),
                                               "1",
                                               std::to_string(mode >> 8 & 0xFF),
                                               std::to_string(mode >> 16 & 0xFF),
                                               std::to_string(u8(b, 23)),
                                               std::to_string(u8(b, 24)),
                                               std::to_string(u8(b, 25)),
                                               "",
                                               susc_unit(mode),
                                               "",
                                               cond_unit(mode),
                                               std::to_string(i32(b, 87)),
                                               std::to_string(i32(b, 91))};
        for (size_t c = 0; c < want.size(); ++c)
            if (c != 11 && c != 13) {
                EXPECT_EQ(row.cells[c], want[c]) << where << " column " << c;
            }
        const float susc = f32(b, 43), cond = f32(b, 47);
        EXPECT_TRUE(same_float(row.cells[11], susc)) << where << " Susc " << row.cells[11];
        EXPECT_TRUE(same_float(row.cells[13], cond)) << where << " Cond " << row.cells[13];
        // An error byte or one value that isn't finite makes the whole row odd, while the bad
        // marks name just the cells at fault.
        const bool odd = u8(b, 24) != 0 || !std::isfinite(susc) || !std::isfinite(cond);
        EXPECT_EQ(row.odd, odd) << where;
        EXPECT_EQ(row.bad[9], u8(b, 24) != 0) << where;
        EXPECT_EQ(row.bad[11], !std::isfinite(susc)) << where;
        EXPECT_EQ(row.bad[13], !std::isfinite(cond)) << where;
        saw_error_row |= u8(b, 24) != 0;
        saw_nonfinite_row |= !std::isfinite(susc);
        for (auto [name, v] : {std::pair{"Susc " + susc_unit(mode), susc},
                               std::pair{"Cond " + cond_unit(mode), cond}}) {
            stats &s = units[name];
            ++s.n;
            // The reading has been counted by now but stays out of the minimum, maximum and mean,
            // which a NaN or an infinity would spoil.
            if (!std::isfinite(v))
                continue;
            ++s.finite;
            s.min = std::min(s.min, double(v));
            s.max = std::max(s.max, double(v));
            s.sum += v;
        }
    }
    EXPECT_EQ(k, rows.size()) << "more table rows than readings";
    EXPECT_TRUE(saw_error_row && saw_nonfinite_row) << "the log should hold odd readings";
    // The default log's series: 0, 1, 5, 6, 7 and 480 points at least.
    for (int n : {0, 1, 5, 6, 7, 480})
        EXPECT_TRUE(series_sizes.count(n)) << n << " points";
    EXPECT_EQ(count_of(html, "<figure class=series"), series);
    EXPECT_EQ(count_of(html, "<svg class=\"plot\""), with_points);
    EXPECT_EQ(between(html, "<td id=reading-count>", "\n"), std::to_string(readings));

    std::string summary = between(html, "<table id=summary>", "</table>");
    // One row for each pair of quantity and unit that occurs, so readings of different units are
    // never averaged together.
    EXPECT_EQ(count_of(summary, "<tr><td>"), units.size());
    for (const auto &[name, s] : units) {
        // Both names have four letters, so "Cond Ohm.m" splits into "Cond" and "Ohm.m". The
        // summary keeps the name Cond for every unit, unlike the plots.
        size_t at = summary.find("<tr><td>" + name.substr(0, 4) + "<td>" + name.substr(5) + "<td>");
        ASSERT_NE(at, std::string::npos) << "summary has no row for " << name;
        std::string line = summary.substr(at, summary.find('\n', at) - at);
        std::vector<std::string> cells;
        // A cell ends where the next one begins. For the last cell find gives npos, and substr
        // cuts the huge length down to the end of the line.
        for (size_t c = line.find("<td>"); c != std::string::npos; c = line.find("<td>", c + 4))
            cells.push_back(line.substr(c + 4, line.find("<td>", c + 4) - c - 4));
        ASSERT_EQ(cells.size(), 7u) << line;
        EXPECT_EQ(cells[2], std::to_string(s.n)) << name;
        EXPECT_EQ(cells[3], std::to_string(s.n - s.finite)) << name;
        if (s.finite == 0)
            continue;
        EXPECT_TRUE(same_float(cells[4], float(s.min))) << name << " min " << cells[4];
        EXPECT_TRUE(same_float(cells[5], float(s.max))) << name << " max " << cells[5];
        double mean = s.sum / double(s.finite);
        // The mean may differ slightly by the order of adding and by rounding: by a millionth of
        // its size when that is above 1, such as 0.0005 for a mean of 500, and by 0.000001 below
        // that.
        EXPECT_NEAR(std::strtod(cells[6].c_str(), nullptr), mean,
                    1e-6 * std::max(1.0, std::fabs(mean)))
            << name;
    }
}

// Rows stay in download order (the entry value, the instrument's own order), not in the order of
// the readings' times, which come from a clock that can be wrong or reset: readings.csv and the
// report's table agree on it, and the fixture's times are out of that order.
TEST(VexmoReport, RowsKeepTheDownloadOrderNotTheTimes) {
    ASSERT_TRUE(the);
    std::vector<std::string> entries, times;
    for (const auto &rec : folder_records(the->dl))
        if (type_of(rec.bytes) == 1) {
            entries.push_back(std::to_string(rec.entry));
            times.push_back(iso_time(rec.bytes));
        }
    // If the fixture's times happened to rise, a page sorted by time would pass as well, so the
    // test refuses to run on such a log.
    ASSERT_FALSE(std::is_sorted(times.begin(), times.end())) << "times in order show nothing";
    std::vector<std::string> csv_entries;
    std::ifstream csv(the->dl / "readings.csv");
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line))
        csv_entries.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(csv_entries, entries) << "readings.csv";
    const fs::path page = the->root / "order.html";
    ASSERT_EQ(report(the->dl, page.string()).exit_code, 0);
    std::vector<std::string> table_entries;
    for (const auto &row : readings_rows(e2e::read_file(page.string())))
        table_entries.push_back(row.cells.at(0));
    EXPECT_EQ(table_entries, entries) << "the report's table";
}

// Builds the name that the page's figures carry in data-quantity. Susc keeps its name in each
// unit, while the second value is called Res when its unit is "Ohm.m".
std::string quantity_of(bool cond, uint32_t mode) {
    if (!cond)
        return "Susc (" + susc_unit(mode) + ")";
    std::string unit = cond_unit(mode);
    return (unit == "Ohm.m" ? "Res (" : "Cond (") + unit + ")";
}

// Each quantity's histogram and time-of-day plot against the readings of its unit in the record
// files: every drawn value in the bar whose edges hold it, every dot at its time and value.
TEST(VexmoReport, EachQuantityPlotsEveryFiniteReadingOfItsUnit) {
    ASSERT_TRUE(the);
    ASSERT_EQ(report(the->dl).exit_code, 0);
    const std::string html = e2e::read_file((the->dl / "report.html").string());
    struct reading {
        float v;
        int seconds;
    };
    std::map<std::string, std::vector<reading>> want;
    for (const auto &rec : folder_records(the->dl)) {
        const std::string &b = rec.bytes;
        if (type_of(b) != 1)
            continue;
        // The date is dropped and the time becomes seconds since midnight: 13:05:09 is 47109.
        int seconds = u8(b, 16) * 3600 + u8(b, 17) * 60 + u8(b, 18);
        // Values that aren't finite go in too, since the caption counts all readings before it
        // names the number drawn.
        want[quantity_of(false, u32(b, 19))].push_back({f32(b, 43), seconds});
        want[quantity_of(true, u32(b, 19))].push_back({f32(b, 47), seconds});
    }
    ASSERT_GE(want.size(), 4u) << "the log should hold several units";
    const std::string order[] = {"Susc (SI)",  "Susc (CGS)",  "Susc (%)",
                                 "Cond (S/m)", "Res (Ohm.m)", "Cond (%)"};
    size_t last_at = 0;
    for (const auto &name : order) {
        SCOPED_TRACE(name);
        size_t at = html.find("<figure class=quantity data-quantity=\"" + name + "\">");
        // A figure must be there exactly when its unit has readings; an empty one would fail as
        // much as a missing one. The lookup in want below therefore finds an existing key.
        ASSERT_EQ(at != std::string::npos, want.count(name) > 0);
        if (at == std::string::npos)
            continue;
        EXPECT_GT(at, last_at) << "in the fixed order";
        last_at = at;
        const std::string fig = html.substr(at, html.find("</figure>", at) - at);
        const auto &rs = want[name];
        const std::string hist = between(fig, "<svg class=\"hist\"", "</svg>");
        // The page decides whether an axis is logarithmic and the test follows it. On such an axis
        // a value of 0 or less can't be placed, so it must not be among those drawn.
        const bool log = attr(hist, "data-log") == "1";
        std::vector<double> lo, hi;
        std::vector<size_t> got;
        for (size_t b = hist.find("<rect class=\"bar\""); b != std::string::npos;
             b = hist.find("<rect class=\"bar\"", b + 1)) {
            std::string tag = hist.substr(b, hist.find('>', b) - b);
            lo.push_back(std::stod(attr(tag, "data-lo")));
            hi.push_back(std::stod(attr(tag, "data-hi")));
            got.push_back(std::stoul(attr(tag, "data-count")));
        }
        ASSERT_FALSE(got.empty());
        std::vector<size_t> counts(got.size(), 0);
        size_t drawn = 0;
        for (const auto &r : rs) {
            if (!std::isfinite(r.v) || (log && r.v <= 0))
                continue;
            ++drawn;
            size_t i = 0;
            // A bar holds its lower edge but not its upper one, except the last, which holds both.
            // With edges 0, 1 and 2, the value 1 belongs to the second bar, and so does 2.
            while (i < lo.size() &&
                   !(r.v >= lo[i] && (r.v < hi[i] || (i + 1 == lo.size() && r.v == hi[i]))))
                ++i;
            ASSERT_LT(i, lo.size()) << r.v << " is in no bar";
            ++counts[i];
        }
        EXPECT_EQ(got, counts);
        EXPECT_NE(fig.find(std::to_string(rs.size()) +
                           (rs.size() == 1 ? " reading, " : " readings, ") + std::to_string(drawn) +
                           " drawn"),
                  std::string::npos);

        const std::string tod = between(fig, "<svg class=\"tod\"", "</svg>");
        // The check below needs one path command for each reading, which is what this mode gives.
        ASSERT_EQ(attr(tod, "data-mode"), "dots");
        EXPECT_EQ(attr(tod, "data-drawn"), std::to_string(drawn));
        // The two mappings are laid out differently: xmap holds two pixel positions and then the
        // seconds they stand for, ymap two values and then their pixel positions, top before
        // bottom.
        std::vector<double> xmap = numbers(attr(tod, "data-xmap")),
                            ymap = numbers(attr(tod, "data-ymap"));
        ASSERT_EQ(xmap.size(), 4u);
        ASSERT_EQ(ymap.size(), 4u);
        const std::string d = between(tod, "<path class=\"dots\" d=\"", "\"");
        // Each dot starts with an M, and the dots come in download order, so the walk over the
        // readings moves m along by one for each value drawn.
        size_t k = 0, m = d.find('M');
        for (const auto &r : rs) {
            if (!std::isfinite(r.v) || (log && r.v <= 0))
                continue;
            ASSERT_NE(m, std::string::npos) << "fewer dots than readings";
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(d.c_str() + m, "M%lf %lf", &x, &y), 2);
            // On a logarithmic axis ymap holds exponents: with a range from 1 to 3, the value 100
            // gives 2 and lies halfway.
            double t = log ? std::log10(double(r.v)) : double(r.v);
            EXPECT_NEAR(x,
                        xmap[0] + (xmap[1] - xmap[0]) * (r.seconds - xmap[2]) / (xmap[3] - xmap[2]),
                        0.006)
                << k;
            EXPECT_NEAR(y, ymap[3] - (t - ymap[0]) / (ymap[1] - ymap[0]) * (ymap[3] - ymap[2]),
                        0.006)
                << k;
            m = d.find('M', m + 1);
            ++k;
        }
        EXPECT_EQ(m, std::string::npos) << "more dots than readings";
    }
    // Not geotagged yet: the map section says how to place the readings.
    EXPECT_NE(html.find("<p id=not-geotagged>Not geotagged: run <code>vexmo geotag DIR"),
              std::string::npos);
    EXPECT_EQ(html.find("<svg class=\"map\""), std::string::npos);
    // The series sit in one grid.
    const std::string grid = between(html, "<section id=series>", "</section>");
    EXPECT_EQ(count_of(between(grid, "<div class=grid>", "</div>\n"), "<figure class=series"),
              count_of(html, "<figure class=series"));
}

TEST(VexmoReport, DrawsAtMostTheStatedNumberOfSeriesAndListsTheRest) {
    ASSERT_TRUE(the);
    fs::path out = the->root / "large.html";
    auto r = report(the->large, out.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string html = e2e::read_file(out.string());
    std::vector<int32_t> series;
    size_t readings = 0;
    for (const auto &rec : folder_records(the->large)) {
        if (type_of(rec.bytes) == 2)
            series.push_back(rec.entry);
        readings += type_of(rec.bytes) == 1;
    }
    // Without more series than the limit, nothing would be left out and the list of the rest would
    // go untested.
    ASSERT_GT(series.size(), plot_cap) << "the log should hold more series than a page draws";
    EXPECT_EQ(count_of(html, "<figure class=series"), plot_cap);
    EXPECT_EQ(readings_rows(html).size(), readings) << "the table holds every reading";
    const std::string rest = between(html, "<details id=not-drawn", "</details>");
    EXPECT_NE(rest.find("series.csv"), std::string::npos);
    for (size_t i = 0; i < series.size(); ++i) {
        // The bracket after the number keeps entry 12 from matching entry 123, as the closing
        // quote does in data-entry.
        const std::string item = "<li>entry " + std::to_string(series[i]) + " (";
        // Here i is the rank in download order, so the first 200 series must be drawn and the
        // later ones listed, and no series may be in both places or in neither.
        EXPECT_EQ(html.find("data-entry=\"" + std::to_string(series[i]) + "\"") !=
                      std::string::npos,
                  i < plot_cap)
            << "series " << i << ", entry " << series[i];
        EXPECT_EQ(rest.find(item) != std::string::npos, i >= plot_cap) << "entry " << series[i];
    }
}

// --- damaged and foreign folders ---

struct damage_case {
    // Also names the copied folder, so it must differ from case to case.
    const char *name;
    std::function<void(const fs::path &)> damage;
    // In these cases 6 goes with a page that reports problems and 1 with a folder that has no
    // records to show; a page is expected either way.
    int exit_code;
    std::vector<std::string> says; // escaped text the page must hold
    bool all_readings;             // every reading of the intact folder still in the table
};

// The path is relative to the folder and copies keep their file names, so a path found in one
// folder also fits its copy.
std::string first_file_of_type(const fs::path &dir, int type) {
    for (const auto &rec : folder_records(dir))
        if (type_of(rec.bytes) == type)
            return rec.file;
    return "";
}

TEST(VexmoReport, DamagedAndForeignFoldersGetANoteAndTheRightExit) {
    ASSERT_TRUE(the);
    const std::string reading = first_file_of_type(the->dl, 1);
    size_t all = 0;
    for (const auto &rec : folder_records(the->dl))
        all += type_of(rec.bytes) == 1;
    const damage_case cases[] = {
        {"short_record",
         [&](const fs::path &d) { fs::resize_file(d / reading, 100); },
         6,
         {reading + ": 100 bytes where a record has 4063"},
         false},
        {"altered_record",
         [&](const fs::path &d) {
             std::string b = e2e::read_file((d / reading).string());
             // Flips the lowest bit of the Susc value's first byte. Length and layout stay valid,
             // so the record is still shown and just the hash can tell that it changed.
             b[43] ^= 1;
             e2e::write_file(d / reading, b);
         },
         6,
         {reading + ": damaged: its SHA-256 differs"},
         true},
        {"missing_record_the_download_reported",
         [&](const fs::path &d) {
             fs::remove(d / reading);
             std::string log = e2e::read_file((d / "log.json").string());
             size_t at = log.find("\"missing\": []");
             // An ASSERT inside a lambda leaves the lambda only; the case then goes on and fails
             // on its missing text too.
             ASSERT_NE(at, std::string::npos);
             // The text replaced is 13 characters long. The new list names the removed file, so
             // the page can give the reason the download recorded.
             log.replace(at, 13,
                         "\"missing\": [{\"entry\": 1, \"file\": \"" + reading +
                             "\", \"problem\": \"read failed: time-out\"}]");
             e2e::write_file(d / "log.json", log);
         },
         6,
         {reading + ": missing (the download reported: read failed: time-out)"},
         false},
        {"garbage_entries_csv",
         [](const fs::path &d) {
             e2e::write_file(d / "entries.csv", "\x01\x02<b>not a table\n1,2\n");
         },
         6,
         {"entries.csv: line 1: expected the header", "records listed in log.json are shown"},
         true},
        {"garbage_entries_csv_and_no_log_json",
         [](const fs::path &d) {
             // The header is valid this time but no line below it parses, and with log.json gone
             // as well the record files themselves are the last source left.
             e2e::write_file(d / "entries.csv", "index,value,flags,note\nx,y,z,w\n");
             fs::remove(d / "log.json");
         },
         6,
         {"record files found under meas/ are shown", "log.json is missing"},
         true},
        {"no_log_json",
         [](const fs::path &d) { fs::remove(d / "log.json"); },
         6,
         {"log.json is missing", "<td id=serial>not recorded"},
         true},
        {"log_json_not_json",
         [](const fs::path &d) { e2e::write_file(d / "log.json", "{\"instrument\": <html>"); },
         6,
         {"log.json is not a JSON object"},
         true},
        {"log_json_of_other_types",
         [](const fs::path &d) {
             e2e::write_file(d / "log.json",
                             "{\"instrument\": [1], \"records\": 7, \"missing\": {}}");
         },
         6,
         {"log.json holds no description of the instrument", "<td id=serial>not recorded"},
         true},
        {"no_records_at_all",
         [](const fs::path &d) { fs::remove_all(d / "meas"); },
         1,
         {": missing"},
         false},
        {"foreign_folder",
         [](const fs::path &d) {
             for (const auto &e : fs::directory_iterator(d))
                 fs::remove_all(e.path());
             e2e::write_file(d / "notes.txt", "field notes\n");
         },
         1,
         {"no entries.csv in", "no record files found under meas/", "log.json is missing"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an undamaged copy, so damage never adds up.
        fs::path dir = copy_of(the->dl, std::string("damage-") + c.name);
        c.damage(dir);
        auto r = report(dir);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_FALSE(r.timed_out);
        const std::string html = e2e::read_file((dir / "report.html").string());
        ASSERT_FALSE(html.empty()) << "no report written";
        for (const auto &text : c.says)
            EXPECT_NE(html.find(text), std::string::npos) << text;
        if (c.exit_code != 0) {
            EXPECT_NE(html.find("<section id=problems><h2>Problems in this folder</h2>\n<ul"),
                      std::string::npos);
        }
        if (c.all_readings) {
            EXPECT_EQ(readings_rows(html).size(), all);
        }
        // The closing tags come last in the page, so finding them shows that the writing didn't
        // stop halfway.
        EXPECT_NE(html.find("</body></html>"), std::string::npos) << "the page is whole";
    }

    // No folder, or nowhere to write: an error and no page.
    auto r = report(the->root / "no-such-folder");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
    // The folder is good here, but the directory for the page doesn't exist, and the error must
    // name it.
    r = report(the->dl, (the->root / "no-such-folder" / "r.html").string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no-such-folder"), std::string::npos) << r.err;
}

// --- escaping ---

// Text planted in log.json where the instrument's answers go, each trying to run script.
const std::map<std::string, std::string> hostile = {
    {"serial", "<script>document.body.setAttribute('data-pwned','serial')</script>"},
    {"link", "\"><img src=x onerror=\"document.body.setAttribute('data-pwned','link')\">"},
    {"clock",
     "</td></tr></table><script>document.body.setAttribute('data-pwned','clock')</script>"},
};

// Plants the texts by editing log.json as text. The record files stay as they were, so the report
// is still expected to exit with 0.
fs::path hostile_folder() {
    fs::path dir = copy_of(the->dl, "hostile");
    std::string log = e2e::read_file((dir / "log.json").string());
    for (const auto &[key, text] : hostile) {
        size_t at = log.find("\"" + key + "\": \"");
        EXPECT_NE(at, std::string::npos) << key;
        // Past the opening quote, the key and the four characters between key and value: for
        // "link" that is 4 + 5 = 9 characters. The old value ends at the next quote, so it must
        // not hold an escaped one.
        size_t start = at + key.size() + 5, end = log.find('"', start);
        std::string quoted;
        for (char c : text)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        log.replace(start, end - start, quoted);
    }
    e2e::write_file(dir / "log.json", log);
    return dir;
}

// The form a text from the folder must have in the page. Going through it character by character
// keeps the & of a replacement from being escaped again.
std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

TEST(VexmoReport, TextFromTheFolderIsEscaped) {
    ASSERT_TRUE(the);
    fs::path dir = hostile_folder();
    auto r = report(dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string html = e2e::read_file((dir / "report.html").string());
    // A planted script that got through would make a third.
    EXPECT_EQ(count_of(html, "<script"), 2u) << "only the page's own data and script";
    EXPECT_EQ(count_of(html, "<img"), 0u);
    EXPECT_EQ(between(html, "<td id=serial>", "\n"), escaped(hostile.at("serial")));
    EXPECT_EQ(between(html, "<td id=link>", "\n"), escaped(hostile.at("link")));
    EXPECT_EQ(between(html, "<td id=clock>", "\n"), escaped(hostile.at("clock")));
}

// --- in a real browser ---

using e2e::browser_run;
using e2e::chromium_path;
using e2e::dom_body_tag;
using e2e::page_errors;

// The runs share one profile folder under the fixture's root, so the teardown removes it with the
// rest.
browser_run chromium(const std::string &url, const std::vector<std::string> &extra = {}) {
    return e2e::chromium(the->root / "chromium-profile", url, extra, run_limit_ms);
}

TEST(VexmoReportBrowser, ChromiumRendersTheTablePlotsAndScript) {
    ASSERT_TRUE(the);
    if (chromium_path().empty())
        GTEST_SKIP()
            << "chromium is not installed (Debian package chromium; scripts/install-deps.sh)";
    fs::path page = the->dl / "report.html";
    ASSERT_EQ(report(the->dl).exit_code, 0);
    const std::string url = "file://" + page.string();
    browser_run b = chromium(url, {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(page_errors(b.log), "");
    const std::string body = dom_body_tag(b.dom);
    EXPECT_NE(body.find("data-script=\"ok\""), std::string::npos) << body;
    EXPECT_NE(body.find("data-page=\"1\""), std::string::npos) << body;

    size_t readings = 0, series = 0, with_points = 0;
    for (const auto &rec : folder_records(the->dl)) {
        readings += type_of(rec.bytes) == 1;
        series += type_of(rec.bytes) == 2;
        with_points += type_of(rec.bytes) == 2 && points_of(rec.bytes) > 0;
    }
    const std::vector<table_row> data = readings_rows(e2e::read_file(page.string()));
    ASSERT_EQ(data.size(), readings);
    std::vector<table_row> drawn = rendered_rows(b.dom);
    // The page draws 100 rows at a time.
    EXPECT_EQ(drawn.size(), std::min<size_t>(readings, 100));
    expect_same_rows(drawn, data, 0, "page 1");
    // The DOM is serialized with quotes around attribute values, so the text looked for differs
    // from the class=series of the file.
    EXPECT_EQ(count_of(b.dom, "<figure class=\"series\""), series);
    EXPECT_EQ(count_of(b.dom, "<svg class=\"plot\""), with_points);
    EXPECT_GE(count_of(b.dom, "<svg class=\"hist\""), 4u);
    EXPECT_EQ(count_of(b.dom, "<svg class=\"hist\""), count_of(b.dom, "<svg class=\"tod\""));
    // The tag must end right after the class, so a pager that still carried a hidden attribute
    // wouldn't match.
    EXPECT_NE(b.dom.find("id=\"pager\" class=\"pager\">"), std::string::npos)
        << "the script shows the pager";
    // This needs a log whose readings fit on one page; the default one of 40 entries does.
    EXPECT_NE(
        b.dom.find("rows 1 to " + std::to_string(readings) + " of " + std::to_string(readings)),
        std::string::npos);

    // Sorted by Susc (column 11) through the address: ascending, the NaN last.
    b = chromium(url + "#sort=11", {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_NE(dom_body_tag(b.dom).find("data-sorted=\"11 asc\""), std::string::npos);
    drawn = rendered_rows(b.dom);
    // The checks on the order need all readings in the drawn page and not just the first hundred.
    ASSERT_EQ(drawn.size(), readings);
    std::vector<double> susc;
    for (const auto &row : drawn) {
        ASSERT_EQ(row.cells.size(), 17u);
        susc.push_back(row.cells[11] == "nan" ? NAN : std::strtod(row.cells[11].c_str(), nullptr));
    }
    EXPECT_TRUE(std::isnan(susc.back())) << "NaN sorts last";
    // Leaves out the last element, as comparisons with NaN would make the order meaningless. One
    // is enough because the fixture plants a single NaN reading.
    EXPECT_TRUE(std::is_sorted(susc.begin(), susc.end() - 1));

    // A larger log pages: page 3 holds the data's rows 200 to 299.
    fs::path large = the->root / "large-browser.html";
    ASSERT_EQ(report(the->large, large.string()).exit_code, 0);
    b = chromium("file://" + large.string() + "#page=3", {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_NE(dom_body_tag(b.dom).find("data-page=\"3\""), std::string::npos);
    drawn = rendered_rows(b.dom);
    EXPECT_EQ(drawn.size(), 100u);
    expect_same_rows(drawn, readings_rows(e2e::read_file(large.string())), 200, "page 3");

    fs::path shot = fs::path(REPORT_SHOT_DIR) / "vexmo_report_screenshot.png";
    // An old picture is removed first, so the check of the PNG signature can't pass on one left by
    // an earlier run.
    fs::remove(shot);
    b = chromium(url,
                 {"--screenshot=" + shot.string(), "--window-size=1200,5600", "--hide-scrollbars"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::read_file(shot.string()).substr(0, 8), "\x89PNG\r\n\x1a\n") << shot;
}

// Several folders, two of one instrument and one damaged, make one page: its table holds each
// folder's rows as that folder's own page does, in the order given, led by the folder and the
// instrument; each folder's problems are listed under its name and the exit says there were
// some; the page's script draws the rows, the odd cells in the columns they moved to.
TEST(VexmoReportBrowser, SeveralFoldersMakeOnePage) {
    ASSERT_TRUE(the);
    const fs::path broken = copy_of(the->dl, "broken-day");
    const std::string reading = first_file_of_type(broken, 1);
    fs::remove(broken / reading);
    const std::vector<fs::path> dirs = {the->dl, broken, the->large};
    const std::string serials[] = {the->serial, the->serial, "A1234567"};
    std::vector<table_row> want;
    for (size_t i = 0; i < dirs.size(); ++i) {
        const fs::path own = the->root / ("own-" + std::to_string(i) + ".html");
        // The limit lets through 6, the exit code for a page with problems, because the damaged
        // folder's own page is needed as well.
        ASSERT_LE(report(dirs[i], own.string()).exit_code, 6);
        for (auto row : readings_rows(e2e::read_file(own.string()))) {
            row.cells.insert(row.cells.begin(), {dirs[i].string(), serials[i]});
            // Two flags for the two lead cells keep bad in line with the cells; the lead cells
            // themselves are never odd.
            row.bad.insert(row.bad.begin(), 2, false);
            want.push_back(row);
        }
    }
    const fs::path season = the->root / "season.html";
    auto r = run({VEXMO_PATH, "report", dirs[0].string(), dirs[1].string(), dirs[2].string(), "-o",
                  season.string()});
    EXPECT_EQ(r.exit_code, 6) << r.err;
    EXPECT_NE(r.err.find(broken.string() + ": " + reading + ": "), std::string::npos) << r.err;
    const std::string html = e2e::read_file(season.string());
    const std::vector<table_row> got = readings_rows(html, 2);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].cells, want[k].cells) << "row " << k;
        EXPECT_EQ(got[k].bad, want[k].bad) << "row " << k;
    }
    // Two of the three folders share a serial, hence 2 instruments. The serials aren't in folder
    // order: the third folder's comes first.
    EXPECT_NE(html.find("<h1>Measurement logs of 3 folders, 2 instruments A1234567, " +
                        the->serial + "</h1>"),
              std::string::npos);
    // The page numbers folders from 1 and this loop from 0, so i == 1 is the damaged folder, shown
    // as number 2.
    for (size_t i = 0; i < dirs.size(); ++i) {
        const std::string part =
            between(html, "<div class=folder-problems data-folder=" + std::to_string(i + 1) + ">",
                    "</div>");
        EXPECT_NE(part.find("<h3>" + dirs[i].string() + "</h3>"), std::string::npos) << part;
        EXPECT_EQ(part.find(reading + ": ") != std::string::npos, i == 1) << part;
        EXPECT_EQ(part.find("<p class=ok>None") != std::string::npos, i != 1) << part;
    }
    // One set of plots: each quantity's figure counts the readings of every folder.
    std::map<std::string, size_t> per_quantity;
    for (const auto &row : want) {
        // The units are at columns 12 and 14 of a folder's own table, moved on by the two lead
        // cells. The names are built as in quantity_of, but from the cells.
        ++per_quantity["Susc (" + row.cells[2 + 12] + ")"];
        const std::string &cond_unit = row.cells[2 + 14];
        ++per_quantity[(cond_unit == "Ohm.m" ? "Res (" : "Cond (") + cond_unit + ")"];
    }
    for (const auto &[name, n] : per_quantity)
        EXPECT_NE(html.find("<figure class=quantity data-quantity=\"" + name +
                            "\"><figcaption><b>" + name + "</b> · " + std::to_string(n) +
                            (n == 1 ? " reading, " : " readings, ")),
                  std::string::npos)
            << name;
    // Refused, writing nothing: no page named, a folder not there, a folder's own file as the
    // page (of the second folder), a folder given twice with the page inside it is not refused.
    const std::string log_before = e2e::read_file((the->large / "log.json").string());
    const fs::path nowhere = the->root / "nowhere.html";
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char *says;
        // The page to look for afterwards: it must exist unless the exit code is 1. A case that
        // leaves it empty skips that check.
        fs::path written;
    } refusals[] = {
        {{the->dl.string(), the->large.string()}, 1, "needs its file named with -o", {}},
        {{the->dl.string(), (the->root / "absent").string(), "-o", nowhere.string()},
         1,
         "absent: no such folder",
         nowhere},
        {{the->dl.string(), the->large.string(), "-o", (the->large / "log.json").string()},
         1,
         "the folder's own file",
         {}},
        {{broken.string(), broken.string() + "/.", "-o", (broken / "twice.html").string()},
         6,
         "",
         broken / "twice.html"},
    };
    for (const auto &c : refusals) {
        std::vector<std::string> argv = {VEXMO_PATH, "report"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto rr = run(argv);
        EXPECT_EQ(rr.exit_code, c.exit_code) << c.says << ": " << rr.err;
        EXPECT_NE(rr.err.find(c.says), std::string::npos) << rr.err;
        if (!c.written.empty()) {
            EXPECT_EQ(fs::exists(c.written), c.exit_code != 1) << c.written;
        }
    }
    // One refused run named this very file as its page, so its content must be what it was before.
    EXPECT_EQ(e2e::read_file((the->large / "log.json").string()), log_before);

    // Series of the folders apart, even of the same entry.
    EXPECT_EQ(count_of(html, "<figure class=series id=\"f1-entry-"),
              count_of(html, "<figure class=series id=\"f2-entry-"));
    EXPECT_GT(count_of(html, "<figure class=series id=\"f1-entry-"), 0u);

    // The skip stands after the checks that need no browser, so those run on each machine.
    if (chromium_path().empty())
        GTEST_SKIP()
            << "chromium is not installed (Debian package chromium; scripts/install-deps.sh)";
    browser_run b = chromium("file://" + season.string() + "#page=2", {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(page_errors(b.log), "");
    EXPECT_NE(dom_body_tag(b.dom).find("data-script=\"ok\""), std::string::npos);
    const std::vector<table_row> drawn = rendered_rows(b.dom);
    // The second page holds what is left after the first 100 rows, at most 100: 130 rows in all
    // leave 30. There must be more than 100, because the subtraction is unsigned.
    EXPECT_EQ(drawn.size(), std::min<size_t>(100, want.size() - 100));
    expect_same_rows(drawn, got, 100, "page 2");
}

TEST(VexmoReportBrowser, HostileTextStaysTextInTheRenderedPage) {
    ASSERT_TRUE(the);
    if (chromium_path().empty())
        GTEST_SKIP()
            << "chromium is not installed (Debian package chromium; scripts/install-deps.sh)";
    fs::path dir = hostile_folder();
    ASSERT_EQ(report(dir).exit_code, 0);
    browser_run b = chromium("file://" + (dir / "report.html").string(), {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    const std::string body = dom_body_tag(b.dom);
    // Each planted text would set this attribute on the body if its script ran, so the live DOM
    // shows whether any did, whatever the markup looks like.
    EXPECT_EQ(body.find("data-pwned"), std::string::npos) << body;
    EXPECT_NE(body.find("data-script=\"ok\""), std::string::npos) << body;
    EXPECT_EQ(count_of(b.dom, "<script"), 2u) << "only the page's own data and script";
    EXPECT_EQ(count_of(b.dom, "<img"), 0u);
    // The DOM holds the text itself: Chromium serializes it escaped again, quotes as they are.
    for (const char *key : {"serial", "link", "clock"}) {
        std::string text = escaped(hostile.at(key));
        // In text, the serializer escapes <, > and & but writes quotes plainly, so just the two
        // quote entities are turned back. Searching on from the same position ends because the
        // replacement doesn't contain the entity.
        for (auto [from, to] : {std::pair{"&quot;", "\""}, std::pair{"&#39;", "'"}})
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
                text.replace(at, std::strlen(from), to);
        EXPECT_NE(b.dom.find("id=\"" + std::string(key) + "\">" + text + "\n"), std::string::npos)
            << key << ": " << text;
    }
}

} // namespace
