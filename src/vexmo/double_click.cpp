// SPDX-License-Identifier: MIT
#include "double_click.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "desktop.h"
#include "double_click_link.h"
#include "exit_codes.h"
#include "terminal_text.h"
#include "utf8_path.h"

namespace vexmo {

namespace fs = std::filesystem;

namespace {

// As on a terminal: a user may unplug and plug the cable back during the download.
constexpr int replug_wait_s = 180;

// Returns on end of input as well as on Enter, so a closed stdin does not hang the program.
void wait_for_enter() {
    std::fputs("\nPress Enter to close this window.\n", stderr);
    std::string line;
    std::getline(std::cin, line);
}

// The console's messages, but a time-zone note that names command-line options (which a
// double-click user cannot give) said in plain words, once.
class plain_notes_sink : public message_sink {
public:
    // Only notes go through double_click_note; errors and traces pass unchanged. A note that comes
    // back reworded is shown the first time and dropped after that: one naming --tz and a later
    // one naming --utc-offset both become the same sentence, so the second insert fails and
    // nothing is printed. Notes that were not reworded may repeat.
    void message(message_level level, const std::string &text) override {
        std::string said = level == message_level::note ? double_click_note(text) : text;
        if (said.empty() || (said != text && !plain_said_.insert(said).second))
            return;
        console_.message(level, said);
    }
    bool verbose() const override { return console_.verbose(); }

private:
    console_sink console_;
    std::set<std::string> plain_said_;
};

// Filled in step by step by download_and_report, so what was learned before an early return or an
// exception is still there for the closing words. rc starts as a failure: a step that returns
// before the download need not set it.
struct run_result {
    int rc = exit_failure;
    std::string folder;
    std::string unopened_page; // the report's path when it is written but did not open
    std::string link_words;    // which link a failed connection was tried on, and how to change
};

std::string shown_link(const std::string &conn) { return terminal_safe(conn, shown_value_chars); }

// The download and its report; the closing words are the caller's.
void download_and_report(run_result &r) {
    fs::path documents;
    std::string problem;
    if (!documents_folder(&documents, &problem)) {
        error("cannot find your Documents folder: " + problem);
        return;
    }
    fs::path root = downloads_root(documents);
    // ec is tested rather than the return value, which is false also when the folder already
    // exists. The one check below covers both steps, as current_path runs only after the first
    // succeeded.
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!ec)
        fs::current_path(root, ec); // the folder named after the serial number goes here
    if (ec) {
        error("cannot use the folder Documents\\vexmo: " + ec.message());
        return;
    }
    const fs::path remembered = remembered_link_file(root);
    const std::optional<std::string> env = utf8_environment("VEXMO_CONN");
    const link_choice link = choose_link(env ? env->c_str() : nullptr, remembered);
    // A bad VEXMO_CONN ends the run, since the user set it on purpose; a bad remembered link only
    // gives a note and the download goes on over USB.
    if (link.source == link_source::env && !link.problem.empty()) {
        error(link.problem);
        r.rc = exit_usage;
        return;
    }
    if (!link.problem.empty())
        note(link.problem + "; the USB instrument is used instead");
    // Must be set before cmd_download, whose arguments carry no link.
    options().conn = link.conn;
    std::string where = "the instrument plugged into this computer";
    if (link.source == link_source::env)
        where = "the instrument at " + shown_link(link.conn) + " (set in VEXMO_CONN)";
    else if (link.source == link_source::remembered)
        where = "the instrument at " + shown_link(link.conn) + ", the link the last download used";
    console_write(stderr, "Downloading the log of " + where + " into Documents\\vexmo.\n\n");
    download_args dl;
    dl.wait_s = replug_wait_s;
    // Points into r, so the folder's name outlives this function and reaches done_words.
    dl.folder_out = &r.folder;
    r.rc = cmd_download(dl);
    // An incomplete download still has a report worth reading: it lists what is missing.
    if ((r.rc != exit_ok && r.rc != exit_incomplete) || r.folder.empty()) {
        // Only for failures to find or reach the instrument, where the remembered link itself may
        // be the cause. For the other failures, deleting the file would be no remedy.
        if (link.source == link_source::remembered &&
            (r.rc == exit_no_instrument || r.rc == exit_connect))
            r.link_words = "This download tried the link the last one used, " +
                           shown_link(link.conn) + ". To download over USB instead, delete " +
                           path_utf8(remembered) + ".";
        return;
    }
    // Reached only after a complete or incomplete download, so a link that did not connect is not
    // stored. Failing to store it costs no more than a note; r.rc stays as it is.
    if (!remember_link(link, remembered, problem))
        note("the link is not remembered for the next download: " + problem);
    int report_rc = cmd_report(r.folder, "");
    // The report's code counts only after a complete download: exit_ok followed by exit_incomplete
    // ends as exit_incomplete, while an incomplete download keeps its own code whatever the report
    // returns.
    if (r.rc == exit_ok)
        r.rc = report_rc;
    // With any other code there may be no page to open; unopened_page stays empty.
    if (report_rc != exit_ok && report_rc != exit_incomplete)
        return;
    // A relative folder is resolved against the working directory, which was set to root above;
    // the fallback joins root by hand to reach the same place.
    fs::path page = fs::absolute(utf8_path(r.folder) / "report.html", ec);
    if (ec)
        page = root / utf8_path(r.folder) / "report.html";
    // Counted as unopened until the open succeeds, so the closing words can name the path the user
    // has to open by hand.
    r.unopened_page = path_utf8(page);
    std::string detail;
    open_failure why = open_with_default_program(page, &detail);
    if (why == open_failure::none)
        r.unopened_page.clear();
    else
        error("the report is written, but it did not open: " +
              open_failure_words(why, r.unopened_page, detail));
}

} // namespace

