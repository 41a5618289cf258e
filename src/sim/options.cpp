// SPDX-License-Identifier: MIT
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "sim_log.h"

namespace vexsim {

namespace {

// Parses the whole of s as an integer in [lo, hi]. Base 0 lets strtoll read the base from the
// prefix: "10" is 10, "0x10" is 16 and "010" is 8. out is written even when the range check then
// fails, so callers may use it only after a true result.
bool to_ll(const std::string &s, long long lo, long long hi, long long &out, int base = 0) {
    // strtoll reads an empty string as 0 with end on the terminator, so without this test
    // "--seed=" would pass as 0.
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail below.
    errno = 0;
    char *end = nullptr;
    out = std::strtoll(s.c_str(), &end, base);
    // A non-zero *end means text was left over, as in "12x", or that no digits were found at all.
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

// Works like to_ll for a decimal fraction: "0.25" passes, "1.5" and "0.5x" do not. NaN fails both
// comparisons and infinity fails the upper one, so neither gets through. out may hold a refused
// value after false.
bool to_fraction(const std::string &s, double &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == 0 && out >= 0 && out <= 1;
}

// CODE[:A[:B]] with a command code and up to two numbers after it.
bool to_rule(const std::string &s, int max_numbers, long long &code, std::vector<long long> &nums) {
    // The split keeps empty parts, so "8001:" gives "8001" and "", and to_ll then refuses the
    // empty one. A string without a colon gives one part.
    size_t pos = 0;
    std::vector<std::string> parts;
    for (;;) {
        size_t colon = s.find(':', pos);
        // When no colon is left the length is npos, which makes substr take the rest of the
        // string.
        parts.push_back(s.substr(pos, colon == std::string::npos ? colon : colon - pos));
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    // The code counts as one part on top of max_numbers: with max_numbers 2, "8001:5:3" fits and a
    // fourth part is refused. The bound 65535 lets callers narrow the code to uint16_t without
    // loss.
    if (parts.size() > size_t(max_numbers) + 1 || !to_ll(parts[0], 0, 65535, code))
        return false;
    nums.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        long long v;
        // Numbers start at 1, which leaves 0 free for callers to store when no number was given.
        // The upper bound fits an int, so their casts lose nothing. On failure nums may hold the
        // numbers read so far.
        if (!to_ll(parts[i], 1, 1000000000, v))
            return false;
        nums.push_back(v);
    }
    return true;
}

using handler = std::function<std::string(options &, const std::string &)>;

// One row of the option table. parse_options uses takes_value to decide whether to fetch a value
// before it calls apply; apply stores the setting and returns an empty string, or the text that
// explains why the value was refused.
struct option_def {
    bool takes_value;
    handler apply;
};

// Turns a check into a handler's result, where an empty string means accepted.
std::string need(bool ok, const char *what) { return ok ? "" : what; }

// The member pointer is captured by value, so the handler stays valid after this function returns
// and one factory serves every bool directly in options. The value argument is ignored because
// parse_options refuses one for rows with takes_value false.
handler flag(bool options::*field) {
    return [=](options &o, const std::string &) {
        o.*field = true;
        return std::string();
    };
}

// Each use overwrites the mode, so the last front end on the command line wins: "--pty --usb"
// leaves usb.
handler mode(front_end m) {
    return [=](options &o, const std::string &) {
        o.mode = m;
        return std::string();
    };
}

// A whole number in [lo, hi] stored through set; base 16 takes hexadecimal without "0x".
template <class Set>
handler number(long long lo, long long hi, const char *what, Set set, int base = 0) {
    // The lambda keeps the pointer what, not a copy of its text, so what must outlive the table;
    // string literals do. set runs only after the range check, so lo and hi must keep n within the
    // type that set casts to.
    return [=](options &o, const std::string &v) {
        long long n;
        if (!to_ll(v, lo, hi, n, base))
            return std::string(what);
        set(o, n);
        return std::string();
    };
}

// The value is stored before its length is checked; that is enough because parse_options stops
// with an error on any message. An empty value is accepted and leaves the optional set, which
// differs from the option not being given. The message spells out max_name and has to change with
// it.
handler text(std::optional<std::string> options::*field) {
    return [=](options &o, const std::string &v) {
        o.*field = v;
        return need(v.size() <= max_name, "at most 32 characters");
    };
}

// An empty folder is refused because parse_options reads an empty load_dir or save_dir as "not
// given".
handler folder(std::string options::*field) {
    return [=](options &o, const std::string &v) {
        o.*field = v;
        return need(!v.empty(), "expected a folder");
    };
}

// Takes members of fault_config, not of options, and lets to_fraction write straight into the
// field.
handler fraction(double fault_config::*field) {
    return [=](options &o, const std::string &v) {
        return need(to_fraction(v, o.faults.*field), "expected a fraction 0 to 1");
    };
}

// Every use appends a rule, which makes these options repeatable. The second member is N, with 0
// when none was given: "8001:3" is stored as {8001, 3, 0} and "8001" as {8001, 0, 0}.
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

// The command line has the delay before the count, while code_rule is filled with the count first:
// "8001:1500:2" becomes {8001, 2, 1500}, and "8001:1500" becomes {8001, 0, 1500}.
std::string delay_rule(options &o, const std::string &v) {
    long long code;
    std::vector<long long> n;
    // n.empty() has to be tested before n[0] is read. to_rule allows numbers up to 1000000000, so
    // the tighter limit for a delay is applied here.
    if (!to_rule(v, 2, code, n) || n.empty() || n[0] > 600000)
        return "expected CODE:MS or CODE:MS:N";
    o.faults.delay_cmd.push_back({uint16_t(code), n.size() > 1 ? int(n[1]) : 0, int(n[0])});
    return "";
}

// MS or MS,MS,...: the delays that --delay picks from.
std::string delay_list(options &o, const std::string &v) {
    // The list is built locally and moved in at the end, so a bad item leaves delay_ms as it was.
    // A second --delay-ms replaces the first list and does not extend it.
    std::vector<int> list;
    for (size_t pos = 0;;) {
        size_t comma = v.find(',', pos);
        long long ms;
        // An empty item, as in "100,,200" or after a trailing comma, is refused by to_ll.
        if (!to_ll(v.substr(pos, comma == std::string::npos ? comma : comma - pos), 1, 600000,
                   ms))
            return "expected MS or MS,MS,... (each 1 to 600000)";
        list.push_back(int(ms));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    o.faults.delay_ms = std::move(list);
    return "";
}

// Unlike the list rules, N is required and there is one slot, so a later --unplug-cmd replaces an
// earlier one.
std::string unplug_rule(options &o, const std::string &v) {
    long long code;
    std::vector<long long> n;
    if (!to_rule(v, 1, code, n) || n.empty())
        return "expected CODE:N";
    o.faults.unplug_cmd = code_rule{uint16_t(code), int(n[0]), 0};
    return "";
}

// N:K[:STATUS]; the index may be -1, so it is split off by hand.
std::string fail_read_rule(options &o, const std::string &v) {
    size_t colon = v.find(':');
    long long index, unused;
    std::vector<long long> n;
    // to_rule expects a code first and refuses negative ones, so the index is parsed here and a
    // dummy code 0 is put before the rest. "-1:2:5" gives index -1, then "0:2:5" gives n = {2, 5}:
    // the second read fails with status 5. The colon test must come first, since substr(colon + 1)
    // relies on it.
    if (colon == std::string::npos || !to_ll(v.substr(0, colon), -1, max_entries - 1, index) ||
        !to_rule("0:" + v.substr(colon + 1), 2, unused, n) || n.empty() ||
        (n.size() > 1 && n[1] > 255))
        return "expected N:K or N:K:STATUS (record N's K-th read, status 1 to 255)";
    o.reads.fail_record = int(index);
    o.reads.fail_nth = int(n[0]);
    // to_rule has already refused 0 and the test above refuses more than 255, so the cast keeps
    // the value and the status is never 0.
    o.reads.fail_status = uint8_t(n.size() > 1 ? n[1] : 1);
    return "";
}

// Maps full option names to their handlers. The short forms -h and -v are not keys; parse_options
// rewrites them first.
const std::map<std::string, option_def> &table() {
    using O = options &;
    using L = long long;
    // Built once, on the first call, and kept for the life of the process, so iterators that
    // parse_options holds stay valid. The bounds of each number row must fit the cast in its
    // setter, as 0xFFFF does for uint16_t, and the limits written in the messages must be changed
    // along with them. --pid is the one row read in base 16: "0c44" is 3140.
    static const std::map<std::string, option_def> t = {
        {"--help", {false, flag(&options::help)}},
        {"--verbose", {false, flag(&options::verbose)}},
        {"--tcp", {true, [](options &o, const std::string &v) {
                       // --tcp chooses the front end as well as the port, so it needs its own
                       // handler, which then hands the value to a number handler made on the spot.
                       o.mode = front_end::tcp;
                       return number(0, 65535, "expected a port 0 to 65535",
                                     [](O o, L n) { o.tcp_port = int(n); })(o, v);
                   }}},
        {"--pty", {false, mode(front_end::pty)}},
        {"--usb", {false, mode(front_end::usb)}},
        {"--devices",
         {true, number(0, 2, "expected 0, 1 or 2", [](O o, L n) { o.devices = int(n); })}},
        {"--pid", {true, number(
                             0, 0xFFFF, "expected a hexadecimal product id such as 0c44",
                             [](O o, L n) { o.usb_pid = uint16_t(n); }, 16)}},
        {"--idle-second", {false, flag(&options::idle_second)}},
        {"--lifetime", {true, number(1, 86400, "expected whole seconds, 1 to 86400",
                                     [](O o, L n) { o.lifetime_s = double(n); })}},
        {"--seed", {true, number(0, INT64_MAX, "expected a number",
                                 [](O o, L n) { o.seed = uint64_t(n); })}},
        {"--entries", {true, number(0, max_entries, "expected 0 to 65536",
                                    [](O o, L n) { o.entries = int(n); })}},
        {"--load", {true, folder(&options::load_dir)}},
        {"--save-log", {true, folder(&options::save_dir)}},
        {"--serial", {true, text(&options::serial)}},
        {"--fw", {true, text(&options::fw)}},
        {"--model-rev", {true, number(0, 0xFFFFFFFFll, "expected a 32-bit number",
                                      [](O o, L n) { o.model_rev = uint32_t(n); })}},
        {"--time", {true, [](options &o, const std::string &v) {
                        // The result is stored unchecked; an empty optional is what shows that the
                        // text could not be read.
                        o.time = parse_civil(v);
                        return need(o.time.has_value(), "expected \"YYYY-MM-DD HH:MM:SS\"");
                    }}},
        {"--freeze-clock", {false, flag(&options::freeze_clock)}},
        {"--entry-count", {true, number(0, 0xFFFFFFFFll, "expected a 32-bit number",
                                        [](O o, L n) { o.entry_count = uint32_t(n); })}},
        {"--params-size", {true, number(L(params_count_offset + 4), L(params_size),
                                        "expected 98 to 4319",
                                        [](O o, L n) { o.params_size = int(n); })}},
        {"--fault-seed", {true, number(0, INT64_MAX, "expected a number",
                                       [](O o, L n) { o.fault_seed = uint64_t(n); })}},
        {"--noise", {true, fraction(&fault_config::noise)}},
        {"--noise-len", {true, number(1, 4096, "expected 1 to 4096",
                                      [](O o, L n) { o.faults.noise_len = int(n); })}},
        {"--noise-markers", {false, [](options &o, const std::string &) {
                                 // flag() takes members of options only, and this one sits in the
                                 // nested fault_config.
                                 o.faults.noise_markers = true;
                                 return std::string();
                             }}},
        {"--corrupt", {true, fraction(&fault_config::corrupt)}},
        {"--drop", {true, fraction(&fault_config::drop)}},
        {"--drop-nth", {true, number(1, 1000000000, "expected a request number from 1",
                                     [](O o, L n) { o.faults.drop_nth.push_back(int(n)); })}},
        {"--drop-cmd", {true, rule_list(&fault_config::drop_cmd)}},
        {"--resend", {true, fraction(&fault_config::resend)}},
        {"--resend-cmd", {true, rule_list(&fault_config::resend_cmd)}},
        {"--reject", {true, fraction(&fault_config::reject)}},
        {"--reject-cmd", {true, rule_list(&fault_config::reject_cmd)}},
        {"--fail-fw", {false, [](options &o, const std::string &) {
                           // Adds the same rule as "--reject-cmd 8001", with 0 for N, next to any
                           // reject rules already given.
                           o.faults.reject_cmd.push_back({8001, 0, 0});
                           return std::string();
                       }}},
        {"--delay", {true, fraction(&fault_config::delay)}},
        {"--delay-ms", {true, delay_list}},
        {"--delay-cmd", {true, delay_rule}},
        {"--baud", {true, number(10, 100000000, "expected 10 to 100000000",
                                 [](O o, L n) { o.baud = int(n); })}},
        {"--unplug-after", {true, number(1, 1000000000, "expected a request count from 1",
                                         [](O o, L n) { o.faults.unplug_after = int(n); })}},
        {"--unplug-cmd", {true, unplug_rule}},
        {"--replug-ms", {true, number(1, 600000, "expected milliseconds, 1 to 600000",
                                      [](O o, L n) { o.replug_ms = int(n); })}},
        {"--read-log", {true, [](options &o, const std::string &v) {
                            // An empty name is refused because parse_options takes an empty
                            // read_log to mean that no log was asked for.
                            o.read_log = v;
                            return need(!v.empty(), "expected a file");
                        }}},
        {"--short-read", {false, [](options &o, const std::string &) {
                              o.reads.empty_all = true;
                              return std::string();
                          }}},
        {"--short-read-record",
         {true, number(-1, max_entries - 1, "expected an entry index (-1: last.dat)",
                       [](O o, L n) { o.reads.empty_record = int(n); })}},
        {"--fail-read", {true, fail_read_rule}},
    };
    return t;
}

} // namespace

// Applies the options from left to right and stops at the first error, leaving opt partly filled,
// so callers must look at error before they use opt. Rules that join several options are checked
// after the loop, which makes the order of options irrelevant to them.
parse_result parse_options(int argc, const char *const *argv) {
    parse_result r;
    options &o = r.opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Everything after "--" goes to the child unread, so its own options, even names known
        // here, are not taken as the simulator's. The inner loop uses up argv.
        if (arg == "--") {
            for (++i; i < argc; ++i)
                o.child.push_back(argv[i]);
            break;
        }
        // Only the exact short forms are rewritten, so "-vh" ends as an unknown option.
        if (arg == "-h")
            arg = "--help";
        if (arg == "-v")
            arg = "--verbose";
        std::string value;
        bool inline_value = false;
        // Splits at the first '=' only: "--load=a=b" gives the value "a=b". The value has to be
        // copied out before resize cuts it off the name.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inline_value = true;
        }
        // Names must match in full. A plain word without dashes is looked up too and is reported
        // as unknown.
        auto it = table().find(arg);
        if (it == table().end()) {
            r.error = "unknown option " + arg;
            return r;
        }
        // inline_value, not an empty value, tells whether one was given: "--serial=" passes an
        // empty text on, while a bare "--serial" takes the next argument.
        if (it->second.takes_value && !inline_value) {
            if (i + 1 >= argc) {
                r.error = arg + " needs a value";
                return r;
            }
            // The next argument is taken whatever it looks like. This lets "--short-read-record
            // -1" work, and it also means that "--load --" uses "--" as the folder.
            value = argv[++i];
        } else if (!it->second.takes_value && inline_value) {
            r.error = arg + " takes no value";
            return r;
        }
        // The handler has the last word on the value; its message is put after the option and the
        // value as they were understood.
        if (std::string err = it->second.apply(o, value); !err.empty()) {
            r.error = arg + " " + value + ": " + err;
            return r;
        }
    }
    // Help skips the checks below, or "--help" alone would fail with "nothing to do". It does not
    // end the loop, so a bad option anywhere before "--" is still an error.
    if (o.help)
        return r;
    // Only the first broken rule is reported. The tests rely on the defaults meaning "not given":
    // entries starts at -1, so "--entries 0" with --load is still a conflict, while replug_ms and
    // unplug_after use 0, which their options refuse. With no front end, --save-log alone passes
    // the third test, so --read-log needs its own test at the end.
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
    else if (!o.read_log.empty() && o.mode == front_end::none)
        r.error = "--read-log needs a front end: --tcp PORT, --pty or --usb";
    return r;
}

// The defaults and limits in this text are copies of the initializers in options and the ranges in
// table(), such as 319 and 98 to 4319, so they must be changed together. The text contains "%.4d",
// so it has to be printed as plain data and not used as a printf format.
const char *usage_text() {
    return R"(usage: vexmo-sim [options] (--tcp PORT | --pty | --usb [usb options] -- PROGRAM [ARGS])
       vexmo-sim [log options] --save-log DIR

Simulates the measuring instrument: answers every command of the generic and the measuring
command set with a model made from a seed or loaded from a folder.

Front ends (one):
  --tcp PORT            listen on 127.0.0.1:PORT (0 picks a port); prints the port
  --pty                 serve a pseudo terminal; prints the slave path
  --usb -- PROGRAM ...  run PROGRAM in a umockdev testbed that holds the instrument as a USB
                        serial device (vendor 1781), serve it until PROGRAM exits and exit with
                        PROGRAM's exit code; PROGRAM's output passes through unchanged
  --devices N           USB only: 0 (none attached), 1 (default) or 2 instruments
  --idle-second         USB only: the second instrument never answers (default: its own model)
  --pid HEX             USB product id (default 0c44)
  --lifetime SEC        stop after SEC seconds (a USB child is then terminated)
  -v, --verbose         log requests and answers on stderr
  -h, --help            this text

Log and model:
  --seed N              log generator seed (default 1); the same seed gives the same log
  --entries N           entries to generate (default 40; the first 24 cover every variant)
  --load DIR            load the log from DIR (manifest.txt and meas/meas%.4d.dat files)
  --save-log DIR        write the log to DIR in the same form; without a front end, then exit
  --serial TEXT         serial number (default A1234567); identification needs a leading "A"
  --fw TEXT             firmware version (default 2.15)
  --model-rev N         model revision (default 3)
  --time "YYYY-MM-DD HH:MM:SS"  clock start (default: the host's local time)
  --freeze-clock        the clock does not run
  --entry-count N       entry count reported in the parameter block (default: the table size)
  --params-size N       bytes that a parameter read answers, 98 to 4319 (default 319)

Faults (fractions are 0 to 1; decisions are seeded and depend on the command code and how many
requests of that code came before; CODE is a decimal command code, N counts that code's
requests from 1, and a rule without N hits every request of that code):
  --fault-seed N        seed of the fault decisions (default: --seed)
  --noise P             junk bytes before an answer with chance P
  --noise-len N         junk bytes each time (default 8)
  --noise-markers       junk may hold marker pieces and false headers, also at its end
  --corrupt P           a broken header or payload check with chance P
  --drop P              no answer with chance P
  --drop-nth N          no answer to the N-th request of any code (repeatable)
  --drop-cmd CODE[:N]   no answer to CODE (repeatable)
  --resend P            resend notice (0x3001, status 0) instead of the answer, chance P
  --resend-cmd CODE[:N] resend notice for CODE (repeatable)
  --reject P            reject notice (0x3002) instead of the answer, chance P
  --reject-cmd CODE[:N] reject notice for CODE (repeatable)
  --fail-fw             reject every firmware version request (8001)
  --delay P             answer late with chance P, by --delay-ms
  --delay-ms MS[,MS...] delay of --delay (default 1500, past the 800 and 1000 ms time-outs);
                        with a list, each late answer takes one of the values (seeded);
                        answers go out in order, so a late one holds back those behind it
  --delay-cmd CODE:MS[:N]  answer CODE after MS ms (repeatable)
  --baud N              send no faster than N/10 bytes per second
  --unplug-after N      unplug once the answer to the N-th request has gone
  --unplug-cmd CODE:N   unplug once the answer to CODE's N-th request has gone
                        (USB: a remove uevent and the device goes, once the host has read
                        the answer; pty and TCP: close and exit); later requests get no answer;
                        an unplug happens once, whichever option asked for it
  --replug-ms MS        USB only, with an unplug option: MS ms after the unplug the same
                        instrument (serial number, log, state, request counts) is plugged in
                        again at the same port with the same product id, under a new tty name,
                        with "add" uevents
  --short-read          every file read delivers 0 bytes
  --short-read-record N every read of entry N's record delivers 0 bytes (-1: meas/last.dat)
  --fail-read N:K[:S]   the K-th read of entry N's record answers status S (default 1)

Request log (first instrument):
  --read-log FILE       append a line to FILE for each file read (8211) whose answer is sent
                        with status 0: "NAME OFFSET ASKED DELIVERED" (byte counts), and "clear"
                        for each log clear (8206) carried out, even if its answer is dropped;
                        flushed line by line. Reads that were rejected, met with a resend
                        notice, dropped or answered with an error status are not logged

A refused or dropped request is still counted. Requests that were rejected or met with a resend
notice are not carried out; dropped ones are.
)";
}

} // namespace vexsim
