// SPDX-License-Identifier: MIT
// The words a double-click run closes with: someone who typed no command reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "double_click.h"
#include "double_click_link.h"
#include "exit_codes.h"
#include "open_failure.h"
#include "temp_dir.h"

namespace {

using namespace vexmo;

// Checks what a double-click run decides and says without any command line: the advice for each
// failure, the download folder, the link to use, and the closing words. The link goes round in a
// circle: choose_link takes it from the environment, the remembered file or USB, and remember_link
// writes it back for the next run. If the report does not open, open_failure_of sorts the system's
// codes into a reason, and open_failure_words makes a sentence of it.
TEST(DoubleClick, EachFailureSaysWhatToTryInItsOwnWords) {
    struct case_t {
        int code;
        const char *advice; // what the user is told to do
    };
    const case_t cases[] = {
        {exit_no_instrument, "plug its USB cable"},
        {exit_connect, "Close any other program"},
        {exit_command, "off and on"},
        {exit_incomplete, "records already saved are kept"},
        {exit_failure, "disk is not full"},
    };
    // Holds the texts met so far; insert reports false for a repeat, which catches two codes that
    // give the same words.
    std::set<std::string> seen;
    for (const case_t &c : cases) {
        std::string text = plain_outcome(c.code);
        SCOPED_TRACE(c.code);
        EXPECT_NE(text.find(c.advice), std::string::npos) << text;
        // Plain words: no library names, no internal codes.
        for (const char *jargon : {"vexmolog", "comm_", "MXX_", "COMM_ERR", "errno"})
            EXPECT_EQ(text.find(jargon), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << "two failures share the text " << text;
    }
    // Success has no text of its own, and an unknown code must at least show its number.
    EXPECT_EQ(plain_outcome(exit_ok), "");
    EXPECT_NE(plain_outcome(42).find("42"), std::string::npos); // a code of no known meaning
}

TEST(DoubleClick, DownloadsGoIntoVexmoUnderDocuments) {
    // A trailing slash on the documents folder must not change the result.
    for (const char *docs : {"C:/Users/Ana/Documents", "C:/Users/Ana/Documents/"}) {
        std::filesystem::path root = downloads_root(docs);
        EXPECT_EQ(root.filename(), "vexmo") << docs;
        EXPECT_EQ(root.parent_path(), std::filesystem::path("C:/Users/Ana/Documents")) << docs;
    }
}

TEST(DoubleClick, LinkFromEnvElseRememberedElseUsb) {
    const std::string tcp = "TCP:192.168.1.20:5025,3000";
    struct case_t {
        const char *name;
        // Null means the variable is not set. An empty string has to act the same and let the
        // remembered file decide.
        const char *env;
        std::optional<std::string> file; // the remembered file's bytes; none: no file
        link_source source;
        bool has_conn;
        const char *problem; // a part of the reason given, "" for none
    };
    // A bad source is treated in two ways. A bad environment value keeps link_source::env with no
    // connection, even though the file holds a good link, while a bad file falls back to USB and
    // gives the reason. The file may end in LF, CRLF or nothing, but a second line is refused.
    const case_t cases[] = {
        {"env wins over the file", "COM3", tcp + "\n", link_source::env, true, ""},
        {"a bad env stops the run", "not a link", tcp + "\n", link_source::env, false,
         "VEXMO_CONN: "},
        {"an empty env is none", "", tcp + "\n", link_source::remembered, true, ""},
        {"remembered, LF", nullptr, tcp + "\n", link_source::remembered, true, ""},
        {"remembered, CRLF, no end", nullptr, tcp + "\r\n", link_source::remembered, true, ""},
        {"remembered shorthand", nullptr, std::string("COM3"), link_source::remembered, true, ""},
        {"no file", nullptr, std::nullopt, link_source::usb, false, ""},
        {"empty file", nullptr, std::string(), link_source::usb, false, "it is empty"},
        {"two lines", nullptr, tcp + "\nCOM3\n", link_source::usb, false, "one line"},
        {"a control character", nullptr, std::string("COM3\x1b[2J"), link_source::usb, false,
         "one line"},
        {"too long", nullptr, "TCP:" + std::string(400, 'a') + ":1", link_source::usb, false,
         "was not read"},
        {"no link", nullptr, std::string("hello world"), link_source::usb, false, "makes no link"},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const auto file = remembered_link_file(dir.path);
        // Binary mode keeps the bytes as the case gives them; text mode on Windows would turn each
        // LF into CRLF.
        if (c.file)
            std::ofstream(file, std::ios::binary) << *c.file;
        const std::string env_text = c.env ? c.env : "";
        link_choice got = choose_link(c.env ? env_text.c_str() : nullptr, file);
        EXPECT_EQ(got.source, c.source);
        EXPECT_EQ(!got.conn.empty(), c.has_conn) << got.conn;
        // The file's line end must not become part of the connection string.
        EXPECT_EQ(got.conn.find_first_of("\r\n"), std::string::npos) << got.conn;
        // An empty expectation is a check too: the reason then has to be empty, so a normal choice
        // gives no warning.
        if (*c.problem)
            EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
        else
            EXPECT_EQ(got.problem, "");
    }
}

TEST(DoubleClick, RemembersALinkThatWorkedAndForgetsItAfterUsb) {
    temp_dir dir;
    const auto file = remembered_link_file(dir.path);
    // A folder stands where the last step wants to write its file, so that write has to fail.
    std::filesystem::create_directory(dir.path / "a folder");
    link_choice env = choose_link("COM3", file);
    std::string problem;
    ASSERT_TRUE(remember_link(env, file, problem)) << problem;
    link_choice again = choose_link(nullptr, file);
    EXPECT_EQ(again.source, link_source::remembered);
    // What was stored has to resolve to the same connection string again, or the link would change
    // from run to run.
    EXPECT_EQ(again.conn, env.conn);
    ASSERT_TRUE(remember_link(again, file, problem)) << problem; // the same, written again
    EXPECT_EQ(choose_link(nullptr, file).conn, env.conn);
    // A default link_choice names no connection, and remembering it deletes the file, so the next
    // choice is USB again.
    ASSERT_TRUE(remember_link(link_choice{}, file, problem)) << problem;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(choose_link(nullptr, file).source, link_source::usb);
    // Nowhere to write: said, not taken for done.
    EXPECT_FALSE(remember_link(env, dir.path / "a folder", problem));
    EXPECT_FALSE(problem.empty());
}

TEST(DoubleClick, OpenFailuresSayWhyAndWhereTheReportIs) {
    const std::string page = "C:\\Users\\Ana\\Documents\\vexmo\\A1234567\\report.html";
    struct case_t {
        intptr_t shell;
        uint32_t last_error;
        open_failure want;
        const char *words; // a part of the sentence
    };
    // Either code alone can settle the reason: 31 with 0 and 0 with 1155 both give no_program, and
    // 0 with 3 gives missing. Only 42 counts as opened.
    const case_t cases[] = {
        {42, 0, open_failure::none, ""},
        {31, 0, open_failure::no_program, "no program on this computer opens .html files"},
        {31, 1155, open_failure::no_program, "no program on this computer opens .html files"},
        {27, 0, open_failure::no_program, "no program on this computer opens .html files"},
        {0, 1155, open_failure::no_program, "no program on this computer opens .html files"},
        {2, 2, open_failure::missing, "did not find it"},
        {0, 3, open_failure::missing, "did not find it"},
        {5, 0, open_failure::denied, "access denied"},
        {8, 8, open_failure::other, "the system's text"},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.shell) + "/" + std::to_string(c.last_error));
        open_failure why = open_failure_of(c.shell, c.last_error);
        EXPECT_EQ(why, c.want);
        // The third argument is the system's own message, which the last row expects to find in
        // the sentence for open_failure::other.
        std::string text = open_failure_words(why, page, "the system's text");
        if (why == open_failure::none) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        // Whatever the reason, the user must learn the full path, to open the report by hand.
        EXPECT_NE(text.find("open " + page + " in a browser"), std::string::npos) << text;
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    }
    // With no message from the system, the sentence has to admit that instead of ending in an
    // empty gap.
    EXPECT_NE(open_failure_words(open_failure::other, page, "").find("did not say why"),
              std::string::npos);
}