// argc of 1 is the program's name alone; with any argument it is a command-line run, even in a
// window of its own.
bool started_by_double_click(int argc) { return argc == 1 && console_is_own(); }

fs::path downloads_root(const fs::path &documents) { return documents / "vexmo"; }

// The empty text for exit_ok is a signal to run_double_click, which then builds the closing words
// with done_words. A code without a case of its own is shown by number.
std::string plain_outcome(int code) {
    switch (code) {
    case exit_ok:
        return "";
    case exit_no_instrument:
        return "No instrument was found. Switch it on, plug its USB cable into this computer, "
               "wait a few seconds and start \"Download instrument log\" again. The read-me "
               "in the Start menu says which driver it needs.";
    case exit_connect:
        return "The instrument was found but did not answer. Close any other program that uses "
               "it, unplug it, plug it in again and start the download again.";
    case exit_command:
        return "The instrument refused a command. Switch it off and on and start the download "
               "again.";
    case exit_incomplete:
        return "The download is not complete: some records are missing or damaged (the "
               "report lists them). Start the download again; records already saved are kept "
               "and not fetched again.";
    case exit_usage:
        return "The link set in VEXMO_CONN is not one vexmo can use (see the message above): "
               "correct it, or remove VEXMO_CONN to download over USB.";
    case exit_failure:
        return "The download failed on this computer (see the message above): check that "
               "Documents\\vexmo can be written and that the disk is not full.";
    default:
        return "The download failed (exit status " + std::to_string(code) + ").";
    }
}

std::string double_click_note(const std::string &text) {
    // Recognised by the option names anywhere in the text, so a new note that mentions either one
    // is replaced whole by the time-zone sentence below.
    if (text.find("--tz") == std::string::npos && text.find("--utc-offset") == std::string::npos)
        return text;
    return "The time zone recorded for the instrument's clock could not be applied on this "
           "computer, so the UTC times in the files and the report may be an hour off in part of "
           "the year, or missing.";
}

// With folder 1234 and no unopened page this gives "Done. The files are in Documents\vexmo\1234;
// the report has opened in your browser."
std::string done_words(const std::string &folder, const std::string &unopened_page) {
    std::string done = "Done. The files are in Documents\\vexmo\\" + folder;
    if (unopened_page.empty())
        return done + "; the report has opened in your browser.";
    return done + ". The report did not open by itself: open " + unopened_page + " in a browser.";
}

int run_double_click() {
    plain_notes_sink sink;
    // Declared after sink, so it is destroyed first and the sink outlives the scope that points to
    // it.
    message_scope messages(&sink);
    run_result r;
    try {
        // An exception is turned into a message and exit_failure here; let through, it would skip
        // the closing words and the wait, and the window would close before anything could be
        // read.
        download_and_report(r);
    } catch (const std::exception &ex) {
        error(ex.what());
        r.rc = exit_failure;
    }
    std::string outcome = plain_outcome(r.rc);
    if (outcome.empty())
        outcome = done_words(r.folder, r.unopened_page);
    else if (!r.link_words.empty())
        outcome = r.link_words + " " + outcome;
    // Written directly rather than through the sink, so the closing words carry no "vexmo: "
    // prefix.
    console_write(stderr, "\n" + outcome + "\n");
    wait_for_enter();
    return r.rc;
}

} // namespace vexmo
