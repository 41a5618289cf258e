// SPDX-License-Identifier: MIT
#include "log_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "instrument.h"

namespace fs = std::filesystem;

namespace vexsim {

namespace {

// Writes a log as a folder and reads it back: a text manifest holds the identity and the entry
// table, and the other files are stored byte for byte. Names pass the same check in both
// directions. Saving writes the manifest last, so a save that fails in a new folder leaves one
// that loading refuses. Loading parses the manifest first, then walks the tree, and hands the log
// over once everything has been read. Errors travel back as text.
bool parse_int(const std::string &s, long long lo, long long hi, long long &out) {
    if (s.empty())
        return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would otherwise count as this one's.
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8.
    out = std::strtoll(s.c_str(), &end, 0);
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

// A file name from the instrument must stay inside the folder.
bool safe_name(const std::string &name) {
    if (name.empty() || name.size() > max_name || name[0] == '/')
        return false;
    // Whole parts are compared, so "a..b" passes while "meas/../x" is refused.
    for (const auto &part : fs::path(name))
        if (part == ".." || part == ".")
            return false;
    return true;
}

} // namespace

// Unset identity fields get no line, so they are still unset after loading and the caller's own
// defaults apply.
std::string manifest_text(const sim_log &log) {
    std::ostringstream m;
    m << "# vexmo-sim log. Entry lines: <index> <value> <flags>\n";
    if (log.serial)
        m << "serial " << *log.serial << "\n";
    if (log.fw)
        m << "fw " << *log.fw << "\n";
    if (log.model_rev)
        m << "model_rev " << *log.model_rev << "\n";
    if (log.time)
        m << "time " << format_civil(*log.time) << "\n";
    m << "count " << log.entries.size() << "\n";
    // The cast matters: flags is a byte, which a stream would print as a character.
    for (size_t i = 0; i < log.entries.size(); ++i)
        m << i << " " << log.entries[i].value << " " << unsigned(log.entries[i].flags) << "\n";
    return m.str();
}

// Identity fields go into out as their lines are read, so after an error out may be partly filled;
// the entries are moved in at the end. Entry lines may come in any order, and a repeated index
// takes the later line.
std::string parse_manifest(const std::string &text, sim_log &out) {
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    long long count = -1;
    std::vector<log_entry> entries;
    size_t used = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // Files edited with CR LF line ends would otherwise carry the CR into serial and fw.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        // The value may contain spaces, as the time does. With nothing after the key, rest stays
        // empty, which the text and number checks refuse.
        std::string rest;
        std::getline(words >> std::ws, rest);
        auto bad = [&](const std::string &why) {
            return std::string(manifest_name) + " line " + std::to_string(line_no) + ": " + why;
        };
        long long v = 0;
        if (key == "serial") {
            if (rest.empty() || rest.size() > max_name)
                return bad("serial must be 1 to 32 characters");
            out.serial = rest;
        } else if (key == "fw") {
            if (rest.empty() || rest.size() > max_name)
                return bad("fw must be 1 to 32 characters");
            out.fw = rest;
        } else if (key == "model_rev") {
            if (!parse_int(rest, 0, 0xFFFFFFFFll, v))
                return bad("model_rev must be a 32-bit number");
            out.model_rev = uint32_t(v);
        } else if (key == "time") {
            auto t = parse_civil(rest);
            if (!t)
                return bad("time must read YYYY-MM-DD HH:MM:SS");
            out.time = *t;
        } else if (key == "count") {
            if (!parse_int(rest, 0, max_entries, count))
                return bad("count must be 0 to 65536");
        } else {
            // A first word that is no known key lands here, so a misspelt key is reported as a bad
            // entry line. A fourth field is refused too.
            std::istringstream fields(line);
            std::string a, b, c, extra;
            long long index, value, flags;
            if (!(fields >> a >> b >> c) || (fields >> extra))
                return bad("expected <index> <value> <flags> or a key word");
            if (!parse_int(a, 0, max_entries - 1, index))
                return bad("index must be 0 to 65535");
            // Signed and unsigned spellings are both taken: -2 and 4294967294 store the same 32
            // bits.
            if (!parse_int(b, -2147483648ll, 0xFFFFFFFFll, value))
                return bad("value must fit 32 bits (0 to 4294967295, or negative)");
            if (!parse_int(c, 0, 255, flags))
                return bad("flags must be 0 to 255");
            // Index 5 in an empty table makes six entries; the gaps hold default ones until their
            // own lines arrive.
            if (size_t(index) >= entries.size())
                entries.resize(size_t(index) + 1);
            entries[size_t(index)] = {uint32_t(value), uint8_t(flags)};
            used = std::max(used, size_t(index) + 1);
        }
    }
    // count may exceed the listed entries: count 10 with highest index 3 adds six default entries.
    // Count 3 is refused there, as it would cut off index 3.
    if (count >= 0 && size_t(count) < used)
        return std::string(manifest_name) + ": count " + std::to_string(count) +
               " is below the highest entry index";
    entries.resize(count >= 0 ? size_t(count) : used);
    out.entries = std::move(entries);
    return "";
}

std::string save_log_folder(const sim_log &log, const std::string &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return "cannot create " + dir + ": " + ec.message();
    for (const auto &[name, bytes] : log.files) {
        if (!safe_name(name))
            return "refusing to save file name \"" + name + "\"";
        fs::path p = fs::path(dir) / name;
        // Names can hold folders, as in "meas/meas0007.dat". A failure here shows up when the file
        // cannot be opened.
        fs::create_directories(p.parent_path(), ec);
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // Streams do not throw here; a failed open or write leaves the stream in error, and
        // flushing brings out errors in buffered data.
        if (!f.flush())
            return "cannot write " + p.string();
    }
    std::ofstream m(fs::path(dir) / manifest_name, std::ios::trunc);
    m << manifest_text(log);
    if (!m.flush())
        return "cannot write " + (fs::path(dir) / manifest_name).string();
    return "";
}

std::string load_log_folder(const std::string &dir, sim_log &out) {
    fs::path root(dir);
    std::ifstream m(root / manifest_name);
    if (!m)
        return "no " + std::string(manifest_name) + " in " + dir;
    std::stringstream text;
    text << m.rdbuf();
    // Parsed into a local log, so the caller's stays untouched when loading fails.
    sim_log log;
    if (std::string err = parse_manifest(text.str(), log); !err.empty())
        return err;
    std::error_code ec;
    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        // Relative with forward slashes, the form in which the log keys its files.
        std::string name = fs::relative(it->path(), root).generic_string();
        if (name == manifest_name)
            continue;
        if (!safe_name(name))
            return "file name longer than 32 bytes: " + name;
        auto size = it->file_size();
        total += size;
        // Checked before the buffer is made, so an oversized file never takes up memory.
        if (size > max_file_size || total > max_fs_bytes)
            return "file too large: " + name;
        std::ifstream f(it->path(), std::ios::binary);
        std::vector<uint8_t> bytes(size);
        if (!f.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)))
            return "cannot read " + it->path().string();
        log.files[name] = std::move(bytes);
    }
    // A listing error also ends the loop above, so it has to be told apart from a finished walk.
    if (ec)
        return "cannot list " + dir + ": " + ec.message();
    out = std::move(log);
    return "";
}

} // namespace vexsim
