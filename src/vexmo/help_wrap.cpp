// SPDX-License-Identifier: MIT
#include "help_wrap.h"

#include <algorithm>
#include <string_view>

namespace vexmo {

namespace {

size_t columns_of(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// Where a continued line starts: the description column, else the line's indent.
size_t hanging_indent(std::string_view line, size_t width) {
    const size_t lead = std::min(line.find_first_not_of(' '), line.size());
    const size_t gap = line.find("  ", lead);
    size_t hang = lead;
    if (gap != std::string_view::npos) {
        const size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string_view::npos)
            hang = columns_of(line.substr(0, text));
    }
    // A description column too far right for this width leaves too little room to read.
    return hang + narrowest_help_width / 2 > width ? std::min(lead + 4, hang) : hang;
}

void wrap_line(std::string_view line, size_t width, std::string &out) {
    if (columns_of(line) <= width) {
        out.append(line);
        return;
    }
    const size_t hang = hanging_indent(line, width);
    // The line's indent, and the spaces between its words as written (CLI11's padding stays),
    // except where it breaks.
    size_t start = std::min(line.find_first_not_of(' '), line.size());
    std::string current(line.substr(0, start));
    size_t used = start, prev_end = start;
    bool has_word = false;
    while (start < line.size()) {
        const size_t end = std::min(line.find(' ', start), line.size());
        const std::string_view word = line.substr(start, end - start);
        const std::string_view space = line.substr(prev_end, start - prev_end);
        // The first word of the description stays beside the name: a break there gains nothing.
        const bool breaks = has_word && used + space.size() > hang;
        if (breaks && used + space.size() + columns_of(word) > width) {
            out.append(current).append("\n");
            current.assign(hang, ' ');
            used = hang;
        } else if (has_word) {
            current.append(space);
            used += space.size();
        }
        current.append(word);
        used += columns_of(word);
        has_word = true;
        prev_end = end;
        start = std::min(line.find_first_not_of(' ', end), line.size());
    }
    out.append(current);
}

} // namespace

std::string wrap_help(const std::string &text, size_t width) {
    width = std::max(width, narrowest_help_width);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        wrap_line(std::string_view(text).substr(start, end - start), width, out);
        if (end < text.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace vexmo
