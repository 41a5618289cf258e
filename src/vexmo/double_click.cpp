// SPDX-License-Identifier: MIT
#include "double_click.h"

#include <cstdio>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "console.h"
#include "desktop.h"
#include "exit_codes.h"

namespace vexmo {

namespace fs = std::filesystem;

namespace {

// As on a terminal: a user may unplug and plug the cable back during the download.
constexpr int replug_wait_s = 180;

void wait_for_enter() {
    std::fputs("\nPress Enter to close this window.\n", stderr);
    std::string line;
    std::getline(std::cin, line);
}

// The download and its report; the closing words are the caller's.
int download_and_report(std::string &folder) {
    fs::path documents;
    std::string problem;
    if (!documents_folder(&documents, &problem)) {
        error("cannot find your Documents folder: " + problem);
        return exit_failure;
    }
    fs::path root = downloads_root(documents);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!ec)
        fs::current_path(root, ec); // the folder named after the serial number goes here
    if (ec) {
        error("cannot use the folder Documents\\vexmo: " + ec.message());
        return exit_failure;
    }
    std::fputs("Downloading the log of the instrument plugged into this computer into "
               "Documents\\vexmo.\n\n",
               stderr);
    download_args dl;
    dl.wait_s = replug_wait_s;
    dl.folder_out = &folder;
    int rc = cmd_download(dl);
    // An incomplete download still has a report worth reading: it lists what is missing.
    if ((rc != exit_ok && rc != exit_incomplete) || folder.empty())
        return rc;
    int report_rc = cmd_report(folder, "");
    fs::path page = fs::absolute(fs::path(folder) / "report.html", ec);
    if ((report_rc == exit_ok || report_rc == exit_incomplete) && !ec &&
        !open_with_default_program(page, &problem))
        error("the report is written, but the browser did not open it: " + problem);
    return rc != exit_ok ? rc : report_rc;
}

} // namespace

bool started_by_double_click(int argc) { return argc == 1 && console_is_own(); }

fs::path downloads_root(const fs::path &documents) { return documents / "vexmo"; }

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
    case exit_failure:
        return "The download failed on this computer (see the message above): check that "
               "Documents\\vexmo can be written and that the disk is not full.";
    default:
        return "The download failed (exit status " + std::to_string(code) + ").";
    }
}

int run_double_click() {
    int rc;
    std::string folder;
    try {
        rc = download_and_report(folder);
    } catch (const std::exception &ex) {
        error(ex.what());
        rc = exit_failure;
    }
    std::string outcome = plain_outcome(rc);
    if (outcome.empty())
        outcome = "Done. The files are in Documents\\vexmo\\" + folder +
                  "; the report has opened in your browser.";
    std::fprintf(stderr, "\n%s\n", outcome.c_str());
    wait_for_enter();
    return rc;
}

} // namespace vexmo
