// SPDX-License-Identifier: MIT
// Paths and their text in UTF-8 on every platform. A narrow std::string given to
// std::filesystem::path (and path::string()) is read in the ANSI code page on Windows, so a
// name beyond it is lost or changed; these go through char8_t, which libstdc++ converts as UTF-8
// there and copies byte for byte on POSIX.
#ifndef VEXMO_UTF8_PATH_H
#define VEXMO_UTF8_PATH_H

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexmo {

// The path a UTF-8 text names. On Windows a text that is not UTF-8 names no file: it throws
// runtime_error with the text (a message shows its stray bytes escaped).
inline std::filesystem::path utf8_path(std::string_view text) {
    try {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    } catch (const std::filesystem::filesystem_error &) {
        throw std::runtime_error(std::string(text) + ": the name is not UTF-8");
    }
}

// A path's text in UTF-8, for messages and for the C ABI.
inline std::string path_utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace vexmo

#endif
