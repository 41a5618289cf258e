// SPDX-License-Identifier: MIT
#include "folder_stream.h"

#include <stdexcept>

#include "file_io.h"
#include "saved_folder.h"
#include "utf8_path.h"

namespace vexmo {

namespace {
// Enough that a record's rows rarely cost a write of their own; small against any log.
constexpr size_t held_limit = 64 * 1024;
} // namespace

folder_stream::folder_stream(std::filesystem::path target)
    : target_(std::move(target)), part_(create_temporary(target_, "", 0)) {}

folder_stream::~folder_stream() {
    if (!committed_)
        remove_folder_file(part_);
}

void folder_stream::write(std::string_view text) {
    held_.append(text);
    if (held_.size() >= held_limit)
        flush();
}

void folder_stream::write_text(const std::string &text) {
    if (text.size() < held_limit) {
        write(std::string_view(text));
        return;
    }
    flush();
    std::string problem;
    if (!file_io::append_regular(part_, text, problem))
        throw std::runtime_error("cannot write " + path_utf8(part_) + ": " + problem);
}

void folder_stream::flush() {
    if (held_.empty())
        return;
    std::string problem;
    if (!file_io::append_regular(part_, held_, problem))
        throw std::runtime_error("cannot write " + path_utf8(part_) + ": " + problem);
    held_.clear();
}

void folder_stream::commit() {
    flush();
    committed_ = true; // commit_temporary removes the temporary itself when it fails
    commit_temporary(part_, target_);
}

} // namespace vexmo
