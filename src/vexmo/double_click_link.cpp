// SPDX-License-Identifier: MIT
#include "double_click_link.h"

#include "conn_target.h"
#include "file_io.h"
#include "folder_file.h"
#include "utf8_path.h"

namespace vexmo {

namespace fs = std::filesystem;

namespace {

// A connection string is at most 127 characters; room for a CRLF an editor may add.
constexpr uint64_t remembered_max_bytes = 127 + 2;

// True with the resolved link in conn. False with an empty problem means there is no file, which
// is normal before a link was first remembered; false with a problem means the file is there but
// cannot be used.
bool read_remembered(const fs::path &file, std::string &conn, std::string &problem) {
    std::string data;
    switch (read_folder_file(file, remembered_max_bytes, data, problem)) {
    case file_read::absent:
        problem.clear();
        return false;
    case file_read::refused:
        problem = "the remembered link in " + path_utf8(file.filename()) + " was not read (" +
                  problem + ")";
        return false;
    case file_read::ok:
        break;
    }
    // Takes off one line ending, LF or CRLF: "abc\r\n" becomes "abc". Of "abc\n\n" one LF is left,
    // which the loop below refuses as a second line.
    if (!data.empty() && data.back() == '\n')
        data.pop_back();
    if (!data.empty() && data.back() == '\r')
        data.pop_back();
    // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative and count
    // as control characters.
    for (unsigned char c : data)
        if (c < 0x20 || c == 0x7f) {
            problem =
                "the remembered link in " + path_utf8(file.filename()) + " is not one line of text";
            return false;
        }
    std::string why;
    if (data.empty() || !resolve_conn(data, conn, why)) {
        problem = "the remembered link in " + path_utf8(file.filename()) + " makes no link" +
                  (data.empty() ? std::string(" (it is empty)") : " (" + why + ")");
        return false;
    }
    return true;
}

} // namespace

fs::path remembered_link_file(const fs::path &downloads_root) {
    return downloads_root / "last-link.txt";
}

link_choice choose_link(const char *env, const fs::path &remembered) {
    link_choice c;
    // An empty VEXMO_CONN counts as unset. One that does not resolve still returns with source
    // env, so the caller can tell it from a bad remembered link; the file is not looked at.
    if (env && *env) {
        c.source = link_source::env;
        if (!resolve_conn(env, c.conn, c.problem))
            c.problem = "VEXMO_CONN: " + c.problem;
        return c;
    }
    std::string conn;
    // A remembered link that turns out to be USB is passed over without a problem, leaving the
    // default choice.
    if (read_remembered(remembered, conn, c.problem) && !is_usb_conn(conn)) {
        c.source = link_source::remembered;
        c.conn = conn;
    }
    return c;
}

bool remember_link(const link_choice &choice, const fs::path &remembered, std::string &problem) {
    // After a USB download the file goes, so the next run does not return to an older link.
    if (choice.source == link_source::usb || is_usb_conn(choice.conn))
        return file_io::remove_file(remembered, problem);
    // Written whole beside it, then renamed over it: a cut never leaves half a link.
    fs::path part = remembered;
    part += ".part";
    const std::string line = choice.conn + "\n";
    // A part file left by a run that was cut short would make create_new report exists.
    if (!file_io::remove_file(part, problem))
        return false;
    switch (file_io::create_new(part, line.data(), line.size(), problem)) {
    case file_io::create_result::created:
        break;
    case file_io::create_result::exists:
        problem = "something that is no file is at " + path_utf8(part.filename());
        return false;
    case file_io::create_result::failed:
        return false;
    }
    if (file_io::rename_replace(part, remembered, problem) == file_io::replace_result::moved)
        return true;
    std::string ignored;
    // The reason the rename failed is already in problem; a separate string keeps this clean-up
    // from overwriting it.
    file_io::remove_file(part, ignored);
    return false;
}

} // namespace vexmo
