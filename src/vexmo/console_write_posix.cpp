// SPDX-License-Identifier: MIT
#include "console_write.h"

namespace vexmo {

void console_write(std::FILE *stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace vexmo
