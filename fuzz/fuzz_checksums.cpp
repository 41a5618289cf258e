// SPDX-License-Identifier: MIT
// SHA256SUMS as a folder holds it: parse_checksums on any text. Every sum it takes is 64
// lower-case hex digits for a named file, and the lines sha256sum would write for them read
// back to the same map.
#include <cstdint>
#include <string>

#include "folder_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    vexmo::checksum_map sums = vexmo::parse_checksums(text);
    std::string lines;
    for (const auto &[file, sha] : sums) {
        FUZZ_CHECK(!file.empty() && file.find('\n') == std::string::npos);
        FUZZ_CHECK(sha.size() == 64 &&
                   sha.find_first_not_of("0123456789abcdef") == std::string::npos);
        FUZZ_CHECK(text.find(sha + "  " + file) != std::string_view::npos);
        lines += sha + "  " + file + "\n";
    }
    FUZZ_CHECK(vexmo::parse_checksums(lines) == sums);
    return 0;
}
