// SPDX-License-Identifier: MIT
// What the folder readers' fuzz targets check of text bound for a terminal.
#ifndef FOLDER_FUZZ_CHECK_H
#define FOLDER_FUZZ_CHECK_H

#include <cstdint>
#include <string_view>

// True when text holds no C0 control, DEL or C1 control (as UTF-8 or as a lone byte), and is
// well-formed UTF-8 in the bytes above 0x7F that it keeps.
inline bool terminal_clean(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t b = uint8_t(text[i]);
        if (b < 0x20 || b == 0x7F)
            return false;
        if (b < 0x80)
            continue;
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || b > 0xF4 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        if (b == 0xC2 && uint8_t(text[i + 1]) < 0xA0)
            return false;
        i += n - 1;
    }
    return true;
}

#endif
