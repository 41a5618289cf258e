// SPDX-License-Identifier: MIT
#include "standard_input.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace vexmo {

bool read_standard_input(std::size_t limit, std::string *data, std::string *problem) {
    binary_standard_input();
    data->clear();
    char block[4096];
    while (data->size() <= limit) {
        // With a limit of 5000 the reads ask for 4096 and then 905 bytes; reaching 5001 ends the
        // loop and shows the caller the excess.
        const std::size_t want = std::min(sizeof block, limit + 1 - data->size());
        const std::size_t got = std::fread(block, 1, want, stdin);
        data->append(block, got);
        // A short count means end of input or an error; ferror tells them apart below.
        if (got < want)
            break;
    }
    if (std::ferror(stdin)) {
        *problem = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace vexmo
