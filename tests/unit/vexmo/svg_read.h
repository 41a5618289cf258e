// SPDX-License-Identifier: MIT
// Reading back what the report's SVG writers put in their tags and data attributes.
#ifndef VEXMO_TEST_SVG_READ_H
#define VEXMO_TEST_SVG_READ_H

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace svg_read {

// Every opening tag that starts with open ("<rect class=\"bar\""), up to its '>'.
inline std::vector<std::string> tags(const std::string &svg, const std::string &open) {
    std::vector<std::string> out;
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1))
        out.push_back(svg.substr(at, svg.find('>', at) - at));
    return out;
}

inline std::string attr(const std::string &tag, const std::string &name) {
    const std::string open = " " + name + "=\"";
    size_t a = tag.find(open);
    if (a == std::string::npos)
        return "";
    a += open.size();
    return tag.substr(a, tag.find('"', a) - a);
}

inline std::vector<double> numbers(const std::string &text) {
    std::vector<double> out;
    const char *p = text.c_str();
    for (char *end = nullptr;; p = end) {
        double v = std::strtod(p, &end);
        if (end == p)
            break;
        out.push_back(v);
    }
    return out;
}

// The points of a path made of "Mx yh0" dots, or the start of each "Mx y..." segment.
inline std::vector<std::pair<double, double>> moves(const std::string &d) {
    std::vector<std::pair<double, double>> out;
    for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        char *end = nullptr;
        double x = std::strtod(d.c_str() + at + 1, &end);
        double y = std::strtod(end, nullptr);
        out.push_back({x, y});
    }
    return out;
}

} // namespace svg_read

#endif
