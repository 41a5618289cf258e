// SPDX-License-Identifier: MIT
// vexmo: the measurement log onto the computer, into files that other programs open.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "conn_target.h"
#include "console.h"
#include "double_click.h"
#include "exit_codes.h"
#include "folder_geo.h"
#include "help_wrap.h"
#include "report_open.h"
#include "terminal_text.h"
#include "terminal_width.h"
#include "vexmoint.h"

#ifdef _WIN32
#  include <io.h>
#  define isatty _isatty
#else
#  include <unistd.h>
#endif

namespace {

using namespace vexmo;

// Turns the command line into one command call and an exit status. run declares the options, names
// an unknown command, lets CLI11 parse, settles the link and the time choice that several commands
// share, and then calls the function of the parsed command. The options are bound to locals of
// run, so their values count only after the parse. main wraps this in a message sink and checks
// standard output at the end.
constexpr int default_terminal_wait_s = 180;

const char *exit_code_text =
    "Exit status: 0 done; 1 failed (files, a refused clear); 2 bad command line; 3 no "
    "instrument found; 4 the connection failed; 5 the instrument failed a command; 6 the "
    "download is incomplete or was interrupted, or export, geotag, print or report found "
    "records (or track copies) missing or damaged.";

// The longest message a bad command line gets, whatever it echoes.
constexpr size_t usage_message_chars = 400;

// The command line as typed: a message echoing a value of it shows the value escaped and cut.
std::vector<std::string> typed_args;

// Works on typed_args, so run has to fill that before the first message about the command line.
std::string usage_text(const std::string &text) {
    return terminal_safe(with_values_cut(text, typed_args), usage_message_chars);
}

// CLI11's own messages, with the program's prefix and the help that applies; CLI11 echoes
// values as typed, so they are made safe here.
std::string failure_text(const CLI::App *app, const CLI::Error &e) {
    std::string where = "vexmo";
    // An empty filter yields all subcommands, so parsed() picks the one in use: a bad option of
    // export ends in "(vexmo export --help)", while an error before any command points to "vexmo
    // --help".
    for (const CLI::App *sub : app->get_subcommands({}))
        if (sub->parsed())
            where += " " + sub->get_name();
    return "vexmo: " + usage_text(e.what()) + " (" + where + " --help)\n";
}

// A validator's message that echoes the value, escaped and cut.
std::string shown(const std::string &value) {
    return "\"" + terminal_safe(value, shown_value_chars) + "\"";
}

// Help on standard output, wrapped at the terminal's width.
int show_help(const std::string &text) {
    std::fputs(wrap_help(text, terminal_columns()).c_str(), stdout);
    return exit_ok;
}

// A CLI11 check answers with an empty text to accept a value and with the error text to refuse it.
std::string empty_link_refused(const std::string &v) {
    return v.empty() ? std::string("an empty link; name one or leave -c out") : std::string();
}

// Output a full disk or a closed pipe refused must not pass for a finished command: the status
// says so even when the command itself succeeded.
int with_output_checked(int rc) {
    // The stream goes first, so that whatever it still holds reaches stdout before stdout itself
    // is flushed.
    std::cout.flush();
    // Cleared so that an errno left by earlier work is not reported as the cause of a failed
    // flush.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int cause = errno;
    // The last flush can succeed after an earlier write failed; the stream state and ferror still
    // remember that one.
    if (flushed && std::cout.good() && !std::ferror(stdout))
        return rc;
    std::string text = "cannot write to standard output";
    if (!flushed && cause != 0)
        text += std::string(": ") + std::strerror(cause);
    error(text + "; what it shows is incomplete");
    // A status that already tells of a failure is kept, as it says more than the general one: 0
    // becomes exit_failure, an incomplete download stays what it was.
    return rc == exit_ok ? exit_failure : rc;
}

// The order matters: arguments, declarations, unknown command, parse, help, link, time choice,
// command. Everything before the last step can still end with a usage error before any command
// function has been called.
int run(int given_argc, char **given_argv) {
    // The arguments in UTF-8 on every platform (on Windows from the UTF-16 command line).
    std::vector<std::string> arguments = utf8_arguments(given_argc, given_argv);
    // These point into the strings of arguments, which must therefore not be resized or changed
    // while argv is in use. The closing null follows the C convention for argv and is not counted
    // in argc.
    std::vector<char *> pointers;
    for (std::string &a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int argc = int(arguments.size());
    char **argv = pointers.data();
    // Leaves out the program name; the condition keeps the range valid when there are no arguments
    // at all.
    typed_args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (started_by_double_click(argc))
        return run_double_click();
    CLI::App app{"vexmo: gets a field instrument's measurement log onto this computer"};
    app.footer(exit_code_text);
    app.set_version_flag("--version", std::string("vexmo ") + vexmo_version());
    // Exactly one command for each run, which the shared option variables below rely on.
    app.require_subcommand(1);
    // An option that a command does not know is offered to the program itself, so -c after list is
    // accepted as well. Subcommands copy this setting when they are created, so it must stand
    // before the first add_subcommand.
    app.fallthrough();
    app.failure_message(failure_text);
    auto &o = options();
    const char *conn_help = "the instrument's link: a connection string, a serial device path, "
                            "a port number (COM3), host:port or a Bluetooth address; default: the "
                            "first USB instrument";
    // Before or after the command alike; each command's --help shows the ones it takes.
    auto add_common = [&](CLI::App *a, bool with_conn) {
        if (with_conn)
            a->add_option("-c,--conn", o.conn, conn_help)->check(empty_link_refused);
        a->add_flag("-q,--quiet", o.quiet, "no progress and no notes, only errors");
        a->add_flag("-v,--verbose", o.verbose, "log each command and its result on stderr");
    };
    add_common(&app, true);

    // as_json serves list, info and clock together; as one command runs, they cannot get in each
    // other's way.
    bool bt = false, as_json = false;
    const char *json_help = "one JSON document on stdout (see man vexmo)";
    auto *list =
        app.add_subcommand("list", "list the USB instruments (connection string, product id)");
    list->add_flag("--bt", bt, "also search for Bluetooth instruments");
    list->add_flag("--json", as_json, json_help);

    auto *info =
        app.add_subcommand("info", "serial number, firmware, clock, log size, memory, status");
    info->add_flag("--json", as_json, json_help);

    std::string set_clock;
    auto *clock = app.add_subcommand("clock", "show the instrument's clock beside this computer's");
    // The pattern has 19 characters and 8 more are let through, so a text of 27 passes on to the
    // clock command and one of 28 is refused here.
    clock->add_option("--set", set_clock, "set it: now, or \"YYYY-MM-DD HH:MM:SS\"")
        ->check([](const std::string &v) {
            // The clock command reads the time; a text no time could be is refused here, so
            // that its message never echoes a flood.
            return v.size() <= std::string("YYYY-MM-DD HH:MM:SS").size() + 8
                       ? std::string()
                       : shown(v) + " is too long for now or \"YYYY-MM-DD HH:MM:SS\"";
        });
    clock->add_flag("--json", as_json, json_help);

    download_args dl;
    // Descriptor 2 is standard error: with a terminal there, somebody can plug the instrument in
    // again, so the default is 180 seconds; in a script it is 0. Set before the parse, so that a
    // given --wait replaces it.
    dl.wait_s = isatty(2) ? default_terminal_wait_s : 0;
    auto *download = app.add_subcommand(
        "download", "the whole log into a folder: record files, entries.csv, readings.csv, "
                    "series.csv, log.json; records already there are not fetched again");
    download->add_option("-o,--output", dl.dir, "the folder (default: the serial number)");
    download->add_flag("--force", dl.force, "fetch every record, even those already saved");
    download
        ->add_option("--wait", dl.wait_s,
                     "seconds to wait for an unplugged instrument to come back (default 180 "
                     "on a terminal, else 0), 0 to 86400")
        ->check(CLI::Range(0, 86400));

    // The same time options on every command that writes a folder's files; one command runs.
    std::string utc_offset, tz;
    bool no_clock_correction = false;
    // Given or not by count, so that an empty value is refused, not taken for none.
    std::vector<CLI::Option *> offset_options, zone_options;
    // Called for download, export and geotag. Each call makes new option objects over the same
    // variables, and the objects are collected so that the code after the parse can ask whether
    // one of them was given.
    auto add_time_options = [&](CLI::App *a) {
        auto *off = a->add_option("--utc-offset", utc_offset,
                                  "the instrument clock's UTC offset, ±HH:MM from -12:00 to "
                                  "+14:00, instead of the zone recorded at download; kept for "
                                  "later exports");
        auto *zone = a->add_option("--tz", tz,
                                   "the instrument clock's time zone (IANA name, e.g. "
                                   "Europe/Berlin), applied at each reading's date; kept for "
                                   "later exports");
        // An offset and a zone would both fix the clock's relation to UTC; giving the two together
        // is a parse error.
        off->excludes(zone);
        offset_options.push_back(off);
        zone_options.push_back(zone);
        a->add_flag("--no-clock-correction", no_clock_correction,
                    "do not take the instrument clock's offset measured at download off the "
                    "reading times; kept for later exports");
    };
    add_time_options(download);

    watch_args wa;
    auto *watch = app.add_subcommand(
        "watch", "wait for instruments and download each into ROOT/<serial> when it is plugged "
                 "in, several at once, and again (only new records) when it comes back; never "
                 "clears; Ctrl-C stops");
    watch->add_option("-o,--output", wa.root, "the folder ROOT (default: the working directory)");
    // Has its own list instead of the common -c: a link named after watch lands in wa.conns, one
    // named before it in o.conn. Each -c takes a single value, so several links need several -c.
    watch
        ->add_option("-c,--conn", wa.conns,
                     "also watch this link (repeatable), tried again every few seconds")
        ->allow_extra_args(false)
        ->check(empty_link_refused);

    live_args la;
    // Takes over the default worked out for download, so it must come after that and before the
    // parse.
    la.wait_s = dl.wait_s;
    auto *live = app.add_subcommand(
        "live", "download the log, then save each new reading into the same folder as the "
                "instrument stores it and send it as one line (JSON, with the record's SHA-256) "
                "to standard output and the TCP and UDP clients; Ctrl-C stops");
    live->add_option("-o,--output", la.dir, "the folder (default: the serial number)");
    live->add_option("--wait", la.wait_s,
                     "seconds to wait for an unplugged instrument to come back (default 180 "
                     "on a terminal, else 0), 0 to 86400")
        ->check(CLI::Range(0, 86400));
    live->add_option("--poll-ms", la.poll_ms,
                     "milliseconds between two looks at the instrument's log, 50 to 60000 "
                     "(default 500)")
        ->check(CLI::Range(50, 60000));
    live->add_option("--tcp", la.tcp_port,
                     "send each reading to the TCP clients of this local port, 0 to 65535 "
                     "(0: any free one, which is said)")
        ->check(CLI::Range(0, 65535));
    live->add_option("--bind", la.bind,
                     "the address the TCP port listens on (default 127.0.0.1, this computer "
                     "only)");
    live->add_option("--position", la.position,
                     "the receiver: gpsd (127.0.0.1:2947), gpsd:HOST:PORT, nmea:PATH[:BAUD] (a "
                     "serial receiver) or nmea-file:PATH; its fixes are kept in the folder as a "
                     "GPX track that places the readings as geotag does");
    live->add_option("--max-gap", la.max_gap_s,
                     "seconds between two fixes beyond which a reading gets no position, 0 to "
                     "86400 (default 5)")
        ->check(CLI::Range(0.0, 86400.0));
    live->add_option("--udp", la.udp,
                     "also send each reading as a datagram to HOST:PORT "
                     "(repeatable)");

    std::string folder, format = "all";
    auto *exp =
        app.add_subcommand("export", "rebuild the CSV and JSON files of a downloaded folder");
    exp->add_option("DIR", folder, "a folder written by vexmo download")->required();
    exp->add_option("--format", format, "csv, json or all")
        ->check(CLI::IsMember({"csv", "json", "all"}));
    add_time_options(exp);

    geotag_args ga;
    auto *geotag = app.add_subcommand(
        "geotag", "place every reading of a downloaded folder on GPS tracks by its UTC time: "
                  "copies the tracks into DIR/tracks, adds lat, lon, ele and position to the CSV "
                  "files and writes readings.geojson, series.geojson and readings.kml");
    geotag->add_option("DIR", ga.dir, "a folder written by vexmo download")->required();
    geotag->add_option("TRACK", ga.tracks, "GPX files (one or more)")->required();
    // The check only judges the text and drops the number it parsed; CLI11 does its own conversion
    // into ga.max_gap_s. The static_assert stops the build when the limit changes and the texts
    // naming 86400 do not.
    geotag
        ->add_option("--max-gap", ga.max_gap_s,
                     "seconds between two track points beyond which no position is "
                     "interpolated, 0 to 86400 (default 60)")
        ->check([](const std::string &v) {
            static_assert(max_max_gap_s == 86400, "the help and the message say a day");
            double seconds = 0;
            return parse_max_gap(v, seconds)
                       ? std::string()
                       : shown(v) + " is no number of seconds from 0 to 86400 (a day)";
        });
    add_time_options(geotag);

    std::string print_path;
    auto *print = app.add_subcommand("print", "print saved records as vexmoint-test prints them");
    print
        ->add_option("PATH", print_path,
                     "a downloaded folder, one record file, or - for one record on standard input")
        ->required();

    bool verified = false, yes = false;
    std::string clear_dir;
    auto *clear = app.add_subcommand(
        "clear", "clear the instrument's log, only after every record it holds has been read "
                 "again and found identical in DIR");
    // Being required, it makes the parse fail when it is left out; cmd_clear is handed only the
    // folder and the answer to --yes.
    clear->add_flag("--verified", verified, "required: compare every record with DIR first")
        ->required();
    clear->add_option("DIR", clear_dir, "the folder the log was downloaded into")->required();
    clear->add_flag("--yes", yes, "do not ask for confirmation");

    std::vector<std::string> report_dirs;
    std::string report_out;
    auto *report = app.add_subcommand(
        "report", "one self-contained HTML page of downloaded folders: instrument, readings "
                  "table, map, summary per unit, a plot per series, problems found");
    report
        ->add_option("DIR", report_dirs,
                     "folders written by vexmo download; several (days, log generations, "
                     "instruments) make one page of them all")
        ->required();
    report->add_option(
        "-o,--output", report_out,
        "the HTML file, - for standard output (default: DIR/report.html; needed for several "
        "folders)");

    bool report_open = false;
    report->add_flag("--open", report_open,
                     "then open the page in the desktop's browser (xdg-open on Linux); a page "
                     "that does not open is named, and the status is 1");

    std::string help_on;
    auto *help =
        app.add_subcommand("help", "the options of a command, as COMMAND --help shows them");
    help->add_option("COMMAND", help_on, "the command");

    // Runs after all commands are declared, or a later one would lack -q and -v. The common -c
    // goes to info, clock, download, live and clear; watch has its own, and help takes none of
    // these options.
    for (CLI::App *sub : app.get_subcommands({}))
        if (sub != help)
            add_common(sub, sub != watch && (sub == info || sub == clock || sub == download ||
                                             sub == live || sub == clear));

    // CLI11 only says a command is required; name what was typed instead.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The link is a separate argument here and must not be taken for the command: in "-c COM3
        // info" both of the first two are skipped and info is looked up. The form --conn=COM3 is
        // one argument and falls under the dash test below.
        if (arg == "-c" || arg == "--conn") {
            ++i;
            continue;
        }
        if (arg.empty() || arg[0] == '-')
            continue;
        bool known = false;
        std::string names;
        for (const CLI::App *sub : app.get_subcommands({})) {
            known = known || sub->get_name() == arg;
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
        // Checked before the parse, as CLI11 would otherwise report first, without the word that
        // was typed.
        if (!known) {
            error(usage_text("unknown command \"" + arg + "\"; the commands are " + names +
                             " (vexmo --help)"));
            return exit_usage;
        }
        // Only the first plain word can be the command; those after it are its folders, files or
        // values.
        break;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // app.help() follows the command parsed, as CLI11's own printing does.
        return show_help(app.help());
    } catch (const CLI::ParseError &e) {
        // exit prints the message, by way of failure_text for errors, and returns 0 for requests
        // such as --version. CLI11's other codes are folded into the one usage status that the
        // help text promises.
        return app.exit(e) == 0 ? exit_ok : exit_usage;
    }
    if (help->parsed()) {
        if (help_on.empty()) {
            // app.help() would show the help command's own: it follows the command parsed.
            return show_help(
                app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
        }
        // Finds the command by its exact name. help itself is left out of the search, so "help
        // help" ends in the message below.
        for (const CLI::App *sub : app.get_subcommands({}))
            if (sub->get_name() == help_on && sub != help) {
                return show_help(sub->help(app.get_name()));
            }
        error(usage_text("no command \"" + help_on + "\" to show the help of (vexmo --help)"));
        return exit_usage;
    }
    // -c wins; VEXMO_CONN is the link of every command that has no -c. A text that makes no
    // link is a bad command line for every command that connects, before any other work.
    const std::optional<std::string> env = utf8_environment("VEXMO_CONN");
    // An empty variable counts as not set. The source is remembered because the error below has to
    // name VEXMO_CONN when the user typed no link.
    const bool from_env = o.conn.empty() && env && !env->empty();
    if (from_env)
        o.conn = *env;
    // Commands that work on saved files are not listed, so export still runs with an unusable
    // VEXMO_CONN. A new command that connects has to be added here, or its link is not checked up
    // front.
    const bool connects = info->parsed() || clock->parsed() || download->parsed() ||
                          clear->parsed() || watch->parsed() || live->parsed();
    // Only tests whether the text makes a link; the resolved form is dropped and o.conn keeps the
    // text as given.
    if (std::string conn, why; connects && !o.conn.empty() && !resolve_conn(o.conn, conn, why)) {
        // The value is passed explicitly, since one from the environment is not among typed_args.
        why = terminal_safe(with_values_cut(why, {o.conn}), usage_message_chars);
        error(from_env ? "VEXMO_CONN: " + why : why);
        return exit_usage;
    }

    // Looks at the options of all three commands and returns the value as soon as one was given,
    // even an empty one; no value means that none was typed.
    auto typed_value = [](const std::vector<CLI::Option *> &options, const std::string &value) {
        for (const CLI::Option *opt : options)
            if (opt->count() > 0)
                return std::optional<std::string>(value);
        return std::optional<std::string>();
    };
    time_choice time;
    const typed_time typed{typed_value(offset_options, utc_offset), typed_value(zone_options, tz),
                           no_clock_correction};
    // Runs for every command, before any is called; without time options it is handed two absent
    // values and the correction left on.
    if (std::string why;
        !make_time_choice(typed.utc_offset, typed.tz, no_clock_correction, time, why)) {
        error(usage_text(why));
        return exit_usage;
    }
    // Download and geotag get both the settled choice and what was typed; export is handed the
    // typed values alone.
    dl.time = ga.time = time;
    dl.typed = ga.typed = typed;

    // An exception that leaves a command ends here as an error message and exit_failure instead of
    // terminating the program.
    try {
        if (list->parsed())
            return cmd_list(bt, as_json);
        if (info->parsed())
            return cmd_info(as_json);
        if (clock->parsed())
            return cmd_clock(set_clock, as_json);
        if (download->parsed())
            return cmd_download(dl);
        if (live->parsed())
            return cmd_live(la);
        if (watch->parsed()) {
            // The top-level -c (or VEXMO_CONN) is one more link to watch.
            if (!o.conn.empty())
                wa.conns.insert(wa.conns.begin(), o.conn);
            return cmd_watch(wa);
        }
        if (exp->parsed())
            return cmd_export(folder, format, typed);
        if (geotag->parsed())
            return cmd_geotag(ga);
        if (print->parsed())
            return cmd_print(print_path);
        if (clear->parsed())
            return cmd_clear(clear_dir, yes);
        if (report->parsed()) {
            // Refused before the page is built, as there would be no file to open.
            if (report_open && report_out == "-") {
                error("--open needs the page in a file; -o - writes it to standard output");
                return exit_usage;
            }
            // The first folder goes along because the default page lies in DIR; DIR is required,
            // so report_dirs[0] exists. The report's own status is passed on for the final one.
            const int rc = cmd_report(report_dirs, report_out);
            return report_open ? open_written_report(rc, report_dirs[0], report_out) : rc;
        }
    } catch (const std::exception &ex) {
        error(ex.what());
        return exit_failure;
    }
    // Reached only when the parsed command has no branch above, so each new command needs one.
    return exit_usage;
}

} // namespace

// The sink is declared before the scope that points to it, so it is destroyed after it. The output
// check runs inside the scope too, which lets its own error still reach the console.
int main(int argc, char **argv) {
    vexmo::console_sink console;
    vexmo::message_scope messages(&console);
    return with_output_checked(run(argc, argv));
}
