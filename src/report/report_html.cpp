// SPDX-License-Identifier: MIT
// vexmo report: reads a downloaded folder as far as it can and writes one HTML page with no
// external resource. Everything taken from the folder goes through html_escape.
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "decimal.h"
#include "log_json.h"
#include "messages.h"
#include "exit_codes.h"
#include "folder_file.h"
#include "folder_lock.h"
#include "folder_own_files.h"
#include "folder_stream.h"
#include "folder_text.h"
#include "html_escape.h"
#include "meas_record.h"
#include "record_csv.h"
#include "clock_zone.h"
#include "folder_geo.h"
#include "report_log.h"
#include "saved_folder.h"
#include "sha256.h"
#include "svg_map.h"
#include "svg_plot.h"
#include "svg_quantities.h"
#include "utf8_path.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

using json = nlohmann::json;

// Builds the HTML report of one or several downloaded folders. write_report checks the arguments,
// takes the locks and opens the output; build_report then runs read_folder on each folder in turn.
// All folders add to one page_parts (table rows, plots, statistics, map points), while a
// folder_part for each keeps its own facts and problems. The head shows counts and problems, so it
// is composed only after the last folder is read. The sections follow in page order, with the
// table's rows handed to the writer as a piece of their own.
constexpr size_t problems_on_stderr = 20;

// The record lists of log.json an item at a time, keeping of them only what the page uses:
// the records to show when entries.csv cannot say (keep_wanted), the checksums SHA256SUMS
// does not give, every missing one, and what times each record's rows.
class report_lists : public list_sink {
public:
    // sums is held by reference and must outlive this object; read_folder owns the map for the
    // whole parse.
    report_lists(bool keep_wanted, const checksum_map &sums)
        : keep_wanted_(keep_wanted), sums_(sums) {}
    // The damaged list is named among the items in read_log_json as well, but this sink declines
    // it.
    bool wants(std::string_view list) const override {
        return list == log_member::records || list == log_member::missing;
    }
    // Starting a list drops what an earlier one of the same name gave, so that if log.json holds
    // the key twice the two are not mixed. The checksums and runs come from the records list and
    // are cleared with it.
    void begin(std::string_view list) override {
        if (list == log_member::records) {
            records.clear();
            sha256.clear();
            runs.clear();
        } else
            missing.clear();
    }
    // Takes one list item and keeps a few of its fields, so that the items need not be held
    // together. An item that does not read as a missing file or a listed record is skipped without
    // a message.
    void item(std::string_view list, json &&item) override {
        if (list == log_member::missing) {
            if (auto m = missing_of(item))
                missing.push_back(std::move(*m));
            return;
        }
        // The run is taken before the record test below, so an item that fails that test can still
        // help to time rows.
        if (record_run run; record_run_of(item, run))
            runs.push_back(std::move(run));
        auto l = listed_record_of(item);
        if (!l)
            return;
        // read_folder looks in SHA256SUMS first, so a checksum for a file named there would never
        // be used and is not stored.
        if (!l->sha256.empty() && !sums_.count(l->file))
            sha256[l->file] = l->sha256;
        // The file name is moved out here, so this has to stay after the lines above, which use it
        // as a key.
        if (keep_wanted_)
            records.push_back({l->entry, std::move(l->file)});
    }

    std::vector<wanted_record> records;
    std::map<std::string, std::string> sha256;
    std::vector<std::pair<std::string, std::string>> missing;
    std::vector<record_run> runs;

private:
    bool keep_wanted_;
    const checksum_map &sums_;
};

// Each of the three failures (absent, refused, not parsed) returns a log that carries a problem
// text instead of stopping the report. read_folder adds that text to the folder's problems and
// goes on with the other sources.
log_json read_log_json(const fs::path &dir, bool keep_wanted, const checksum_map &sums) {
    std::string text, why;
    switch (read_folder_file(dir / "log.json", log_json_max_bytes, text, why)) {
    case file_read::absent: {
        log_json log;
        log.problem = "log.json is missing: the instrument and the download time are unknown";
        return log;
    }
    case file_read::refused: {
        log_json log;
        log.problem = "log.json: " + why + ": the instrument and the download time are unknown";
        return log;
    }
    case file_read::ok:
        break;
    }
    // Of each record listed, only what the page and the rows' times take.
    static constexpr std::string_view record_members[] = {log_member::entry, log_member::file,
                                                          log_member::sha256, log_member::download};
    static constexpr std::string_view missing_members[] = {log_member::file, log_member::problem};
    static constexpr item_members items[] = {{log_member::records, record_members},
                                             {log_member::missing, missing_members},
                                             {log_member::damaged, {}}};
    // The sink receives the long record lists while the text is parsed; doc is for the remaining
    // members, which log_json_from reads below.
    report_lists lists(keep_wanted, sums);
    json doc;
    const bool parsed = parse_folder_json(text, doc, why, {}, items, &lists);
    text = {};
    if (!parsed) {
        log_json log;
        log.problem = "log.json is not a JSON object as vexmo download writes it (" + why +
                      "): the instrument and the download time are unknown";
        return log;
    }
    log_json log = log_json_from(doc);
    // Without log.parsed the lists are dropped. read_folder then has no records from log.json and,
    // if entries.csv failed too, goes by the file names under meas/.
    if (log.parsed) {
        log.records = std::move(lists.records);
        log.sha256 = std::move(lists.sha256);
        log.missing = std::move(lists.missing);
        log.runs = std::move(lists.runs);
    }
    // doc is moved last, after log_json_from has read it. read_folder still needs it to load the
    // folder's positions.
    log.doc = std::move(doc);
    return log;
}

