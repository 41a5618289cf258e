// SPDX-License-Identifier: MIT
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "sim_log.h"

namespace vexsim {

namespace {

// Turns the command line into an options value, driven by one table that holds the names, help
// text and handler of every option. parse_options cuts off the program after "--", make_app
// registers each table row with CLI11, and the row's handler checks and stores the value as the
// option is read. A handler returns an empty string on success or else the expected form, which
// the CLI11 callback throws as a refused_value and parse_options turns into its error text. Rules
// that involve several options are checked last. A handler may store a value and still refuse it,
// so the options count only when the error is empty.
bool to_ll(const std::string &s, long long lo, long long hi, long long &out, int base = 0) {
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so a leftover error would refuse a good
    // number. With base 0 the prefix picks the base: "0x10" is 16 and "010" is 8.
    errno = 0;
    char *end = nullptr;
    out = std::strtoll(s.c_str(), &end, base);
    // end stops at the first character that is not part of the number, so "12a" is refused, and so
    // is "abc", where nothing was converted. out is written even when the result is false.
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

bool to_fraction(const std::string &s, double &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // A NaN fails both comparisons and is refused like a number outside 0 to 1. out has been
    // overwritten by then.
    return *end == 0 && out >= 0 && out <= 1;
}

// CODE[:A[:B]] with a command code and up to two numbers after it.
bool to_rule(const std::string &s, int max_numbers, long long &code, std::vector<long long> &nums) {
    size_t pos = 0;
    std::vector<std::string> parts;
    // Splits at every colon and keeps empty parts: "8211:" gives "8211" and "", and to_ll then
    // refuses the empty one.
    for (;;) {
        size_t colon = s.find(':', pos);
        parts.push_back(s.substr(pos, colon == std::string::npos ? colon : colon - pos));
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    // The code itself takes one part, hence the + 1: with max_numbers 2, "8211:1500:2" passes with
    // code 8211 and nums {1500, 2}, while a fourth part is refused. The limit 65535 lets callers
    // narrow the code to uint16_t without loss.
    if (parts.size() > size_t(max_numbers) + 1 || !to_ll(parts[0], 0, 65535, code))
        return false;
    nums.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        long long v;
        // Numbers start at 1, which leaves 0 free to mean "no N given" in the stored rules, and
        // the upper bound fits an int.
        if (!to_ll(parts[i], 1, 1000000000, v))
            return false;
        nums.push_back(v);
    }
    return true;
}

using handler = std::function<std::string(options &, const std::string &)>;

// Gives a handler's result: empty when ok, otherwise the text that says what was expected.
std::string need(bool ok, const char *what) { return ok ? "" : what; }

// The pointer to member selects the field when the handler runs, so one table entry works for
// whichever options object is passed in. It reaches only bool members of options itself, not those
// of the nested fault and read settings.
handler flag(bool options::*field) {
    return [=](options &o, const std::string &) {
        o.*field = true;
        return std::string();
    };
}

// The front ends share one field, so when several are given the last one read decides.
handler mode(front_end m) {
    return [=](options &o, const std::string &) {
        o.mode = m;
        return std::string();
    };
}

// A whole number in [lo, hi] stored through set; base 16 takes hexadecimal without "0x".
template <class Set>
handler number(long long lo, long long hi, const char *what, Set set, int base = 0) {
    return [=](options &o, const std::string &v) {
        long long n;
        // set runs only after the range check, so a refused number leaves the options as they
        // were, and the casts in the table's setters rely on lo and hi for their range.
        if (!to_ll(v, lo, hi, n, base))
            return std::string(what);
        set(o, n);
        return std::string();
    };
}

handler text(std::optional<std::string> options::*field) {
    return [=](options &o, const std::string &v) {
        // Stored before the length is checked; that does no harm because a refusal ends the whole
        // parse with an error.
        o.*field = v;
        return need(v.size() <= max_name, "at most 32 characters");
    };
}

handler folder(std::string options::*field) {
    return [=](options &o, const std::string &v) {
        o.*field = v;
        return need(!v.empty(), "expected a folder");
    };
}

handler fraction(double fault_config::*field) {
    return [=](options &o, const std::string &v) {
        // to_fraction writes straight into the fault setting, also when it then refuses the value.
        return need(to_fraction(v, o.faults.*field), "expected a fraction 0 to 1");
    };
}

// Each use of the option appends a rule, which is what makes it repeatable. "8211:3" becomes
// {8211, 3, 0}, and "8211" alone becomes {8211, 0, 0}, where 0 stands for every request of that
// code. The last field is the delay, unused by these rules.
handler rule_list(std::vector<code_rule> fault_config::*field) {
    return [=](options &o, const std::string &v) -> std::string {
        long long code;
        std::vector<long long> n;
        if (!to_rule(v, 1, code, n))
            return "expected CODE or CODE:N";
        (o.faults.*field).push_back({uint16_t(code), n.empty() ? 0 : int(n[0]), 0});
        return "";
    };
}

std::string delay_rule(options &o, const std::string &v) {
    long long code;
    std::vector<long long> n;
    // The n.empty() test has to come before n[0] is read, since to_rule also accepts a code with
    // no numbers.
    if (!to_rule(v, 2, code, n) || n.empty() || n[0] > 600000)
        return "expected CODE:MS or CODE:MS:N";
    // The command line puts the delay first and the request number second, while code_rule holds
    // them the other way round: "8211:1500:2" is stored as {8211, 2, 1500}, and "8211:1500" as
    // {8211, 0, 1500}.
    o.faults.delay_cmd.push_back({uint16_t(code), n.size() > 1 ? int(n[1]) : 0, int(n[0])});
    return "";
}

// MS or MS,MS,...: the delays that --delay picks from.
std::string delay_list(options &o, const std::string &v) {
    // Collected aside and moved over at the end, so a bad element leaves the current delays alone,
    // and a good list replaces them, the default included, rather than adding to them.
    std::vector<int> list;
    for (size_t pos = 0;;) {
        size_t comma = v.find(',', pos);
        long long ms;
        // The substring runs to the next comma or to the end. "100,2500" gives 100 and then 2500,
        // while "100," ends in an empty element, which to_ll refuses.
        if (!to_ll(v.substr(pos, comma == std::string::npos ? comma : comma - pos), 1, 600000, ms))
            return "expected MS or MS,MS,... (each 1 to 600000)";
        list.push_back(int(ms));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    o.faults.delay_ms = std::move(list);
    return "";
}

std::string unplug_rule(options &o, const std::string &v) {
    long long code;
    std::vector<long long> n;
    // N is required here, unlike in rule_list: an unplug happens once, so a rule for every request
    // would not fit.
    if (!to_rule(v, 1, code, n) || n.empty())
        return "expected CODE:N";
    // There is room for a single rule, so a repeated option replaces the earlier one.
    o.faults.unplug_cmd = code_rule{uint16_t(code), int(n[0]), 0};
    return "";
}

// N:K[:STATUS]; the index may be -1, so it is split off by hand.
std::string fail_read_rule(options &o, const std::string &v) {
    size_t colon = v.find(':');
    long long index, unused;
    std::vector<long long> n;
    // to_rule wants a code of 0 to 65535 in front, so a dummy "0:" takes the place of the index
    // and its value lands in unused. For "3:2:5" the index is 3 and to_rule sees "0:2:5", giving n
    // = {2, 5}: the second read of record 3 answers status 5. "-1:1" gives index -1, first read,
    // and the default status 1.
    if (colon == std::string::npos || !to_ll(v.substr(0, colon), -1, max_entries - 1, index) ||
        !to_rule("0:" + v.substr(colon + 1), 2, unused, n) || n.empty() ||
        (n.size() > 1 && n[1] > 255))
        return "expected N:K or N:K:STATUS (record N's K-th read, status 1 to 255)";
    o.reads.fail_record = int(index);
    o.reads.fail_nth = int(n[0]);
    o.reads.fail_status = uint8_t(n.size() > 1 ? n[1] : 1);
    return "";
}

// One option: its names, the value it takes (null for a flag), its help group and text, and how
// its value is checked and stored. Help lines past the first begin at the option column.
struct option_def {
    const char *names;
    const char *value;
    const char *group;
    const char *help;
    // Gets the option's text, or an empty string for a flag, and returns an empty string or what
    // was expected. A flag's result is not looked at, so a flag must not rely on refusing.
    handler apply;
};

// These texts are the help headings and also the group names given to CLI11; make_group compares
// against g_faults to find the group that gets the note.
const char *const g_front = "Front ends (one)";
const char *const g_log = "Log and model";
const char *const g_week = "Field week (first instrument)";
const char *const g_faults = "Faults";
const char *const g_reads = "Request log (first instrument)";
// Said after the Faults heading (CLI11 takes no line break in a group's name).
const char *const faults_note =
    " (fractions are 0 to 1; decisions are seeded and depend on the command code and how many\n"
    "requests of that code came before; CODE is a decimal command code, N counts that code's\n"
    "requests from 1, and a rule without N hits every request of that code)";

// Built on the first call and kept until the program ends. The callbacks in make_app hold
// references to its rows, so the table must not become a temporary or change after it is built.
const std::vector<option_def> &table() {
    using O = options &;
    using L = long long;
    static const std::vector<option_def> t = {
        {"--tcp", "PORT", g_front, "listen on 127.0.0.1:PORT (0 picks a port); prints the port",
         [](options &o, const std::string &v) {
             // This option sets two fields, so it stores the mode itself and leaves the port to a
             // number handler that is made and called on the spot. The mode stays set if the port
             // is refused, but the error then stops the run.
             o.mode = front_end::tcp;
             return number(0, 65535, "expected a port 0 to 65535",
                           [](O o, L n) { o.tcp_port = int(n); })(o, v);
         }},
        {"--pty", nullptr, g_front, "serve a pseudo terminal; prints the slave path",
         mode(front_end::pty)},
        {"--usb", nullptr, g_front,
         "run PROGRAM in a umockdev testbed that holds the instrument as a USB\n"
         "serial device (vendor 1781), serve it until PROGRAM exits and exit with\n"
         "PROGRAM's exit code; PROGRAM's output passes through unchanged",
         mode(front_end::usb)},
        {"--devices", "N", g_front, "USB only: 0 (none attached), 1 (default) or 2 instruments",
         number(0, 2, "expected 0, 1 or 2", [](O o, L n) { o.devices = int(n); })},
        {"--idle-second", nullptr, g_front,
         "USB only: the second instrument never answers (default: its own model)",
         flag(&options::idle_second)},
        {"--pid", "HEX", g_front, "USB product id (default 0c44)",
         number(
             0, 0xFFFF, "expected a hexadecimal product id such as 0c44",
             [](O o, L n) { o.usb_pid = uint16_t(n); }, 16)},
        {"--lifetime", "SEC", g_front, "stop after SEC seconds (a USB child is then terminated)",
         number(1, 86400, "expected whole seconds, 1 to 86400",
                [](O o, L n) { o.lifetime_s = double(n); })},
        {"-v,--verbose", nullptr, g_front, "log requests and answers on stderr",
         flag(&options::verbose)},
        {"-h,--help", nullptr, g_front, "this text", flag(&options::help)},
        {"--version", nullptr, g_front, "the program name and version, then exit",
         flag(&options::version)},

        {"--seed", "N", g_log, "log generator seed (default 1); the same seed gives the same log",
         number(0, INT64_MAX, "expected a number", [](O o, L n) { o.seed = uint64_t(n); })},
        {"--entries", "N", g_log,
         "entries to generate (default 40; the first 24 cover every variant)",
         number(0, max_entries, "expected 0 to 65536", [](O o, L n) { o.entries = int(n); })},
        {"--load", "DIR", g_log, "load the log from DIR (manifest.txt and meas/meas%.4d.dat files)",
         folder(&options::load_dir)},
        {"--save-log", "DIR", g_log,
         "write the log to DIR in the same form; without a front end, then exit",
         folder(&options::save_dir)},
        {"--serial", "TEXT", g_log,
         "serial number (default A1234567); identification needs a leading \"A\"",
         text(&options::serial)},
        {"--fw", "TEXT", g_log, "firmware version (default 2.15)", text(&options::fw)},
        {"--model-rev", "N", g_log, "model revision (default 3)",
         number(0, 0xFFFFFFFFll, "expected a 32-bit number",
                [](O o, L n) { o.model_rev = uint32_t(n); })},
        {"--time", "\"YYYY-MM-DD HH:MM:SS\"", g_log, "clock start (default: the host's local time)",
         [](options &o, const std::string &v) {
             // parse_civil gives an empty optional for text it cannot read, which is both stored
             // and reported as the refusal.
             o.time = parse_civil(v);
             return need(o.time.has_value(), "expected \"YYYY-MM-DD HH:MM:SS\"");
         }},
        {"--freeze-clock", nullptr, g_log, "the clock does not run", flag(&options::freeze_clock)},
        {"--entry-count", "N", g_log,
         "entry count reported in the parameter block (default: the table size)",
         number(0, 0xFFFFFFFFll, "expected a 32-bit number",
                [](O o, L n) { o.entry_count = uint32_t(n); })},
        {"--params-size", "N", g_log,
         "bytes that a parameter read answers, 98 to 4319 (default 319)",
         number(L(params_count_offset + 4), L(params_size), "expected 98 to 4319",
                [](O o, L n) { o.params_size = int(n); })},

        {"--read-limit", "N", g_log,
         "a file read delivers at most N bytes, 1 to 3996 (default 3996)",
         number(1, L(max_read_data), "expected 1 to 3996",
                [](O o, L n) { o.read_limit = int(n); })},
        {"--measure-every", "SEC", g_week,
         "while running, store a new reading every SEC seconds (fractions\n"
         "allowed, 0.001 to 86400) at the next free index of the table: its record\n"
         "file meas/meas%.4d.dat, the entry and the entry count; each measure\n"
         "command (8212) stores one too. Readings come from the seed and their\n"
         "number, stamped by the instrument's clock (a set clock shows)",
         [](options &o, const std::string &v) {
             char *end = nullptr;
             double s = v.empty() ? 0 : std::strtod(v.c_str(), &end);
             // An empty value leaves end null, so that test must come before *end. The range is
             // written as a negated "inside" test so that NaN, which fails every comparison, is
             // refused as well.
             if (v.empty() || *end != 0 || !(s >= 0.001 && s <= 86400))
                 return std::string("expected seconds, 0.001 to 86400");
             // Rounds to the nearest millisecond: 2.5 s gives 2500.5, cut to 2500, and 0.0015 s
             // gives 2. The lower bound of 1 keeps a tiny interval from becoming 0, the value main
             // uses to turn timed readings off for the second instrument.
             o.measure_every_ms = std::max<int64_t>(1, int64_t(s * 1000 + 0.5));
             return std::string();
         }},
        {"--numbering", "fresh|continue", g_week,
         "values of the readings after a log clear (8206): fresh starts again\n"
         "with the first log's values and flags at the same indices (its holes\n"
         "too), beyond its end above its highest value; continue (the default)\n"
         "goes on above the highest value below 2^31 ever used",
         [](options &o, const std::string &v) {
             // Any other spelling is refused without touching the current setting.
             if (v == "fresh")
                 o.numbers = numbering::fresh;
             else if (v == "continue")
                 o.numbers = numbering::continued;
             else
                 return std::string("expected fresh or continue");
             return std::string();
         }},
        {"--archive", "DIR", g_week,
         "write every record file the instrument ever holds once, whole (a\n"
         "temporary, then a rename), before its table shows it, to\n"
         "DIR/log-L/meas%.4d.dat, L = 1 for the log at start and one more after\n"
         "each clear carried out; and DIR/log-L/entries.txt, a line \"INDEX VALUE\n"
         "FLAGS\" (decimal, the value unsigned) per entry holding a record,\n"
         "rewritten the same way whenever that log changes. DIR must not hold a\n"
         "log-1 yet",
         folder(&options::archive_dir)},

        {"--fault-seed", "N", g_faults, "seed of the fault decisions (default: --seed)",
         number(0, INT64_MAX, "expected a number", [](O o, L n) { o.fault_seed = uint64_t(n); })},
        {"--noise", "P", g_faults, "junk bytes before an answer with chance P",
         fraction(&fault_config::noise)},
        {"--noise-len", "N", g_faults, "junk bytes each time (default 8)",
         number(1, 4096, "expected 1 to 4096", [](O o, L n) { o.faults.noise_len = int(n); })},
        {"--noise-markers", nullptr, g_faults,
         "junk may hold marker pieces and false headers, also at its end",
         [](options &o, const std::string &) {
             // A member of the nested fault settings, which flag() cannot address, hence the
             // handler of its own.
             o.faults.noise_markers = true;
             return std::string();
         }},
        {"--corrupt", "P", g_faults, "a broken header or payload check with chance P",
         fraction(&fault_config::corrupt)},
        {"--drop", "P", g_faults, "no answer with chance P", fraction(&fault_config::drop)},
        {"--drop-nth", "N", g_faults, "no answer to the N-th request of any code (repeatable)",
         number(1, 1000000000, "expected a request number from 1",
                [](O o, L n) { o.faults.drop_nth.push_back(int(n)); })},
        {"--drop-cmd", "CODE[:N]", g_faults, "no answer to CODE (repeatable)",
         rule_list(&fault_config::drop_cmd)},
        {"--resend", "P", g_faults,
         "resend notice (0x3001, status 0) instead of the answer, chance P",
         fraction(&fault_config::resend)},
        {"--resend-cmd", "CODE[:N]", g_faults, "resend notice for CODE (repeatable)",
         rule_list(&fault_config::resend_cmd)},
        {"--reject", "P", g_faults, "reject notice (0x3002) instead of the answer, chance P",
         fraction(&fault_config::reject)},
        {"--reject-cmd", "CODE[:N]", g_faults, "reject notice for CODE (repeatable)",
         rule_list(&fault_config::reject_cmd)},
        {"--fail-fw", nullptr, g_faults, "reject every firmware version request (8001)",
         [](options &o, const std::string &) {
             // Shorthand for --reject-cmd 8001: the same list gets the same rule, with 0 as the
             // request number so that each such request matches. It adds to other reject rules
             // instead of replacing them.
             o.faults.reject_cmd.push_back({8001, 0, 0});
             return std::string();
         }},
        {"--delay", "P", g_faults, "answer late with chance P, by --delay-ms",
         fraction(&fault_config::delay)},
        {"--delay-ms", "MS[,MS...]", g_faults,
         "delay of --delay (default 1500, past the 800 and 1000 ms time-outs);\n"
         "with a list, each late answer takes one of the values (seeded);\n"
         "answers go out in order, so a late one holds back those behind it",
         delay_list},
        {"--delay-cmd", "CODE:MS[:N]", g_faults, "answer CODE after MS ms (repeatable)",
         delay_rule},
        {"--baud", "N", g_faults, "send no faster than N/10 bytes per second",
         number(10, 100000000, "expected 10 to 100000000", [](O o, L n) { o.baud = int(n); })},
        {"--unplug-after", "N", g_faults, "unplug once the answer to the N-th request has gone",
         number(1, 1000000000, "expected a request count from 1",
                [](O o, L n) { o.faults.unplug_after = int(n); })},
        {"--unplug-cmd", "CODE:N", g_faults,
         "unplug once the answer to CODE's N-th request has gone\n"
         "(USB: a remove uevent and the device goes, once the host has read\n"
         "the answer; pty and TCP: close and exit); later requests get no answer;\n"
         "an unplug happens once, whichever option asked for it",
         unplug_rule},
        {"--replug-ms", "MS", g_faults,
         "USB only, with an unplug option: MS ms after the unplug the same\n"
         "instrument (serial number, log, state, request counts) is plugged in\n"
         "again at the same port with the same product id, under a new tty name,\n"
         "with \"add\" uevents",
         number(1, 600000, "expected milliseconds, 1 to 600000",
                [](O o, L n) { o.replug_ms = int(n); })},
        {"--unplug-linger-ms", "MS", g_faults,
         "USB only, with an unplug option: the device stays in the testbed MS ms\n"
         "after its remove uevent, as a node that outlives the event (--replug-ms\n"
         "then counts from its removal)",
         number(1, 600000, "expected milliseconds, 1 to 600000",
                [](O o, L n) { o.unplug_linger_ms = int(n); })},
        {"--short-read", nullptr, g_faults, "every file read delivers 0 bytes",
         [](options &o, const std::string &) {
             // Applies to all records; --short-read-record below sets a separate field for a
             // single one.
             o.reads.empty_all = true;
             return std::string();
         }},
        {"--short-read-record", "N", g_faults,
         "every read of entry N's record delivers 0 bytes (-1: meas/last.dat)",
         number(-1, max_entries - 1, "expected an entry index (-1: last.dat)",
                [](O o, L n) { o.reads.empty_record = int(n); })},
        {"--fail-read", "N:K[:S]", g_faults,
         "the K-th read of entry N's record answers status S (default 1)", fail_read_rule},

        {"--read-log", "FILE", g_reads,
         "append a line to FILE for each file read (8211) whose answer is sent\n"
         "with status 0: \"NAME OFFSET ASKED DELIVERED\" (byte counts), and \"clear\"\n"
         "for each log clear (8206) carried out, even if its answer is dropped;\n"
         "flushed line by line. Reads that were rejected, met with a resend\n"
         "notice, dropped or answered with an error status are not logged",
         [](options &o, const std::string &v) {
             // The same check as folder(), with a message that asks for a file.
             o.read_log = v;
             return need(!v.empty(), "expected a file");
         }},
    };
    return t;
}

const char *const usage_lines =
    "usage: vexmo-sim [options] (--tcp PORT | --pty | --usb [usb options] -- PROGRAM [ARGS])\n"
    "       vexmo-sim [log options] --save-log DIR\n\n"
    "Simulates the measuring instrument: answers every command of the generic and the measuring\n"
    "command set with a model made from a seed or loaded from a folder.\n\n";

const char *const footer_text =
    "A refused or dropped request is still counted. Requests that were rejected or met with a\n"
    "resend notice are not carried out; dropped ones are.\n\n"
    "Exit status: 0 stopped normally; 1 an error (a port, a log folder, the request log, a\n"
    "re-plug); 2 a bad command line; with --usb, PROGRAM's exit status.";

// Our own usage lines in place of CLI11's one-line "Usage: vexmo-sim [OPTIONS]".
class help_format : public CLI::Formatter {
public:
    // The line breaks inside the table's help texts assume this column, so a change here affects
    // the layout of every multi-line entry.
    help_format() { column_width(24); }
    std::string make_description(const CLI::App *) const override { return ""; }
    std::string make_usage(const CLI::App *, std::string) const override { return usage_lines; }
    // One blank line between groups, as make_groups puts it there already.
    std::string make_group(std::string group, bool positional,
                           std::vector<const CLI::Option *> opts) const override {
        // Compares the heading's text, not its address, since CLI11 passes the group name on as
        // its own string. The note has to be added here because it contains line breaks.
        std::string out = group + (group == g_faults ? faults_note : "") + ":\n";
        for (const CLI::Option *opt : opts)
            out += make_option(opt, positional);
        return out;
    }
};

// A value refused by its option's check: "--OPTION VALUE: what is expected".
struct refused_value : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The simulator's command line, storing into o. Each option's check runs as the option is
// read, so the first bad value on the line is the one reported.
std::unique_ptr<CLI::App> make_app(options &o) {
    auto app = std::make_unique<CLI::App>("", "vexmo-sim");
    // Called without arguments this removes CLI11's built-in help flag. Otherwise the table's own
    // "-h,--help" would clash with it, and help would be raised as an exception instead of being
    // stored in o.help.
    app->set_help_flag();
    app->formatter(std::make_shared<help_format>());
    app->footer(footer_text);
    for (const option_def &d : table()) {
        CLI::Option *opt;
        if (d.value) {
            opt = app->add_option(
                d.names,
                [&o, &d](const CLI::results_t &r) {
                    // One occurrence of the option carries one value, so the first result is all
                    // there is.
                    const std::string v = r.empty() ? std::string() : r.front();
                    if (std::string err = d.apply(o, v); !err.empty()) {
                        std::string name = d.names;
                        // Names the option by its last spelling: for "-x,--long" the text after
                        // the comma is used, and with no comma rfind gives npos, which plus 1
                        // wraps to 0 and keeps the whole name. A port of 70000 reads "--tcp 70000:
                        // expected a port 0 to 65535". Throwing, rather than returning false,
                        // keeps this text in place of CLI11's generic conversion error.
                        throw refused_value(name.substr(name.rfind(',') + 1) + " " + v + ": " +
                                            err);
                    }
                    return true;
                },
                d.help);
            opt->type_name(d.value);
        } else {
            opt = app->add_flag_callback(
                d.names, [&o, &d] { d.apply(o, ""); }, d.help);
            // Refuses a value attached to a flag, such as "--pty=false", which CLI11 would
            // otherwise accept.
            opt->disable_flag_override();
        }
        // Without trigger_on_parse the callbacks would wait until the whole line had been read. It
        // also makes a repeated option run its handler once per occurrence with that occurrence's
        // value, which --drop-cmd and the other repeatable options need to collect all their
        // rules.
        opt->group(d.group)->trigger_on_parse();
    }
    // Changes only the help: --usb is registered as a flag, and the program it needs is taken from
    // behind the "--".
    app->get_option("--usb")->option_text("-- PROGRAM ...");
    return app;
}

} // namespace

// Does not print or exit; the caller finds any problem in the result's error field. The order
// matters: split off the program, read the options one by one, then check how they combine, which
// makes sense only once all of them are known.
parse_result parse_options(int argc, const char *const *argv) {
    parse_result r;
    options &o = r.opt;
    // Everything after the first "--" is the program for --usb, untouched by the parser.
    int own = 1;
    // For "vexmo-sim --usb -- prog -x" own stops at 2, so the parser sees only the first two words
    // and child becomes {prog, -x}. Without a "--" own ends at argc and child stays empty. Later
    // "--" words belong to the program.
    while (own < argc && std::string(argv[own]) != "--")
        ++own;
    for (int i = own + 1; i < argc; ++i)
        o.child.push_back(argv[i]);
    try {
        // The parser is a temporary that is gone after this statement; what it read remains in o.
        make_app(o)->parse(own, argv);
    } catch (const std::runtime_error &e) { // refused_value or CLI::Error
        r.error = e.what();
        return r;
    }
    // Help and version need no front end, so the rules below, such as "nothing to do", must not
    // apply to them. A bad value on the same line has already been reported above.
    if (o.help || o.version)
        return r;
    // The first rule that matches gives the only message. The tests recognise an option that was
    // not given by its resting value: entries below 0, and 0 for replug_ms, unplug_linger_ms and
    // unplug_after, whose accepted ranges start at 1. So --entries 0 counts as given and is
    // refused together with --load.
    if (o.mode == front_end::usb && o.child.empty())
        r.error = "--usb needs a program to run: --usb [options] -- PROGRAM [ARGS]";
    else if (o.mode != front_end::usb && !o.child.empty())
        r.error = "a program after -- is run only with --usb";
    else if (o.mode == front_end::none && o.save_dir.empty())
        r.error = "nothing to do: give --tcp PORT, --pty, --usb or --save-log DIR";
    else if (!o.load_dir.empty() && o.entries >= 0)
        r.error = "--entries makes a log; it cannot be combined with --load";
    else if (o.replug_ms > 0 && o.mode != front_end::usb)
        r.error = "--replug-ms works only with --usb (over a pty or TCP an unplug ends the "
                  "simulator)";
    else if (o.replug_ms > 0 && o.faults.unplug_after == 0 && !o.faults.unplug_cmd)
        r.error = "--replug-ms needs --unplug-after N or --unplug-cmd CODE:N";
    else if (o.unplug_linger_ms > 0 && o.mode != front_end::usb)
        r.error = "--unplug-linger-ms works only with --usb";
    else if (o.unplug_linger_ms > 0 && o.faults.unplug_after == 0 && !o.faults.unplug_cmd)
        r.error = "--unplug-linger-ms needs --unplug-after N or --unplug-cmd CODE:N";
    else if (!o.read_log.empty() && o.mode == front_end::none)
        r.error = "--read-log needs a front end: --tcp PORT, --pty or --usb";
    else if (!o.archive_dir.empty() && o.mode == front_end::none)
        r.error = "--archive needs a front end: --tcp PORT, --pty or --usb";
    return r;
}

std::string usage_text() {
    // make_app needs an options object to bind to, but producing the help runs no handler, so this
    // one stays at its defaults.
    options unused;
    return make_app(unused)->help();
}

// The two parts are joined as adjacent string literals at compile time, so VEXMO_SIM_VERSION must
// be defined as a quoted string.
const char *version_text() { return "vexmo-sim " VEXMO_SIM_VERSION; }

} // namespace vexsim
