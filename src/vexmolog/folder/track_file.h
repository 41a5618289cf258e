// SPDX-License-Identifier: MIT
// A GPS track file read as an untrusted folder file, a piece at a time, its bytes hashed as they
// pass: so a track is parsed, copied and checked without ever being held whole.
#ifndef VEXMO_TRACK_FILE_H
#define VEXMO_TRACK_FILE_H

#include <filesystem>
#include <string>

#include "folder_file.h"
#include "sha256.h"
#include "xml_reader.h"

namespace vexmo {

class track_file final : public vexgeo::xml_source {
public:
    // Opens path as read_folder_file would read it, at most vexgeo::max_gpx_bytes.
    file_read open(const std::filesystem::path &path, std::string &problem);
    std::ptrdiff_t read(char *buffer, size_t room, std::string &why) override;
    // Reads whatever was not read yet, then gives the SHA-256 of the whole file; false with why
    // when the rest cannot be read. Nothing may be read after.
    bool finish(std::string &sha256, std::string &why);

private:
    folder_file_reader file_;
    sha256_stream hash_;
};

} // namespace vexmo

#endif
