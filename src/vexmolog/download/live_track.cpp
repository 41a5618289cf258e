// SPDX-License-Identifier: MIT
#include "live_track.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "folder_geo.h"
#include "folder_lock.h"
#include "folder_log.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "sha256.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// Turns the fixes a live run has gathered into one GPX document and lists it in the folder's
// log.json. live_gpx builds the text with xml_text, exact and gpx_time; live_track::save then
// rewrites the whole file on each call, so it needs the full list of fixes, not just the new ones.
// The name chosen by the first save stays in file_, and later saves replace that entry while
// keeping the other tracks listed.
std::string xml_text(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Shortest text that reads back as the same double, so the track places readings exactly
// where the fixes put them.
std::string exact(double v) {
    // The longest %.17g text is 24 characters, such as -1.2345678901234567e-308, so 40 bytes hold
    // it with its end mark.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// xsd:dateTime with the fraction the fix had (milliseconds).
std::string gpx_time(double t) {
    const double whole = std::floor(t);
    std::string text = vexgeo::iso_utc(int64_t(whole));
    const int ms = int(std::lround((t - whole) * 1000));
    // A whole second gets no fraction. Otherwise the digits go in before the text's last
    // character: a time ending in .25 gives ms 250, and ".250" lands ahead of the zone letter.
    if (ms > 0 && ms < 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", ms);
        text.insert(text.size() - 1, frac);
    }
    return text;
}

} // namespace

std::string live_gpx(const std::vector<fix> &fixes, const std::string &source) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"vexmo live\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                      "xmlns:vexmo=\"urn:vexmo:live:1\">\n"
                      " <trk><name>" +
                      xml_text(source) + "</name><trkseg>\n";
    for (const auto &f : fixes) {
        out += "  <trkpt lat=\"" + exact(f.lat) + "\" lon=\"" + exact(f.lon) + "\">";
        // GPX 1.1 fixes the order of a point's children: ele, time, fix, sat, extensions. Missing
        // values are left out rather than written as zero.
        if (f.alt)
            out += "<ele>" + exact(*f.alt) + "</ele>";
        out += "<time>" + gpx_time(f.t) + "</time>";
        out += std::string("<fix>") + (f.mode == 3 ? "3d" : "2d") + "</fix>";
        if (f.satellites)
            out += "<sat>" + std::to_string(*f.satellites) + "</sat>";
        if (f.eph || f.epv) {
            out += "<extensions>";
            if (f.eph)
                out += "<vexmo:eph>" + exact(*f.eph) + "</vexmo:eph>";
            if (f.epv)
                out += "<vexmo:epv>" + exact(*f.epv) + "</vexmo:epv>";
            out += "</extensions>";
        }
        out += "</trkpt>\n";
    }
    return out + " </trkseg></trk>\n</gpx>\n";
}

void live_track::save(const std::filesystem::path &dir, const std::vector<fix> &fixes) {
    if (fixes.empty())
        return;
    std::string problem;
    // Held until save returns, so that reading log.json, changing it and writing it back is one
    // step to others that take the lock.
    auto lock = folder_lock::take(dir, problem);
    if (!lock)
        throw std::runtime_error(problem);
    nlohmann::json log;
    if (read_saved_log(dir, log, problem) != saved_log::ok)
        throw std::runtime_error(path_utf8(dir / "log.json") + " cannot be read (" + problem +
                                 "); the live track is not listed");
    geotag_setting setting;
    setting.max_gap_s = gap_;
    if (auto it = log.find("geotag"); it != log.end() && it->is_object())
        if (auto tracks = it->find("tracks"); tracks != it->end() && tracks->is_array())
            for (const auto &t : *tracks)
                if (t.is_object() && t.value("file", "") != file_)
                    setting.tracks.push_back(
                        {t.value("file", ""), t.value("sha256", ""), t.value("original", "")});
    if (file_.empty())
        file_ = "tracks/track-" + std::to_string(setting.tracks.size() + 1) + ".gpx";
    std::string why;
    if (!file_io::make_folder(dir / "tracks", why))
        throw std::runtime_error("cannot keep the live track in " + path_utf8(dir / "tracks") +
                                 ": " + why);
    const std::string gpx = live_gpx(fixes, source_);
    // The track is written before log.json, so the log does not list a checksum for contents not
    // yet on disk. The checksum is taken from the same string.
    write_text_atomic(dir / file_, gpx);
    setting.tracks.push_back({file_,
                              sha256_hex(reinterpret_cast<const uint8_t *>(gpx.data()), gpx.size()),
                              "live: " + source_});
    log["geotag"] = geotag_member(setting);
    write_text_atomic(dir / "log.json", log.dump(2) + "\n");
}

} // namespace vexmo
