// SPDX-License-Identifier: MIT
#include "xml_reader.h"

#include <algorithm>
#include <cstring>

namespace vexgeo {

std::ptrdiff_t xml_memory_source::read(char *buffer, size_t room, std::string &) {
    const size_t n = std::min(room, rest_.size());
    if (n > 0)
        std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return std::ptrdiff_t(n);
}

} // namespace vexgeo