// Record files under meas/ by their names alone, in index order, last.dat last.
std::vector<wanted_record> scan_meas(const fs::path &dir) {
    std::vector<wanted_record> found;
    std::error_code ec;
    // The error_code form does not throw for a missing or unreadable meas/: the loop ends, and the
    // names found so far are returned.
    for (fs::directory_iterator it(dir / "meas", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = path_utf8(it->path().filename());
        if (name == "last.dat") {
            // The index -1 stands for last.dat, which has no number in its name; the sort below
            // relies on this value.
            found.push_back({-1, "meas/last.dat"});
            continue;
        }
        // Nine characters is the shortest name that can match: "meas", one digit and ".dat".
        if (name.size() < 9 || name.compare(0, 4, "meas") != 0 ||
            name.compare(name.size() - 4, 4, ".dat") != 0)
            continue;
        int32_t index = 0;
        // Dropping the four characters at each end leaves the number: "meas12.dat" has 10
        // characters, so two are taken from position 4, giving "12". A name with anything else in
        // between is passed over.
        if (!vexmo_common::parse_decimal(std::string_view(name).substr(4, name.size() - 8),
                                         INT32_MAX, index, 9))
            continue;
        // The name is rebuilt from the index and compared, so a file whose number is spelled in
        // another way, with other padding for example, is not taken for that record and no index
        // is found twice.
        if (vexrec::record_file_name(index) == "meas/" + name)
            found.push_back({index, "meas/" + name});
    }
    // Compared as unsigned, -1 becomes 4294967295 and sorts behind all real indexes, which are at
    // most INT32_MAX.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return uint32_t(a.entry) < uint32_t(b.entry); });
    return found;
}

// Running statistics of the values in one unit. count takes each value and the other members only
// finite ones, so 2, nan and 4 give count 3, finite 2, sum 6 and a mean of 3. min and max start at
// the opposite infinities, so that the first finite value replaces both; while finite is 0 they
// mean nothing, and summary_table prints a dash.
struct unit_stats {
    size_t count = 0, finite = 0;
    double min = INFINITY, max = -INFINITY, sum = 0;
    void add(float v) {
        ++count;
        if (!std::isfinite(v))
            return;
        ++finite;
        min = std::min(min, double(v));
        max = std::max(max, double(v));
        sum += v;
    }
};

// A reading with a position, for the map: its values and their quantities' slots.
struct placed_reading {
    double lat, lon;
    std::pair<size_t, size_t> slots; // quantity_table::add's
    float susc, cond;
    std::string info; // what a click on its point shows
};

// What the folders add to one after the other. The counters run on from folder to folder, so
// read_folder works out a folder's own numbers as differences. series counts those left out too:
// series minus drawn is the number of entries in left_out.
struct page_parts {
    std::string rows;     // the readings table's rows as JSON arrays
    std::string plots;    // figures of the drawn series
    std::string left_out; // list of series not drawn
    size_t readings = 0, series = 0, drawn = 0, left_out_points = 0, other_types = 0;
    // The key sorts by its number first, so in the summary the Susc rows come before the Cond
    // rows, each group in the order of its unit's text.
    std::map<std::pair<int, std::string>, unit_stats> units; // (0 susc / 1 cond, unit)
    quantity_table quantities;
    // Readings with a position, each with the slots quantity_table::add gave its values; none
    // until folders keep positions.
    std::vector<placed_reading> placed;
};

// The map's layers are the quantities that have readings, in their order.
void map_inputs(const page_parts &p, std::vector<map_point> &points,
                std::vector<map_layer> &layers) {
    const auto &all = p.quantities.all();
    // Translates a quantity's slot into its layer. With 3, 0 and 5 readings in three quantities,
    // layer_of becomes 0, SIZE_MAX, 1 and there are two layers.
    std::vector<size_t> layer_of(all.size(), SIZE_MAX);
    for (size_t i = 0; i < all.size(); ++i)
        if (!all[i].readings.values.empty()) {
            layer_of[i] = layers.size();
            layers.push_back({all[i].name});
        }
    for (const auto &r : p.placed) {
        // A point needs a value for each layer, so all start as NAN and only the two that this
        // reading measured are filled in below.
        map_point m{r.lat, r.lon, std::vector<double>(layers.size(), NAN), r.info};
        // Both slots must belong to quantities that hold readings. For an empty one layer_of is
        // SIZE_MAX, which is no index into values.
        m.values[layer_of[r.slots.first]] = r.susc;
        m.values[layer_of[r.slots.second]] = r.cond;
        points.push_back(std::move(m));
    }
}

// How a reading or a series names its folder on a page of several: the table row's leading
// cells (JSON), the map point's info, the figure id's and the caption's start. All empty for
// the page of one folder.
struct reading_label {
    // The four differ in form and cannot be swapped: row is JSON text with its trailing comma,
    // info is plain text, id is the start of an HTML id, and caption is HTML that is already
    // escaped.
    std::string row, info, id, caption;
};

// Adds one type-1 record to the table's rows, the statistics of its two units and the quantities.
// It joins the map's points only if geo gives it a position, so a folder without positions still
// fills the rest.
void add_reading(page_parts &p, int32_t entry, const std::string &file,
                 const vexrec::meas_fields &f, const folder_geo &geo, const reading_label &label) {
    bool error = f.error != 0, susc_bad = !std::isfinite(f.susc), cond_bad = !std::isfinite(f.cond);
    // One row of the table's data: the columns in order, then the odd cells (1 Error, 2 Susc,
    // 4 Cond). Floats as text: JSON has no NaN or infinity.
    std::string &r = p.rows;
    // The order of the cells must match reading_columns, and the page's script relies on it as
    // well: it marks Error, Susc and Cond by position (9, 11 and 13 without leading cells) and
    // reads the flags from the cell after the last column. An Error of 3 with a Cond of nan gives
    // 1 | 4 = 5. p.readings still counts the rows before this one, so only the first row of the
    // page goes without a comma, whichever folder it comes from.
    r += (p.readings ? ",\n[" : "[") + label.row + std::to_string(entry) + ',' +
         std::to_string(f.lead_value) + ',' + std::to_string(f.lead_byte) + ',' +
         std::to_string(f.extra_value) + ',' + json_string(vexrec::iso_time(f)) + ',' +
         std::to_string(f.type) + ',' + std::to_string(f.curve_s) + ',' +
         std::to_string(f.curve_c) + ',' + std::to_string(f.pin) + ',' + std::to_string(f.error) +
         ',' + std::to_string(f.dia) + ',' + json_string(vexrec::format_float(f.susc)) + ',' +
         json_string(f.susc_unit) + ',' + json_string(vexrec::format_float(f.cond)) + ',' +
         json_string(f.cond_unit) + ',' + std::to_string(f.bracket_value) + ',' +
         std::to_string(f.point_count) + ',' +
         std::to_string((error ? 1 : 0) | (susc_bad ? 2 : 0) | (cond_bad ? 4 : 0)) + ']';
    ++p.readings;
    p.units[{0, f.susc_unit}].add(f.susc);
    p.units[{1, f.cond_unit}].add(f.cond);
    // The slots are kept with the placed reading, so that map_inputs can later find the layers its
    // two values belong to.
    auto slots = p.quantities.add(f);
    auto where = geo.position_of(geo.run_of(file), f);
    if (where && vexgeo::has_place(*where)) {
        char place[64];
        // Six decimals of a degree are about 0.1 m of latitude.
        std::snprintf(place, sizeof place, " · %.6f, %.6f", where->lat, where->lon);
        p.placed.push_back({where->lat, where->lon, slots, f.susc, f.cond,
                            label.info + "Entry " + std::to_string(entry) + " · " +
                                vexrec::iso_time(f) + " · Susc " + vexrec::format_float(f.susc) +
                                " " + f.susc_unit + " · Cond " + vexrec::format_float(f.cond) +
                                " " + f.cond_unit + " · Error " + std::to_string(f.error) + place});
    }
}

// The track as lines broken where its points are further apart in time than positions are
// taken across.
map_track track_lines(const folder_geo &geo) {
    map_track lines;
    const vexgeo::track *t = geo.track();
    if (!t)
        return lines;
    double last_t = NAN;
    for (const vexgeo::held_point &p : t->points()) {
        // Written as a negated <= so that a gap which is NaN also starts a new line. With
        // max_gap_s at 60, points at 0, 30, 90 and 151 s have gaps of 30, 60 and 61: the first
        // three share a line and the last begins another.
        if (lines.empty() || !(p.t - last_t <= geo.setting().max_gap_s))
            lines.emplace_back();
        lines.back().push_back({p.lat, p.lon});
        last_t = p.t;
    }
    return lines;
}

// Only exactly 1 takes the singular, so zero reads as "0 points".
std::string count_text(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Adds one type-2 record as a figure or, once the page has its fill of plots, as a line in the
// list of series not drawn. bytes must be the record that f was decoded from, as the points are
// read from it here.
void add_series(page_parts &p, int32_t entry, const std::string &file, const uint8_t *bytes,
                const vexrec::meas_fields &f, const reading_label &label) {
    ++p.series;
    // The limit holds for the page and not for each folder, so the first folders can use it up. A
    // series past it costs one list line and its point count; its points are not read.
    if (p.drawn >= max_plotted_series) {
        p.left_out += "<li>" + label.caption + "entry " + std::to_string(entry) + " (" +
                      html_escape(file) + ", " + count_text(size_t(f.points), "point", "points") +
                      ")</li>";
        p.left_out_points += size_t(f.points);
        return;
    }
    ++p.drawn;
    series_plot plot;
    size_t marked = 0, not_finite = 0;
    // f.points is the bounded count, unlike f.point_count, the number as stored, which can be
    // negative or above 480 and is only reported below.
    for (int i = 0; i < f.points; ++i) {
        plot.a.push_back(vexrec::point_a(bytes, i));
        plot.b.push_back(vexrec::point_b(bytes, i));
        plot.marked.push_back(vexrec::point_marked(bytes, i));
        marked += plot.marked.back();
        // Counts values and not points: a point with both values not finite adds 2, and one with a
        // single such value adds 1.
        not_finite += !std::isfinite(plot.a.back()) + !std::isfinite(plot.b.back());
    }
    plot.a_title = std::string("point_a (") + f.susc_unit + ")";
    plot.b_title = std::string("point_b (") + f.cond_unit + ")";
    plot.label = "Series of entry " + std::to_string(entry) + ": point_a in " + f.susc_unit +
                 " and point_b in " + f.cond_unit + " against the point index";
    std::string &out = p.plots;
    // The id starts with label.id because entry numbers repeat between folders: entry 12 of the
    // first two folders becomes f1-entry-12 and f2-entry-12. label.caption goes in as it is, being
    // escaped already, while the file name is escaped here.
    out += "<figure class=series id=\"" + label.id + "entry-" + std::to_string(entry) +
           "\" data-entry=\"" + std::to_string(entry) + "\"><figcaption>" + label.caption +
           "<b>Entry " + std::to_string(entry) + "</b> · " + html_escape(file) + " · " +
           vexrec::iso_time(f) + " · " + std::to_string(f.lead_value) + ": " +
           std::to_string(f.lead_byte) + " · Type=" + std::to_string(f.type) +
           ", CurveS=" + std::to_string(f.curve_s) + ", CurveC=" + std::to_string(f.curve_c) +
           " · " + count_text(size_t(f.points), "point", "points") + ", " + std::to_string(marked) +
           " marked";
    if (f.point_count > vexrec::max_points)
        out += " · <span class=warn>point count " + std::to_string(f.point_count) +
               " is more than the 480 points a record holds; all 480 are drawn</span>";
    if (f.point_count < 0)
        out += " · <span class=warn>point count " + std::to_string(f.point_count) +
               " is negative: no points</span>";
    if (not_finite)
        out += " · <span class=warn>" + count_text(not_finite, "value is", "values are") +
               " not finite and not drawn</span>";
    out += "</figcaption>";
    // An empty series keeps its figure and caption, so it still appears on the page, but
    // svg_series_plot is not called without points.
    if (f.points == 0)
        out += "<p class=empty>This series has no points: there is nothing to plot.</p>";
    else
        out += svg_series_plot(plot) + "<p class=legend><span class=ka>●</span> point_a (" +
               html_escape(f.susc_unit) + ", left axis) <span class=kb>◆</span> point_b (" +
               html_escape(f.cond_unit) +
               ", right axis) <span class=km>□</span> marked point (mask bit set)</p>";
    out += "</figure>\n";
}

// Used for the mean, which is computed as a double and is not one of the stored floats; nine
// significant digits are enough to tell any two floats apart.
std::string stat_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string summary_table(const page_parts &p) {
    if (p.units.empty())
        return "";
    std::string out = "<table id=summary><caption>Summary per unit (finite values)</caption>"
                      "<thead><tr><th>Value<th>Unit<th>Readings<th>Not finite<th>Minimum"
                      "<th>Maximum<th>Mean</thead><tbody>\n";
    for (const auto &[key, s] : p.units) {
        // Without a finite value the minimum and maximum would still be infinities and the mean 0
        // / 0, so dashes are shown. Otherwise both extremes were widened from floats, and turning
        // them back with float() loses nothing.
        bool any = s.finite > 0;
        out += std::string("<tr><td>") + (key.first == 0 ? "Susc" : "Cond") + "<td>" +
               html_escape(key.second) + "<td>" + std::to_string(s.count) + "<td>" +
               std::to_string(s.count - s.finite) + "<td>" +
               (any ? vexrec::format_float(float(s.min)) : "–") + "<td>" +
               (any ? vexrec::format_float(float(s.max)) : "–") + "<td>" +
               (any ? stat_number(s.sum / double(s.finite)) : "–") + "\n";
    }
    return out + "</tbody></table>\n";
}

// The selectors are tied to the class names and ids that the functions below write, so the two
// must change together. The lines of a series refer to markers by the ids pa and pb, which have to
// exist in the same page.
const char *page_style = R"(<style>
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.5em 0}td,th{padding:2px 7px;border-bottom:1px solid #e4e4e4;text-align:right;white-space:nowrap}
th{background:#f2f2f2;position:sticky;top:0}table.kv th,table.kv td{text-align:left}
#readings-table th{cursor:pointer;user-select:none}#readings-table th[aria-sort=ascending]::after{content:" ▲"}#readings-table th[aria-sort=descending]::after{content:" ▼"}
tr.odd{background:#fdeaea}td.bad{color:#b00;font-weight:bold}
.problems li{color:#900}.ok{color:#064}.warn{color:#b00}.note{color:#555}
svg.defs{position:absolute}svg.plot{width:100%;max-width:720px;height:auto;display:block}
svg.plot .ax line{stroke:#444}svg.plot text{font-size:11px;fill:#333}svg.plot .a text.title{fill:#1f5fbf}svg.plot .b text.title{fill:#d9730d}svg.plot text.title{font-size:12px}
polyline.a{fill:none;stroke:#1f5fbf;stroke-width:1;marker-start:url(#pa);marker-mid:url(#pa);marker-end:url(#pa)}
polyline.b{fill:none;stroke:#d9730d;stroke-width:1;marker-start:url(#pb);marker-mid:url(#pb);marker-end:url(#pb)}
g.mk rect{fill:none;stroke:#000;stroke-width:1.5}.ka{color:#1f5fbf}.kb{color:#d9730d}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,440px),1fr));gap:12px;margin:1em 0}
figure.series,figure.quantity{margin:0;padding:.5em;border:1px solid #ddd;min-width:0}figure figcaption{margin-bottom:.3em}
svg.hist,svg.tod{width:100%;max-width:560px;height:auto;display:block}svg.hist text,svg.tod text{font-size:11px;fill:#333}svg.hist .ax line,svg.tod .ax line{stroke:#444}
svg.tod .ax line.grid{stroke:#ddd}rect.bar{fill:#1f5fbf;stroke:#fff;stroke-width:.5}rect.bar:hover{fill:#d9730d}
path.dots{fill:none;stroke:#1f5fbf;stroke-width:3;stroke-linecap:round}path.spans{fill:none;stroke:#8fb0e0;stroke-width:1.5;stroke-linecap:square}path.means{fill:none;stroke:#123c7a;stroke-width:1.5}
figure.map{margin:1em 0;max-width:900px}svg.map{width:100%;height:auto;display:block}
.pager button{margin:0 .3em}
</style>)";

// The readings table: rows made from the JSON in #readings-data, one page at a time, so that the
// browser never lays out tens of thousands of rows; sorting works on the data of all pages.
// "#sort=COLUMN&desc&page=N|last" in the address picks them too. data-script on <body> says
// whether it ran through.
const char *page_script = R"(<script>
(function(){var body=document.body;try{
var t=document.getElementById('readings-table'),src=document.getElementById('readings-data');
if(t&&src){var data=JSON.parse(src.textContent),tb=t.tBodies[0],size=+t.getAttribute('data-page-rows'),page=0,col=-1,desc=false;
var order=data.map(function(r,i){return i;}),heads=t.tHead.rows[0].cells,ncol=heads.length,info=document.getElementById('page-info');
var bad={9:1,11:2,13:4};
var show=function(){var pages=Math.max(1,Math.ceil(order.length/size));page=Math.min(Math.max(page,0),pages-1);
var a=page*size,z=Math.min(order.length,a+size),frag=document.createDocumentFragment();
for(var k=a;k<z;k++){var r=data[order[k]],tr=document.createElement('tr');if(r[ncol])tr.className='odd';
for(var c=0;c<ncol;c++){var td=document.createElement('td');td.textContent=r[c];if(r[ncol]&bad[c])td.className='bad';tr.appendChild(td);}
frag.appendChild(tr);}
tb.textContent='';tb.appendChild(frag);
info.textContent=order.length?'rows '+(a+1)+' to '+z+' of '+order.length+', page '+(page+1)+' of '+pages:'no rows';
document.getElementById('prev').disabled=page===0;document.getElementById('next').disabled=page>=pages-1;
body.setAttribute('data-page',page+1);};
var key=function(v){if(typeof v==='number')return v;if(v==='nan')return NaN;if(v==='inf')return Infinity;if(v==='-inf')return -Infinity;return v;};
var sort=function(c,d){var num=heads[c].classList.contains('num');
var keys=data.map(function(r){var k=key(r[c]);return num?+k:String(k);});
order.sort(function(x,y){var p=keys[x],q=keys[y];if(num){var pn=p!==p,qn=q!==q;if(pn||qn)return pn&&qn?x-y:(pn?1:-1);}
if(p<q)return d?1:-1;if(p>q)return d?-1:1;return x-y;});
for(var i=0;i<ncol;i++)heads[i].removeAttribute('aria-sort');heads[c].setAttribute('aria-sort',d?'descending':'ascending');
col=c;desc=d;page=0;body.setAttribute('data-sorted',c+(d?' desc':' asc'));};
Array.prototype.forEach.call(heads,function(h,i){h.title='sort by this column';h.addEventListener('click',function(){sort(i,col===i?!desc:false);show();});});
document.getElementById('prev').addEventListener('click',function(){page--;show();});
document.getElementById('next').addEventListener('click',function(){page++;show();});
document.getElementById('pager').hidden=false;
var h={};location.hash.replace(/^#/,'').split('&').forEach(function(p){var kv=p.split('=');if(kv[0])h[kv[0]]=kv.length>1?kv[1]:'';});
if(h.sort!==undefined&&+h.sort>=0&&+h.sort<ncol)sort(+h.sort,h.desc!==undefined);
if(h.page)page=h.page==='last'?1e9:(+h.page||1)-1;show();}
body.setAttribute('data-script','ok');}catch(e){body.setAttribute('data-script','error: '+e);}})();
</script>)";

// The page script for a table whose reading columns start at column first.
std::string table_script(int first) {
    std::string script = page_script;
    // This must stay the same, character for character, as the line in page_script. If it is not
    // found, find returns npos and replace throws std::out_of_range.
    const std::string bad = "var bad={9:1,11:2,13:4};";
    // With first = 2 the text becomes {11:1,13:2,15:4}: the Folder and Instrument cells in front
    // move Error from 9 to 11, Susc from 11 to 13 and Cond from 13 to 15.
    script.replace(script.find(bad), bad.size(),
                   "var bad={" + std::to_string(9 + first) + ":1," + std::to_string(11 + first) +
                       ":2," + std::to_string(13 + first) + ":4};");
    return script;
}

// The titles stand in the order in which add_reading writes the cells. The second text is the
// header's class: the script sorts a column marked num as numbers and the others as text.
const char *reading_columns[][2] = {
    {"Entry", "num"},      {"lead_value", "num"}, {"lead_byte", "num"}, {"extra_value", "num"},
    {"Time", ""},          {"Type", "num"},       {"CurveS", "num"},    {"CurveC", "num"},
    {"Pin", "num"},        {"Error", "num"},      {"Dia", "num"},       {"Susc", "num"},
    {"Susc unit", ""},     {"Cond", "num"},       {"Cond unit", ""},    {"bracket_value", "num"},
    {"point_count", "num"}};

// Appended to page, which is then written out, and the rows' text after it without a copy.
void add_readings_section(std::string &page, page_parts &p, const page_writer &write,
                          bool several) {
    std::string out = "<section id=readings><h2>Readings (type 1 records)</h2>\n";
    // Nothing is written in this case: the text stays in page, and build_report sends it with the
    // rest at the end.
    if (p.readings == 0) {
        page += out + "<p>No readings in this log.</p></section>\n";
        return;
    }
    out += "<p>" + count_text(p.readings, "reading", "readings") +
           (several ? ", in the order of the folders given, each in download order"
                    : ", in download order") +
           ". Rows with a non-zero Error or a value that is not finite are "
           "marked. Click a column's title to sort by it. The page holds every reading; the "
           "table shows " +
           std::to_string(table_page_rows) +
           " rows a page, so that a log of 65,536 records still opens quickly, and sorting "
           "covers all pages. Values are given exactly (the shortest text that reads "
           "back to the same float); the units only label them.</p>\n";
    out += summary_table(p);
    out += "<p id=pager class=pager hidden><button id=prev type=button>‹ previous</button>"
           "<span id=page-info></span><button id=next type=button>next ›</button></p>\n";
    out += "<table id=readings-table data-page-rows=" + std::to_string(table_page_rows) +
           "><thead><tr>";
    // These two titles match the two cells that reading_label puts at the start of each row;
    // without them the header and the rows would be out of step.
    if (several)
        out += "<th>Folder<th>Instrument";
    for (const auto &c : reading_columns)
        out += std::string("<th") + (*c[1] ? " class=num" : "") + ">" + c[0];
    // The JSON array is opened here, filled by the separate write of p.rows and closed afterwards.
    // The texts in it went through json_string, which escapes <, so a cell cannot end the script
    // element early.
    out += "</thead><tbody></tbody></table>\n<noscript><p class=warn>The table is drawn by the "
           "page's script, which is off: readings.csv in this folder holds every reading."
           "</p></noscript>\n<script type=\"application/json\" id=readings-data>[";
    page += out;
    // All that precedes the rows has to go out before them. Clearing page afterwards keeps
    // build_report's last write from sending it a second time.
    write(page);
    page.clear();
    write(p.rows);
    p.rows = {};
    page += "]</script></section>\n";
}

std::string series_section(const page_parts &p) {
    std::string out = "<section id=series><h2>Point series (type 2 records)</h2>\n";
    if (p.series == 0)
        return out + "<p>No point series in this log.</p></section>\n";
    out += "<p>" + count_text(p.series, "series", "series") +
           ". Each plot shows point_a on the left axis and point_b on the right axis against "
           "the point index; marked points (mask bit set) have an open square. This page draws "
           "at most " +
           std::to_string(max_plotted_series) +
           " series, in download order; series.csv holds the points of every series.</p>\n";
    out += "<div class=grid>" + p.plots + "</div>\n";
    // Appears only when add_series went past its limit. The list items were escaped as they were
    // made, so left_out goes in unchanged.
    if (p.series > p.drawn)
        out += "<details id=not-drawn><summary class=warn>" +
               count_text(p.series - p.drawn, "more series is", "more series are") +
               " not drawn here (" + count_text(p.left_out_points, "point", "points") +
               "): see series.csv</summary><ul>" + p.left_out + "</ul></details>\n";
    return out + "</section>\n";
}

std::string problem_list(const std::vector<std::string> &problems) {
    if (problems.empty())
        return "<p class=ok>None: every record the log lists was read, and every checksum "
               "recorded at download matches.</p>";
    std::string out = "<ul class=problems>";
    // At most max_listed_problems items are written and the remainder is given as a number, which
    // bounds this part of the page for a badly damaged folder.
    for (size_t i = 0; i < problems.size() && i < max_listed_problems; ++i)
        out += "<li>" + html_escape(problems[i]) + "</li>";
    out += "</ul>\n";
    if (problems.size() > max_listed_problems)
        out += "<p class=warn>" + std::to_string(problems.size() - max_listed_problems) +
               " more problems are not listed; vexmo print on the folder names each.</p>\n";
    return out;
}

std::string problems_section(const std::vector<std::string> &problems) {
    return "<section id=problems><h2>Problems in this folder</h2>\n" + problem_list(problems) +
           "</section>\n";
}

} // namespace

namespace {

// What the page shows of one folder besides its rows.
struct folder_part {
    std::string label; // the folder as given
    // downloaded and cleared start as null. For cleared that is what the heads test: null means
    // that no clearing of the log is shown.
    json instrument = json::object(), downloaded, cleared;
    std::string serial, utc_rule, entries_count;
    std::vector<std::string> zone_notes, problems;
    size_t records_read = 0, wanted = 0, readings = 0, series = 0, other_types = 0;
    bool geotagged = false;
};

// Reads what it can of dir into p (the rows of every folder) and its own part; several: the
// page is of several folders, so each row and point names its folder and instrument.
void read_folder(const fs::path &dir, page_parts &p, folder_part &part, map_track &track,
                 bool several, size_t index) {
    auto &problems = part.problems;
    // entries.csv and SHA256SUMS before log.json: what they give, its record lists need not.
    std::vector<vexrec::entry_row> table;
    std::string entries_problem;
    const bool entries_read = read_entries(dir, table, entries_problem);
    checksum_map sums;
    std::string sums_problem;
    const bool sums_read = read_checksums(dir, sums, sums_problem);
    // The record list is kept only if entries.csv could not be read. sums has to be filled by now,
    // as it decides which checksums are taken from log.json.
    log_json log = read_log_json(dir, !entries_read, sums);
    if (!log.problem.empty())
        problems.push_back(log.problem);

    // Which records to read, in the download order.
    std::vector<wanted_record> wanted;
    // The records come from the first source that works: entries.csv, then the list in log.json,
    // then the file names under meas/. The two fallbacks add the reason entries.csv failed to the
    // problems and name the source used instead.
    if (entries_read) {
        for (const auto &e : record_entries(table))
            wanted.push_back({e.index, vexrec::record_file_name(e.index)});
        // This counts all rows of the table, while wanted holds those that record_entries picks,
        // so the two numbers on the page can differ.
        part.entries_count = std::to_string(table.size());
    } else if (log.parsed && !log.records.empty()) {
        wanted = log.records;
        problems.push_back(entries_problem + "; the records listed in log.json are shown");
        part.entries_count = json_text(log.entries) + " (from log.json)";
    } else {
        wanted = scan_meas(dir);
        problems.push_back(entries_problem + "; " +
                           (wanted.empty() ? std::string("no record files found under meas/")
                                           : "the record files found under meas/ are shown"));
        part.entries_count = "unknown";
    }
    part.wanted = wanted.size();

    // Positions only from the tracks the folder keeps intact; what cannot be used is a
    // problem of the folder like any other.
    folder_geo geo;
    // Without a parsed log.json geo stays as constructed, and the calls below work on that.
    if (log.parsed)
        geo = folder_geo::load(dir, log.doc, read_downloads(log.doc, log.runs), nullptr, problems);
    // The document and the runs were needed only to load geo; what follows uses the members
    // already taken out of them.
    log.doc = nullptr;
    log.runs = {};
    part.instrument = log.instrument;
    part.downloaded = log.downloaded;
    part.cleared = log.cleared;
    part.serial = member_text(log.instrument, log_member::serial);
    part.utc_rule = geo.describe_time();
    part.zone_notes = other_zone_notes(geo.downloads(), geo.choice());
    part.geotagged = geo.geotagged();
    // Each folder's lines are appended as lines of their own, so the tracks of two folders are
    // never joined.
    for (auto &line : track_lines(geo))
        track.push_back(std::move(line));

    if (!sums_read)
        problems.push_back(sums_problem + "; the records are checked against log.json alone");
    // Maps a file to the reason the download gave for missing it. If a file is listed twice, the
    // first reason is the one kept here.
    std::map<std::string, std::string> download_said(log.missing.begin(), log.missing.end());
    // The counters already hold the folders read before this one. With 100 readings now and 140 at
    // the end, this folder has 40.
    const size_t readings_before = p.readings, series_before = p.series,
                 other_before = p.other_types;
    // The folder name and serial are prepared once for each place they go: as JSON for the table,
    // plain for the map, escaped for the captions. index counts from 0, so the first folder's ids
    // start with "f1-".
    const reading_label label =
        several ? reading_label{json_string(part.label) + ',' + json_string(part.serial) + ',',
                                part.label + " · instrument " + part.serial + " · ",
                                "f" + std::to_string(index + 1) + "-",
                                "<b>" + html_escape(part.label) + "</b> · "}
                : reading_label{};
    std::vector<uint8_t> bytes;
    // Of the files log.json says are missing, those the records read name.
    std::set<std::string> seen;
    for (const auto &w : wanted) {
        // Noted before the file is tried. A file that log.json calls missing but that can be read
        // now gives no problem, and one that cannot is reported once, here with the download's
        // reason, and not again after the loop.
        if (download_said.count(w.file))
            seen.insert(w.file);
        std::string problem;
        // A record that cannot be loaded becomes a problem and the loop goes on, so one bad file
        // does not cost the others.
        if (!load_record(dir, w.file, bytes, problem)) {
            auto said = download_said.find(w.file);
            problems.push_back(w.file + ": " + problem +
                               (said != download_said.end() && !said->second.empty()
                                    ? " (the download reported: " + said->second + ")"
                                    : ""));
            continue;
        }
        // SHA256SUMS decides, and log.json fills in where it has no checksum for the file. If
        // neither has one, expected stays empty and the record is shown without a check.
        auto expect = sums.find(w.file);
        std::string expected = expect != sums.end() ? expect->second : "";
        if (expected.empty() && log.sha256.count(w.file))
            expected = log.sha256[w.file];
        // A mismatch is only reported: the record is still counted as read, decoded and shown.
        if (!expected.empty() && sha256_hex(bytes.data(), bytes.size()) != expected)
            problems.push_back(w.file + ": damaged: its SHA-256 differs from the one recorded at "
                                        "download; its values are shown as they are now");
        ++part.records_read;
        vexrec::meas_fields f = vexrec::decode_record(bytes.data());
        if (f.type == 1)
            add_reading(p, w.entry, w.file, f, geo, label);
        else if (f.type == 2)
            add_series(p, w.entry, w.file, bytes.data(), f, label);
        else
            ++p.other_types;
    }
    // What remains are files the download missed that were not among the records wanted, so the
    // loop above never came to them.
    for (const auto &[file, why] : log.missing)
        if (!seen.count(file))
            problems.push_back(file + ": not downloaded" + (why.empty() ? "" : ": " + why));
    part.readings = p.readings - readings_before;
    part.series = p.series - series_before;
    part.other_types = p.other_types - other_before;
}

// The title must be escaped by the caller, as it is inserted unchanged. The body is left open:
// build_report closes it after the script.
std::string page_head(const std::string &escaped_title) {
    return "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8>"
           "<meta name=viewport content=\"width=device-width,initial-scale=1\">"
           "<title>" +
           escaped_title + "</title>\n" + page_style + "</head>\n<body>\n" + svg_plot_defs() + "\n";
}

// Returns finished HTML with the values already escaped; callers must not escape it again.
std::string cleared_text(const json &cleared) {
    return "cleared on " + html_escape(member_text(cleared, log_member::time)) + ", " +
           html_escape(member_text(cleared, log_member::records)) + " records";
}

// The page of one folder, as it has always been.
std::string one_folder_head(const folder_part &part, const page_parts &parts) {
    const json &inst = part.instrument;
    std::string h = page_head("Measurement log " + html_escape(part.serial));
    h += "<h1>Measurement log of instrument " + html_escape(part.serial) + "</h1>\n";
    h += "<section id=instrument><table class=kv>\n";
    // The value is inserted as HTML, so each caller escapes its own text. That is what lets the
    // zone notes below be joined with <br>.
    auto row = [&](const std::string &name, const std::string &escaped_value, const char *id) {
        h += std::string("<tr><th>") + name + "<td id=" + id + ">" + escaped_value + "\n";
    };
    row("Serial number", html_escape(part.serial), "serial");
    row("Firmware", html_escape(member_text(inst, log_member::firmware)), "firmware");
    row("Model revision", html_escape(member_text(inst, log_member::model_revision)),
        "model-revision");
    row("Instrument clock at download", html_escape(member_text(inst, log_member::clock)), "clock");
    row("Clock offset from the computer (s)",
        html_escape(member_text(inst, log_member::clock_offset_s)), "clock-offset");
    row("Computer's time zone at download",
        html_escape(member_text(inst, log_member::computer_time_zone)), "computer-zone");
    row("Instrument times to UTC", html_escape(part.utc_rule), "utc-rule");
    if (!part.zone_notes.empty()) {
        std::string lines;
        for (const auto &z : part.zone_notes)
            lines += (lines.empty() ? "" : "<br>") + html_escape(z);
        row("Instrument clock in another time zone?", lines, "clock-zone");
    }
    row("Link", html_escape(member_text(inst, log_member::link)), "link");
    row("Downloaded (UTC)", html_escape(json_text(part.downloaded)), "downloaded");
    if (!part.cleared.is_null())
        row("Instrument's log cleared", cleared_text(part.cleared), "cleared");
    row("Folder", html_escape(part.label), "folder");
    row("Log entries", html_escape(part.entries_count), "entries");
    row("Records read", std::to_string(part.records_read) + " of " + std::to_string(part.wanted),
        "records");
    // The counts of the whole page serve here because it has just one folder.
    row("Readings (type 1)", std::to_string(parts.readings), "reading-count");
    row("Point series (type 2)", std::to_string(parts.series), "series-count");
    row("Records of type 0 or 3 (nothing to show)", std::to_string(parts.other_types),
        "other-count");
    h += "</table></section>\n";
    return h + problems_section(part.problems);
}

// The page of several folders: a row for each, and each one's problems under its name.
std::string several_folders_head(const std::vector<folder_part> &folders, const page_parts &parts) {
    // A set, so that two folders of the same instrument count once and the serials are listed in
    // sorted order.
    std::set<std::string> serials;
    for (const auto &f : folders)
        serials.insert(f.serial);
    std::string instruments;
    for (const auto &s : serials)
        instruments += (instruments.empty() ? "" : ", ") + html_escape(s);
    // The serials were escaped above and the rest is fixed text and numbers, so title goes into
    // both the head and the heading without escaping. The units passed to count_text end in a
    // space to set them off from the list.
    const std::string title =
        "Measurement logs of " + std::to_string(folders.size()) + " folders, " +
        count_text(serials.size(), "instrument ", "instruments ") + instruments;
    std::string h = page_head(title) + "<h1>" + title + "</h1>\n";
    h += "<section id=folders><h2>Folders</h2><p>" +
         count_text(parts.readings, "reading", "readings") + ", " +
         count_text(parts.series, "point series", "point series") + " and " +
         std::to_string(parts.other_types) +
         " records of type 0 or 3 from these folders, in the order given and each folder in "
         "download order. The table, the map and the plots below hold them all; each reading "
         "names its folder and instrument.</p>\n<table id=folder-table><thead><tr><th>Folder"
         "<th>Instrument<th>Firmware<th>Model revision<th>Downloaded (UTC)<th>Instrument times "
         "to UTC<th>Log entries<th>Records read<th>Readings<th>Point series<th>Type 0 or 3"
         "<th>Problems</thead><tbody>\n";
    // Uses each folder's own counts; the totals over all folders are in the paragraph above. Rows
    // are numbered from 1, as folder-1, to agree with the f1- of the figures and with data-folder
    // below.
    for (size_t i = 0; i < folders.size(); ++i) {
        const folder_part &f = folders[i];
        std::string utc = html_escape(f.utc_rule);
        for (const auto &z : f.zone_notes)
            utc += "<br>" + html_escape(z);
        // The table has no column for a cleared log, so the note shares the cell of the time rule,
        // already escaped.
        if (!f.cleared.is_null())
            utc += "<br>log " + cleared_text(f.cleared);
        h += "<tr id=folder-" + std::to_string(i + 1) + "><td>" + html_escape(f.label) + "<td>" +
             html_escape(f.serial) + "<td>" +
             html_escape(member_text(f.instrument, log_member::firmware)) + "<td>" +
             html_escape(member_text(f.instrument, log_member::model_revision)) + "<td>" +
             html_escape(json_text(f.downloaded)) + "<td>" + utc + "<td>" +
             html_escape(f.entries_count) + "<td>" + std::to_string(f.records_read) + " of " +
             std::to_string(f.wanted) + "<td>" + std::to_string(f.readings) + "<td>" +
             std::to_string(f.series) + "<td>" + std::to_string(f.other_types) + "<td>" +
             std::to_string(f.problems.size()) + "\n";
    }
    h += "</tbody></table></section>\n<section id=problems><h2>Problems in these folders</h2>\n";
    // A folder without problems is listed too, with problem_list's line saying there are none.
    for (size_t i = 0; i < folders.size(); ++i)
        h += "<div class=folder-problems data-folder=" + std::to_string(i + 1) + "><h3>" +
             html_escape(folders[i].label) + "</h3>" + problem_list(folders[i].problems) +
             "</div>\n";
    return h + "</section>\n";
}

} // namespace

// dirs must not be empty, as the page for one folder reads folders[0]. write receives the page in
// consecutive pieces that have to be kept in order. Problems found in the folders are returned in
// the result, along with the number of records read.
folder_report build_report(const std::vector<fs::path> &dirs, const page_writer &write) {
    folder_report rep;
    const bool several = dirs.size() > 1;
    std::vector<folder_part> folders(dirs.size());
    page_parts parts;
    map_track track;
    bool geotagged = false;
    // The order of this loop is the order of the rows and plots on the page.
    for (size_t i = 0; i < dirs.size(); ++i) {
        folders[i].label = path_utf8(dirs[i]);
        read_folder(dirs[i], parts, folders[i], track, several, i);
        geotagged |= folders[i].geotagged;
        rep.records_read += folders[i].records_read;
        // On a page of several folders the returned texts carry the folder's name, since they are
        // printed in one list; the page itself groups them under headings and needs no prefix.
        for (const auto &problem : folders[i].problems)
            rep.problems.push_back(several ? folders[i].label + ": " + problem : problem);
    }
    std::string h =
        several ? several_folders_head(folders, parts) : one_folder_head(folders[0], parts);
    std::vector<map_point> points;
    std::vector<map_layer> layers;
    // Has to wait until all folders are read: a later folder can give readings to a quantity that
    // had none, which would shift the layers.
    map_inputs(parts, points, layers);
    h += map_section(points, layers, geotagged, track);
    track = {};
    h += quantities_section(parts.quantities.all());
    // If there are readings, h comes back holding just the end of this section, as what came
    // before has been written. Without readings h is still the whole page so far.
    add_readings_section(h, parts, write, several);
    h += series_section(parts);
    parts.plots = {};
    h += std::string("<footer class=note><p>Made by vexmo ") + html_escape(vexmo_version()) +
         " report from the folder" + (several ? "s'" : "'s") +
         " files alone; nothing on this page loads from elsewhere.</p></footer>\n";
    // The script stands last because it looks up the table and its data by id as soon as it runs.
    // The shift of 2 is for the Folder and Instrument columns.
    h += several ? table_script(2) : std::string(page_script);
    h += "\n</body></html>\n";
    write(h);
    return rep;
}

folder_report build_report(const fs::path &dir, const page_writer &write) {
    return build_report(std::vector<fs::path>{dir}, write);
}

namespace {

// A page written into the folder must wait for a command writing there; one written elsewhere
// need not.
bool writes_into(const fs::path &dir, const fs::path &out) {
    std::error_code ec1, ec2;
    // Both paths are made canonical, so a symbolic link or a ".." in either does not hide that
    // they are the same folder.
    fs::path parent = fs::weakly_canonical(fs::absolute(out).parent_path(), ec1);
    // A path that cannot be resolved counts as writing into the folder, so the doubtful case takes
    // the lock. ec2 is tested after the call that sets it, an order that || guarantees.
    return ec1 || parent == fs::weakly_canonical(dir, ec2) || ec2;
}

} // namespace

// Returns exit_failure for unusable arguments, a lock that cannot be had, an exception, or
// problems with no record read; exit_incomplete if a page was made but problems were found;
// exit_ok otherwise. The arguments and locks are settled before the output is opened.
int write_report(const std::vector<std::string> &dir_texts, const std::string &out_file) {
    if (dir_texts.empty()) {
        error("report needs a folder written by vexmo download");
        return exit_failure;
    }
    std::vector<fs::path> dirs;
    for (const auto &text : dir_texts) {
        std::error_code ec;
        // All folders are checked before any is read, so a mistyped last name ends the command
        // before work is done on the first.
        if (!fs::is_directory(utf8_path(text), ec)) {
            error(text + ": no such folder (report needs a folder written by vexmo download)");
            return exit_failure;
        }
        dirs.push_back(utf8_path(text));
    }
    const bool several = dirs.size() > 1;
    // One folder has a default place for its page, its own report.html; for several there is no
    // such default.
    if (several && out_file.empty()) {
        error("a report of several folders needs its file named with -o; nothing was written");
        return exit_failure;
    }
    // "-": the page onto standard output, which is no file of any folder.
    const bool to_stdout = out_file == "-";
    // With "-" this path goes unused: the loop below does not run, and the page is written to
    // stdout.
    fs::path out = out_file.empty() ? dirs[0] / "report.html" : utf8_path(out_file);
    const std::string out_name = to_stdout ? std::string("the page") : path_utf8(out);
    // Declared outside the loop so that the locks last until the function returns, after the page
    // is committed.
    std::vector<std::unique_ptr<folder_lock>> locks;
    std::set<fs::path> locked; // a folder given twice is locked once
    // The output is compared with each folder given, since a page meant for one could replace a
    // file of another.
    for (size_t i = 0; i < dirs.size() && !to_stdout; ++i) {
        // The page in place of a record, the checksums or the log's account would lose them.
        const std::string own = folder_own_file(dirs[i], out);
        if (!own.empty()) {
            error(path_utf8(out) + ": the report would replace " +
                  (own == "." ? std::string("the folder itself")
                              : "the folder's own file " + path_utf8(dirs[i] / own)) +
                  "; nothing was written: give another file with -o");
            return exit_failure;
        }
        std::error_code ec;
        // The canonical path is the key, so a folder given as both "a" and "./a" is locked once;
        // taking its lock again is left out.
        if (writes_into(dirs[i], out) && locked.insert(fs::weakly_canonical(dirs[i], ec)).second) {
            std::string problem;
            auto lock = folder_lock::take(dirs[i], problem);
            if (!lock) {
                error(problem);
                return exit_failure;
            }
            locks.push_back(std::move(lock));
        }
    }
    try {
        folder_report rep;
        if (to_stdout) {
            rep = build_report(dirs, [](const std::string &text) {
                std::fwrite(text.data(), 1, text.size(), stdout);
            });
        } else {
            folder_stream page(out);
            rep = build_report(dirs, [&](const std::string &text) { page.write_text(text); });
            // Reached only when build_report has returned. An exception on the way goes to the
            // handler below and skips the commit.
            page.commit();
        }
        // With 25 problems, 20 are printed and one more line says that 5 are listed in the page.
        for (size_t i = 0; i < rep.problems.size() && i < problems_on_stderr; ++i)
            error(rep.problems[i]);
        if (rep.problems.size() > problems_on_stderr)
            error(std::to_string(rep.problems.size() - problems_on_stderr) +
                  " more problems are listed in " + out_name);
        const std::string from = several ? std::to_string(dirs.size()) + " folders" : dir_texts[0];
        // Failure needs both: no record read and at least one problem. An empty log without
        // problems goes on to exit_ok. The page has been written in either case, so the message
        // points to it.
        if (rep.records_read == 0 && !rep.problems.empty()) {
            error("no record could be read from " + from + "; " + out_name +
                  " says what was found");
            return exit_failure;
        }
        note("wrote " + (to_stdout ? std::string("the page to standard output") : out_name) + " (" +
             std::to_string(rep.records_read) + " records" + (several ? " from " + from : "") +
             ")");
        return rep.problems.empty() ? exit_ok : exit_incomplete;
    } catch (const std::exception &ex) {
        error(ex.what());
        return exit_failure;
    }
}

} // namespace vexmo
