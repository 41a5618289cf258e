// SPDX-License-Identifier: MIT
#include "svg_quantities.h"

#include <iterator>

#include "html_escape.h"
#include "svg_histogram.h"

namespace vexmo {

namespace {

// Sorts readings into one series per value and unit, then writes the report section that plots
// them. quantity_table::add finds the slots for a reading's two values and appends each with the
// reading's time; quantities_section later walks the finished list and writes a figure for each
// quantity that has readings. The scale chosen with the histogram is passed on to the time-of-day
// plot and to the captions, so that all of them agree on which values are drawn. Each row here
// holds the kind, the unit to match and the name shown.
const char *const fixed[][3] = {{"Susc", "SI", "Susc (SI)"},      {"Susc", "CGS", "Susc (CGS)"},
                                {"Susc", "%", "Susc (%)"},        {"Cond", "S/m", "Cond (S/m)"},
                                {"Cond", "Ohm.m", "Res (Ohm.m)"}, {"Cond", "%", "Cond (%)"}};

std::string count_text(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a plot leaves out, for the caption under it.
std::string left_out(const value_scale &s, size_t no_time) {
    std::string out;
    // Adds one reason and skips counts of zero, giving for example "2 readings not finite; 1
    // reading with no valid time of day". The reasons are already HTML, as &le; shows, and must
    // not be escaped again.
    auto add = [&](size_t n, const std::string &what) {
        if (n)
            out += (out.empty() ? "" : "; ") + count_text(n, "reading", "readings") + " " + what;
    };
    add(s.not_finite, "not finite");
    add(s.not_positive, "&le; 0, which the log scale cannot show");
    add(no_time, "with no valid time of day");
    return out.empty() ? "" : "<p class=warn>Not drawn: " + out + ".</p>";
}

} // namespace

// Puts the rows of fixed first and in the same order, because slot returns an index into fixed as
// an index into list_.
quantity_table::quantity_table() {
    for (const auto &q : fixed)
        list_.push_back({q[2], {}});
}

// Looks through the fixed rows, then through the units met earlier, and appends a new quantity if
// neither matches. Entries are only added at the end, so slots already handed out stay valid.
size_t quantity_table::slot(bool cond, const std::string &unit) {
    const char *kind = cond ? "Cond" : "Susc";
    // The kind is part of the match because "%" occurs under both Susc and Cond.
    for (size_t i = 0; i < std::size(fixed); ++i)
        if (kind == std::string(fixed[i][0]) && unit == fixed[i][1])
            return i;
    std::string name = std::string(kind) + " (" + unit + ")";
    for (size_t i = std::size(fixed); i < list_.size(); ++i)
        if (list_[i].name == name)
            return i;
    list_.push_back({name, {}});
    return list_.size() - 1;
}

std::pair<size_t, size_t> quantity_table::add(const vexrec::meas_fields &f) {
    int32_t when = time_of_day(f);
    // Both slots are looked up before either value is stored, and kept as indexes: slot may grow
    // list_, which would invalidate references into it.
    size_t s = slot(false, f.susc_unit), c = slot(true, f.cond_unit);
    for (auto [i, v] : {std::pair{s, f.susc}, std::pair{c, f.cond}}) {
        // Time and value are pushed together, even when the time is -1, so that the two vectors
        // stay equally long and one index serves both.
        list_[i].readings.seconds.push_back(when);
        list_[i].readings.values.push_back(v);
    }
    return {s, c};
}

// For example, 13:05:09 gives 46800 + 300 + 9 = 47109, while a second of 60 gives -1.
int32_t time_of_day(const vexrec::meas_fields &f) {
    if (f.hour > 23 || f.minute > 59 || f.second > 59)
        return -1;
    return int32_t(f.hour) * 3600 + int32_t(f.minute) * 60 + int32_t(f.second);
}

std::string quantities_section(const std::vector<quantity> &quantities) {
    std::string figures;
    for (const auto &q : quantities) {
        const auto &values = q.readings.values;
        // The fixed quantities exist from the start, so those the log never used are passed over
        // here.
        if (values.empty())
            continue;
        histogram h = make_histogram(values);
        size_t no_time = 0;
        // Counts only values the scale would draw, so a NaN without a valid time is reported once,
        // as not finite, and not a second time here.
        for (size_t i = 0; i < values.size(); ++i)
            no_time += q.readings.seconds[i] < 0 && on_scale(h.scale, values[i]);
        std::string name = html_escape(q.name);
        figures +=
            "<figure class=quantity data-quantity=\"" + name + "\"><figcaption><b>" + name +
            "</b> · " + count_text(values.size(), "reading", "readings") + ", " +
            std::to_string(h.scale.drawn) + " drawn" +
            (h.scale.log ? " · log scale: most positive values span more than two decades" : "") +
            "</figcaption>";
        if (h.scale.drawn == 0) {
            figures += "<p class=empty>No finite value to plot.</p>" + left_out(h.scale, 0) +
                       "</figure>\n";
            continue;
        }
        figures += svg_histogram(h, q.name, "Histogram of " + q.name) + "<p class=note>" +
                   count_text(h.counts.size(), "bin", "bins") + ", " + h.rule + ".</p>";
        // The same comparison as in svg_time_of_day, on the readings that have both a drawable
        // value and a time; the two must change together or the caption will describe the wrong
        // kind of mark.
        std::string drawn_as = h.scale.drawn - no_time <= max_time_dots
                                   ? "one dot per reading"
                                   : "per minute: a bar from the smallest to the largest value, "
                                     "a tick at the mean";
        // The names go in unescaped because svg_time_of_day escapes its texts itself; passing the
        // escaped name would escape it twice.
        figures += svg_time_of_day(q.readings, h.scale, q.name, q.name + " against time of day") +
                   "<p class=note>Against the instrument's time of day, " + drawn_as + ".</p>" +
                   left_out(h.scale, no_time) + "</figure>\n";
    }
    std::string out = "<section id=quantities><h2>Values per quantity</h2>\n";
    if (figures.empty())
        return out + "<p>No readings in this log.</p></section>\n";
    return out +
           "<p>The single readings (type 1 records) of each unit apart: a unit only labels the "
           "instrument's numbers, and nothing is converted. Each quantity has a histogram of its "
           "finite values (bins of a width of 1, 2 or 5 times a power of ten, at most " +
           std::to_string(max_histogram_bins) +
           " of them; over the logarithm when the middle 90 % of the positive values spans more "
           "than "
           "two decades) "
           "and a plot against the time of day of the instrument's clock (dots for up to " +
           std::to_string(max_time_dots) + " readings, else one mark per minute).</p>\n" +
           "<div class=grid>" + figures + "</div></section>\n";
}

} // namespace vexmo
