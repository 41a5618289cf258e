// SPDX-License-Identifier: MIT
// A folder file written in parts, with the rule of write_file_atomic: the bytes go to a new
// temporary beside the target and replace it only when whole.
#ifndef VEXMO_FOLDER_STREAM_H
#define VEXMO_FOLDER_STREAM_H

#include <filesystem>
#include <string>
#include <string_view>

namespace vexmo {

class folder_stream {
public:
    // Creates the temporary (throws as create_temporary does).
    explicit folder_stream(std::filesystem::path target);
    // Removes the temporary unless it was committed.
    ~folder_stream();
    folder_stream(const folder_stream &) = delete;
    folder_stream &operator=(const folder_stream &) = delete;

    // Adds text; at most a small buffer is held before it goes to the temporary. Throws
    // std::runtime_error naming the file when it cannot be written.
    void write(std::string_view text);
    // The same; a text past the buffer's size goes out as it is, without a copy.
    void write_text(const std::string &text);
    // Writes what is held and renames the temporary over the target (throws as
    // commit_temporary does); nothing may be written after.
    void commit();

private:
    void flush();
    std::filesystem::path target_, part_;
    std::string held_;
    bool committed_ = false;
};

} // namespace vexmo

#endif
