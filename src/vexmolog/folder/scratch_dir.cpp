// SPDX-License-Identifier: MIT
#include "scratch_dir.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "folder_stream.h"
#include "utf8_path.h"

namespace vexmo {

namespace fs = std::filesystem;

// Makes a randomly named directory that lives as long as its object, and copies a finished file
// from such a place into its target in pieces, committing only at the end.
scratch_dir::scratch_dir() {
    // The name is ours alone when create_directory makes it.
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vexmo-%08x%08x", unsigned(random()), unsigned(random()));
        // False means the name is already taken, so another is tried; other failures throw from
        // here.
        if (fs::create_directory(base / name)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + path_utf8(base));
}

scratch_dir::~scratch_dir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void copy_into_folder(const fs::path &from, const fs::path &target) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read back " + path_utf8(from));
    folder_stream out(target);
    std::vector<char> piece(64 * 1024);
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        // The last read usually falls short and sets the fail bit, yet gcount still tells what
        // arrived: 100 KiB gives 65536 bytes, then 36864.
        out.write(std::string_view(piece.data(), size_t(in.gcount())));
    }
    if (in.bad())
        throw std::runtime_error("cannot read back " + path_utf8(from));
    out.commit();
}

} // namespace vexmo
