// SPDX-License-Identifier: MIT
// Reading GPX from the XML events: the points' places, heights and times, checked as they come.
#include "gpx.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "xml_reader.h"

namespace vexgeo {
namespace {

constexpr std::string_view gpx_1_0 = "http://www.topografix.com/GPX/1/0";
constexpr std::string_view gpx_1_1 = "http://www.topografix.com/GPX/1/1";
// The root counts as one, so 64 open elements are allowed and the start of a 65th refuses the
// document.
constexpr size_t max_depth = 64;
// A time or height longer than this is none, however much of it is whitespace.
constexpr size_t max_value_text = 128;

// What an open element means to the reader. Whatever it has no use for becomes other and is kept
// on the stack like the rest, so that every end tag pops the entry its own start pushed.
enum class node { gpx, rte, trk, trkseg, point, time, ele, fix, sat, extensions, eph, epv, other };

// The elements whose text is read.
bool holds_value(node n) {
    return n == node::time || n == node::ele || n == node::fix || n == node::sat ||
           n == node::eph || n == node::epv;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    size_t first = s.find_first_not_of(space);
    // Text of whitespace alone ends here, since substr would throw std::out_of_range for a start
    // of npos.
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The input's text as a message may quote it: short, and no control characters.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // The byte is compared as unsigned because char may be signed: the bytes of a multi-byte UTF-8
    // character would then be negative and all turn into '?'.
    for (char c : text.substr(0, 40))
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return out + (text.size() > 40 ? "...\"" : "\"");
}

// xsd:decimal, leniently: whitespace around it and an exponent are taken, nothing else.
bool parse_number(std::string_view text, double &value) {
    text = trim(text);
    // std::from_chars takes a leading minus but no plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // For "12abc" from_chars stores 12 and stops at the 'a', so value may have changed although
    // the result is false; callers use it only after true. from_chars also reads "inf" and "nan",
    // which the isfinite test refuses.
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Turns the XML events into points. start_element pushes a node for each element, text gathers the
// characters of a value element in value_, and end_element pops the node and stores the value in
// point_ or quality_point_. A point's children end before it does, so its own end finds everything
// in place and appends it. classify finds neither a point inside a point nor a value inside a
// value, which is why one of each is enough. A callback that refuses the document returns false
// with the reason in why.
class gpx_events final : public xml_events {
public:
    gpx_events(track_points &points, std::vector<point_quality> *quality)
        : points_(points), held_(points.size()), quality_(quality) {}

    bool start_element(std::string_view ns, std::string_view local,
                       std::span<const xml_attribute> attributes, std::string &why) override {
        if (stack_.size() == max_depth) {
            why = "deeper than ";
            why += std::to_string(max_depth) + " elements";
            return false;
        }
        // An empty stack means that this is the root, which classify could not handle because it
        // looks at the parent.
        if (stack_.empty()) {
            if (local != "gpx") {
                why = "the root element is " + std::string(local) + ", not gpx";
                return false;
            }
            if (ns != "" && ns != gpx_1_0 && ns != gpx_1_1) {
                why = "the gpx element's namespace " + quoted(ns) + " is not GPX 1.0 or 1.1";
                return false;
            }
            // The root decides the namespace for the whole document: in a GPX 1.1 file an element
            // of the 1.0 namespace is other.
            gpx_ns_ = ns;
            saw_root_ = true;
            stack_.push_back(node::gpx);
            return true;
        }
        // Must come before the push, as classify takes the top of the stack for the parent.
        node kind = classify(ns, local);
        if (kind == node::point && !start_point(local, attributes, why))
            return false;
        // Starting afresh here keeps one element's text out of the next. A child of a value
        // element is other and does not clear value_, so the text before and after it is joined.
        if (holds_value(kind)) {
            value_.clear();
            overlong_ = false;
        }
        stack_.push_back(kind);
        return true;
    }

    bool end_element(std::string &why) override {
        if (stack_.empty()) // no parser should, but an end without a start must not pop
            return true;
        node kind = stack_.back();
        stack_.pop_back();
        // overlong_ stays set until the next value element starts, so the kind is tested too: a
        // point whose last child was an overlong sat must still be appended at its end.
        if (overlong_ && holds_value(kind))
            return true; // only a quality value can be overlong and still be taken
        switch (kind) {
        case node::time:
            // Trimmed here because parse_gpx_time takes no whitespace. An empty time element is
            // unreadable and refuses the document, whereas a point with no time element is just
            // skipped.
            if (!parse_gpx_time(trim(value_), point_.t)) {
                why = "unreadable time " + quoted(trim(value_));
                return false;
            }
            has_time_ = true;
            return true;
        case node::ele: {
            double ele;
            // This refuses the document even if the point turns out to have no time, which is not
            // known until the point ends.
            if (!parse_number(value_, ele)) {
                why = "unreadable ele " + quoted(trim(value_));
                return false;
            }
            point_.ele = ele;
            return true;
        }
        // Other texts, such as GPX's "none" or "dgps", set no mode.
        case node::fix:
            if (trim(value_) == "2d")
                quality_point_.mode = 2;
            else if (trim(value_) == "3d")
                quality_point_.mode = 3;
            return true;
        case node::sat: {
            const std::string_view text = trim(value_);
            int sat = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sat);
            // "7.5", "-1" and a number too large for an int each fail one of these tests and leave
            // satellites as it was.
            if (ec == std::errc() && end == text.data() + text.size() && sat >= 0)
                quality_point_.satellites = sat;
            return true;
        }
        case node::eph:
        case node::epv: {
            // Read into a local first, since parse_number may write to its argument and still
            // fail.
            double v;
            if (parse_number(value_, v))
                (kind == node::eph ? quality_point_.eph : quality_point_.epv) = v;
            return true;
        }
        case node::point:
            if (!has_time_)
                return true;
            if (!points_.push_back(point_)) {
                why = "no memory for more than " + std::to_string(points_.size()) +
                      " points with a time";
                return false;
            }
            // These test whether each optional holds something, not its value: a point stating 0
            // satellites gets an entry.
            if (quality_ && (quality_point_.eph || quality_point_.epv || quality_point_.mode ||
                             quality_point_.satellites)) {
                // Points without any quality have no entry, so the two lists do not run in step;
                // the time tells which point an entry belongs to.
                quality_point_.t = point_.t;
                quality_->push_back(quality_point_);
            }
            return true;
        default:
            return true;
        }
    }

    bool text(std::string_view piece, std::string &why) override {
        if (stack_.empty() || !holds_value(stack_.back()))
            return true;
        // Tested before appending, so value_ never exceeds the limit: with 100 bytes held, a piece
        // of 28 is taken and one of 29 is not.
        if (value_.size() + piece.size() > max_value_text) {
            if (stack_.back() != node::time && stack_.back() != node::ele) {
                overlong_ = true; // an overlong quality value is none, as an unreadable one
                return true;
            }
            why = std::string(stack_.back() == node::time ? "time" : "ele") + " longer than " +
                  std::to_string(max_value_text) + " bytes";
            return false;
        }
        value_.append(piece);
        return true;
    }

    size_t found() const { return points_.size() - held_; }
    bool saw_root_ = false;

private:
    node classify(std::string_view ns, std::string_view local) const {
        node parent = stack_.back();
        // Comes before the namespace test below, which would make these elements other. Only a
        // point's extensions become node::extensions, and only their direct children are looked at
        // here.
        if (parent == node::extensions && ns == quality_namespace)
            return local == "eph" ? node::eph : local == "epv" ? node::epv : node::other;
        if (ns != gpx_ns_)
            return node::other;
        if (parent == node::gpx) {
            if (local == "wpt")
                return node::point;
            if (local == "rte")
                return node::rte;
            if (local == "trk")
                return node::trk;
        } else if (parent == node::rte && local == "rtept") {
            return node::point;
        } else if (parent == node::trk && local == "trkseg") {
            return node::trkseg;
        } else if (parent == node::trkseg && local == "trkpt") {
            return node::point;
        } else if (parent == node::point) {
            if (local == "time")
                return node::time;
            if (local == "ele")
                return node::ele;
            if (local == "fix")
                return node::fix;
            if (local == "sat")
                return node::sat;
            if (local == "extensions")
                return node::extensions;
        }
        return node::other;
    }

    bool start_point(std::string_view element, std::span<const xml_attribute> attributes,
                     std::string &why) {
        // Without these resets a point would inherit the height, time or quality of the one before
        // it.
        point_ = track_point{};
        quality_point_ = point_quality{};
        has_time_ = false;
        return coordinate(element, "lat", 90, attributes, point_.lat, why) &&
               coordinate(element, "lon", 180, attributes, point_.lon, why);
    }

    static bool coordinate(std::string_view element, std::string_view name, double limit,
                           std::span<const xml_attribute> attributes, double &value,
                           std::string &why) {
        const xml_attribute *found = nullptr;
        // An unprefixed attribute has no namespace, so a prefixed one such as x:lat does not count
        // as lat.
        for (const xml_attribute &a : attributes)
            if (a.ns.empty() && a.local == name)
                found = &a;
        std::string what = std::string(element) + " " + std::string(name);
        if (!found) {
            why = what + " is missing";
            return false;
        }
        if (!parse_number(found->value, value)) {
            why = what + " " + quoted(found->value) + " is not a number";
            return false;
        }
        // The limit itself is allowed: a lat of 90 passes, 90.1 does not. A NaN would pass this
        // comparison, but parse_number has already refused it.
        if (std::fabs(value) > limit) {
            why = what + " " + std::string(trim(found->value)) + " is out of range";
            return false;
        }
        return true;
    }

    track_points &points_;
    // The number of points the caller already had, which found() leaves out of its count.
    const size_t held_;
    // Null when the caller wants no quality.
    std::vector<point_quality> *quality_;
    point_quality quality_point_;
    std::string gpx_ns_;
    // One entry per open element, the root at the bottom.
    std::vector<node> stack_;
    track_point point_{};
    bool has_time_ = false;
    std::string value_;
    bool overlong_ = false;
};

} // namespace

bool read_gpx(xml_source &source, track_points &points, std::string &problem,
              std::vector<point_quality> *quality) {
    // Both lists may already hold entries from earlier documents; these sizes are what a failure
    // cuts them back to.
    const size_t held = points.size();
    const size_t quality_held = quality ? quality->size() : 0;
    gpx_events events(points, quality);
    bool ok = read_xml(source, events, problem);
    if (ok && !events.saw_root_) { // a parser may take a document of nothing at all
        problem = "line 1: not well-formed XML (no element)";
        ok = false;
    }
    // Reached only for a document read to its end, so a reason already given by read_xml is not
    // overwritten.
    if (ok && events.found() == 0) {
        problem = "no track point, route point or waypoint with a time";
        ok = false;
    }
    if (!ok) {
        points.truncate(held);
        if (quality)
            quality->resize(quality_held);
    }
    return ok;
}

bool read_gpx(std::string_view xml, track_points &points, std::string &problem,
              std::vector<point_quality> *quality) {
    xml_memory_source source(xml);
    return read_gpx(source, points, problem, quality);
}

} // namespace vexgeo
