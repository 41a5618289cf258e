// SPDX-License-Identifier: MIT
// A column of a CSV text emptied, for comparing files that may differ only there.
#ifndef E2E_CSV_COLUMNS_H
#define E2E_CSV_COLUMNS_H

#include <sstream>
#include <string>
#include <vector>

namespace e2e {

// text with every field of column name emptied (the header kept). Fields are split at commas:
// for files whose fields hold none.
inline std::string without_column(const std::string &text, const std::string &name) {
    std::istringstream in(text);
    std::string line, out;
    size_t column = std::string::npos;
    for (bool header = true; std::getline(in, line); header = false) {
        std::vector<std::string> fields(1);
        for (char c : line)
            if (c == ',')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (header && fields[i] == name)
                column = i;
            else if (!header && i == column)
                fields[i].clear();
            out += (i ? "," : "") + fields[i];
        }
        out += '\n';
    }
    return out;
}

} // namespace e2e

#endif