TEST(DoubleClick, FinalWordsClaimTheBrowserOnlyWhenItOpened) {
    // An empty second argument means the report opened; otherwise it is the path of the page that
    // did not.
    const std::string opened = done_words("A1234567", "");
    EXPECT_NE(opened.find("Documents\\vexmo\\A1234567"), std::string::npos) << opened;
    EXPECT_NE(opened.find("has opened in your browser"), std::string::npos) << opened;
    const std::string page = "C:\\Users\\Ana\\Documents\\vexmo\\A1234567\\report.html";
    const std::string not_opened = done_words("A1234567", page);
    EXPECT_NE(not_opened.find("Documents\\vexmo\\A1234567"), std::string::npos) << not_opened;
    EXPECT_NE(not_opened.find("open " + page + " in a browser"), std::string::npos) << not_opened;
    // Both texts name the folder, but this one must not claim that the browser has opened.
    EXPECT_EQ(not_opened.find("has opened"), std::string::npos) << not_opened;
}

TEST(DoubleClick, TimeZoneNotesAreSaidWithoutOptionNames) {
    // The two notes a download gives when the recorded zone cannot be used.
    const std::string with_offset =
        "the time zone recorded at download, \"Europe/Berlin\", was not used (unknown zone): "
        "times are read with the UTC offset recorded with it, +01:00, all year round (--tz or "
        "--utc-offset read them otherwise)";
    const std::string without = "the time zone recorded at download, \"Europe/Berlin\", was "
                                "not used (unknown zone), and no UTC offset was recorded: give "
                                "--utc-offset or --tz";
    // The options stand in brackets at the end of the first note and after a colon in the second,
    // so both forms have to be handled. The subject, the time zone, must survive the rewording.
    for (const std::string &n : {with_offset, without}) {
        std::string plain = double_click_note(n);
        EXPECT_EQ(plain.find("--"), std::string::npos) << plain;
        EXPECT_NE(plain.find("time zone"), std::string::npos) << plain;
    }
    const std::string other = "saved 8 of 8 records";
    // Notes on other matters pass through unchanged.
    EXPECT_EQ(double_click_note(other), other);
}

} // namespace
