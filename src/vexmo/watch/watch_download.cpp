// SPDX-License-Identifier: MIT
#include "watch_download.h"

#include <filesystem>
#include <system_error>

#include "console.h"
#include "messages.h"
#include "session.h"
#include "utf8_path.h"
#include "vexmoint.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// Runs one download from connecting to disconnecting and passes the download's C callbacks on to
// the shared board. A download_view goes through the library as the user pointer, so it must stay
// alive until vexmolog_download_on returns. It names the board line to update and keeps the last
// reported counts, which end up in the outcome. The line is added only once the serial number is
// read, so the earlier failures return without having one to remove.
struct download_view {
    watch_board *board;
    int key;
    std::string label;
    int64_t done = 0, total = 0;

    static void on_progress(int64_t done, int64_t total, int64_t bytes, void *user) {
        auto *self = static_cast<download_view *>(user);
        self->done = done;
        self->total = total;
        self->board->progress(self->key, done, total, bytes);
    }
    static void on_message(int32_t level, const char *text, void *user) {
        auto *self = static_cast<download_view *>(user);
        self->board->message(self->label, message_level(level), text);
    }
};

} // namespace

bool instrument_answers(const std::string &conn) {
    int32_t handle = -1;
    if (vexmo_connect(conn.c_str(), &handle, connect_timeout_ms) != 0)
        return false;
    vexmo_disconnect(handle);
    return true;
}

watch_outcome watch_download(const std::string &conn, watch_board &board,
                             const volatile int32_t *cancel) {
    watch_outcome out;
    int32_t handle = -1;
    if (vexmo_connect(conn.c_str(), &handle, connect_timeout_ms) != 0) {
        out.cause = explain(vexmo_last_error());
        return out;
    }
    // Set before the serial number is read: a failure there is reported through result, not as a
    // failed connection.
    out.connected = true;
    int32_t r = 0;
    out.serial = read_serial(handle, &r);
    if (r != 0) {
        board.message(conn, message_level::error, "cannot read the serial number: " + explain(r));
        vexmo_disconnect(handle);
        out.result = VEXMOLOG_COMMAND_FAILED;
        return out;
    }
    download_view view{&board, board.add(out.serial), out.serial};
    board.announce(out.serial, "downloading from " + conn);
    vexmolog_download_options o;
    vexmolog_download_defaults(&o);
    o.wait_s = 0; // an unplugged instrument is downloaded again when it comes back
    o.verbose = options().verbose;
    o.progress = download_view::on_progress;
    o.message = download_view::on_message;
    o.user = &view;
    o.cancel = cancel;
    char folder[4096] = "";
    out.result =
        vexmolog_download_on(&handle, conn.c_str(), "", &o, folder, int32_t(sizeof folder));
    // The download gets the handle by address and may change it, so the value it leaves decides
    // whether there is still a connection to close.
    if (handle >= 0)
        vexmo_disconnect(handle);
    board.remove(view.key);
    std::error_code ec;
    // folder starts as an empty string and stays so if the download fails before choosing one; the
    // outcome's folder is then empty too.
    out.folder =
        folder[0] ? path_utf8(std::filesystem::absolute(utf8_path(folder), ec)) : std::string();
    out.done = view.done;
    out.total = view.total;
    return out;
}

} // namespace vexmo
