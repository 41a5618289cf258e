// SPDX-License-Identifier: MIT
#include "log_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace vexsim {

// Mirrors each log of the instrument into its own folder on disk. The instrument calls record with
// a reading's bytes before table shows the entry, and both end in write_whole, which replaces a
// file in one step and reports failures through on_error_. The caller runs prepare first, since it
// makes the folder and refuses one that already holds a first log. The entry text leaves out
// entries of value 0, so the indexes in it can have gaps.
std::string archive_entries_text(const std::vector<log_entry> &entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value != 0)
            out += std::to_string(i) + " " + std::to_string(entries[i].value) + " " +
                   std::to_string(unsigned(entries[i].flags)) + "\n";
    return out;
}

log_archive::log_archive(std::string dir, std::function<void(const std::string &)> on_error)
    : dir_(std::move(dir)), on_error_(std::move(on_error)) {}

std::string log_archive::prepare() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec)
        return "cannot create the archive " + dir_ + ": " + ec.message();
    if (fs::exists(log_dir(1), ec))
        return "the archive " + dir_ + " already holds log-1: give a new or empty folder";
    return "";
}

std::string log_archive::log_dir(int log_no) const {
    return (fs::path(dir_) / ("log-" + std::to_string(log_no))).string();
}

// A reader sees the old file or the new one whole, never a part: the bytes go to an exclusively
// created temporary beside the target, which is renamed over it once flushed.
bool log_archive::write_whole(const std::string &path, const std::string &bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string tmp = path + ".tmp";
    fs::remove(tmp, ec); // left by a run that was killed
    // The x makes fopen fail if the name exists, so nothing already there is written through.
    std::FILE *f = std::fopen(tmp.c_str(), "wbx");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved at once, because fclose may overwrite errno.
    int err = errno;
    // Buffered bytes may reach the disk only here, so a full disk can first show up in fclose. An
    // earlier write error keeps its own code.
    if (f && std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        fs::rename(tmp, path, ec);
        if (!ec)
            return true;
        err = ec.value();
    }
    fs::remove(tmp, ec);
    if (on_error_)
        on_error_("archive: cannot write " + path + ": " + std::strerror(err));
    return false;
}

bool log_archive::record(int log_no, int index, const std::vector<uint8_t> &bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "meas%.4d.dat", index);
    return write_whole((fs::path(log_dir(log_no)) / name).string(),
                       std::string(bytes.begin(), bytes.end()));
}

void log_archive::table(int log_no, const std::vector<log_entry> &entries) {
    // The interface returns nothing here, so a failed table write is heard of only through
    // on_error_, while a failed record also stops the reading.
    write_whole((fs::path(log_dir(log_no)) / "entries.txt").string(),
                archive_entries_text(entries));
}

} // namespace vexsim
