#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include "sim_log.h"

namespace vexsim {

namespace {

bool to_ll(const std::string &s, long long lo, long long hi, long long &out, int base = 0) {
    if (s.empty()) return false;
    errno = 0;
    char *end = nullptr;
    out = std::strtoll(s.c_str(), &end, base);
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

bool to_fraction(const std::string &s, double &out) {
    if (s.empty()) return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == 0 && out >= 0 && out <= 1;
}

// CODE[:A[:B]] with a command code and up to two numbers after it.
bool to_rule(const std::string &s, int max_numbers, long long &code, std::vector<long long> &nums) {
    size_t pos = 0;
    std::vector<std::string> parts;
    for (;;) {
        size_t colon = s.find(':', pos);
        parts.push_back(s.substr(pos, colon == std::string::npos ? colon : colon - pos));
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    if (parts.size() > size_t(max_numbers) + 1 || !to_ll(parts[0], 0, 65535, code)) return false;
    nums.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        long long v;
        if (!to_ll(parts[i], 1, 1000000000, v)) return false;
        nums.push_back(v);
    }
    return true;
}

using handler = std::function<std::string(options &, const std::string &)>;

struct option_def {
    bool takes_value;
    handler apply;
};

std::string need(bool ok, const char *what) { return ok ? "" : what; }

handler fraction(double fault_config::*field, const char *what) {
    return [=](options &o, const std::string &v) { return need(to_fraction(v, o.faults.*field), what); };
}

handler rule_list(std::vector<code_rule> fault_config::*field) {
    return [=](options &o, const std::string &v) -> std::string {
        long long code;
        std::vector<long long> n;
        if (!to_rule(v, 1, code, n)) return "expected CODE or CODE:N";
        (o.faults.*field).push_back({uint16_t(code), n.empty() ? 0 : int(n[0]), 0});
        return "";
    };
}

const std::map<std::string, option_def> &table() {
    static const std::map<std::string, option_def> t = {
        {"--help", {false, [](options &o, const std::string &) { o.help = true; return std::string(); }}},
        {"--verbose", {false, [](options &o, const std::string &) { o.verbose = true; return std::string(); }}},
        {"--tcp", {true, [](options &o, const std::string &v) {
             long long p;
             o.mode = front_end::tcp;
             bool ok = to_ll(v, 0, 65535, p);
             o.tcp_port = int(p);
             return need(ok, "expected a port 0 to 65535");
         }}},
        {"--pty", {false, [](options &o, const std::string &) { o.mode = front_end::pty; return std::string(); }}},
        {"--usb", {false, [](options &o, const std::string &) { o.mode = front_end::usb; return std::string(); }}},
        {"--devices", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, 2, n);
             o.devices = int(n);
             return need(ok, "expected 0, 1 or 2");
         }}},
        {"--pid", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, 0xFFFF, n, 16);
             o.usb_pid = uint16_t(n);
             return need(ok, "expected a hexadecimal product id such as 0c44");
         }}},
        {"--idle-second", {false, [](options &o, const std::string &) { o.idle_second = true; return std::string(); }}},
        {"--lifetime", {true, [](options &o, const std::string &v) {
             char *end = nullptr;
             o.lifetime_s = std::strtod(v.c_str(), &end);
             return need(!v.empty() && *end == 0 && o.lifetime_s > 0, "expected seconds > 0");
         }}},
        {"--seed", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, INT64_MAX, n);
             o.seed = uint64_t(n);
             return need(ok, "expected a number");
         }}},
        {"--entries", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, max_entries, n);
             o.entries = int(n);
             return need(ok, "expected 0 to 65536");
         }}},
        {"--load", {true, [](options &o, const std::string &v) { o.load_dir = v; return need(!v.empty(), "expected a folder"); }}},
        {"--save-log", {true, [](options &o, const std::string &v) { o.save_dir = v; return need(!v.empty(), "expected a folder"); }}},
        {"--serial", {true, [](options &o, const std::string &v) { o.serial = v; return need(v.size() <= max_name, "at most 32 characters"); }}},
        {"--fw", {true, [](options &o, const std::string &v) { o.fw = v; return need(v.size() <= max_name, "at most 32 characters"); }}},
        {"--model-rev", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, 0xFFFFFFFFll, n);
             o.model_rev = uint32_t(n);
             return need(ok, "expected a 32-bit number");
         }}},
        {"--time", {true, [](options &o, const std::string &v) {
             o.time = parse_civil(v);
             return need(o.time.has_value(), "expected \"YYYY-MM-DD HH:MM:SS\"");
         }}},
        {"--freeze-clock", {false, [](options &o, const std::string &) { o.freeze_clock = true; return std::string(); }}},
        {"--entry-count", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, 0xFFFFFFFFll, n);
             o.entry_count = uint32_t(n);
             return need(ok, "expected a 32-bit number");
         }}},
        {"--params-size", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, long(params_count_offset + 4), long(params_size), n);
             o.params_size = int(n);
             return need(ok, "expected 98 to 4319");
         }}},
        {"--fault-seed", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 0, INT64_MAX, n);
             o.fault_seed = uint64_t(n);
             return need(ok, "expected a number");
         }}},
        {"--noise", {true, fraction(&fault_config::noise, "expected a fraction 0 to 1")}},
        {"--noise-len", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 1, 4096, n);
             o.faults.noise_len = int(n);
             return need(ok, "expected 1 to 4096");
         }}},
        {"--noise-markers", {false, [](options &o, const std::string &) { o.faults.noise_markers = true; return std::string(); }}},
        {"--corrupt", {true, fraction(&fault_config::corrupt, "expected a fraction 0 to 1")}},
        {"--drop", {true, fraction(&fault_config::drop, "expected a fraction 0 to 1")}},
        {"--drop-nth", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 1, 1000000000, n);
             o.faults.drop_nth.push_back(int(n));
             return need(ok, "expected a request number from 1");
         }}},
        {"--drop-cmd", {true, rule_list(&fault_config::drop_cmd)}},
        {"--resend", {true, fraction(&fault_config::resend, "expected a fraction 0 to 1")}},
        {"--resend-cmd", {true, rule_list(&fault_config::resend_cmd)}},
        {"--reject", {true, fraction(&fault_config::reject, "expected a fraction 0 to 1")}},
        {"--reject-cmd", {true, rule_list(&fault_config::reject_cmd)}},
        {"--fail-fw", {false, [](options &o, const std::string &) {
             o.faults.reject_cmd.push_back({8001, 0, 0});
             return std::string();
         }}},
        {"--delay", {true, fraction(&fault_config::delay, "expected a fraction 0 to 1")}},
        {"--delay-ms", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 1, 600000, n);
             o.faults.delay_ms = int(n);
             return need(ok, "expected 1 to 600000 ms");
         }}},
        {"--delay-cmd", {true, [](options &o, const std::string &v) -> std::string {
             long long code;
             std::vector<long long> n;
             if (!to_rule(v, 2, code, n) || n.empty() || n[0] > 600000) return "expected CODE:MS or CODE:MS:N";
             o.faults.delay_cmd.push_back({uint16_t(code), n.size() > 1 ? int(n[1]) : 0, int(n[0])});
             return "";
         }}},
        {"--baud", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 10, 100000000, n);
             o.baud = int(n);
             return need(ok, "expected 10 to 100000000");
         }}},
        {"--unplug-after", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, 1, 1000000000, n);
             o.faults.unplug_after = int(n);
             return need(ok, "expected a request count from 1");
         }}},
        {"--unplug-cmd", {true, [](options &o, const std::string &v) -> std::string {
             long long code;
             std::vector<long long> n;
             if (!to_rule(v, 1, code, n) || n.empty()) return "expected CODE:N";
             o.faults.unplug_cmd = code_rule{uint16_t(code), int(n[0]), 0};
             return "";
         }}},
        {"--short-read", {false, [](options &o, const std::string &) { o.reads.empty_all = true; return std::string(); }}},
        {"--short-read-record", {true, [](options &o, const std::string &v) {
             long long n;
             bool ok = to_ll(v, -1, max_entries - 1, n);
             o.reads.empty_record = int(n);
             return need(ok, "expected an entry index (-1: last.dat)");
         }}},
        {"--fail-read", {true, [](options &o, const std::string &v) -> std::string {
             // N:K[:STATUS]; the index may be -1, so it is split off by hand.
             size_t colon = v.find(':');
             long long index, code;
             std::vector<long long> n;
             if (colon == std::string::npos || !to_ll(v.substr(0, colon), -1, max_entries - 1, index) ||
                 !to_rule("0:" + v.substr(colon + 1), 2, code, n) || n.empty() || (n.size() > 1 && n[1] > 255))
                 return "expected N:K or N:K:STATUS (record N's K-th read, status 1 to 255)";
             o.reads.fail_record = int(index);
             o.reads.fail_nth = int(n[0]);
             o.reads.fail_status = uint8_t(n.size() > 1 ? n[1] : 1);
             return "";
         }}},
    };
    return t;
}

} // namespace

parse_result parse_options(int argc, const char *const *argv) {
    parse_result r;
    options &o = r.opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) o.child.push_back(argv[i]);
            break;
        }
        if (arg == "-h") arg = "--help";
        if (arg == "-v") arg = "--verbose";
        std::string value;
        bool inline_value = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inline_value = true;
        }
        auto it = table().find(arg);
        if (it == table().end()) {
            r.error = "unknown option " + arg;
            return r;
        }
        if (it->second.takes_value && !inline_value) {
            if (i + 1 >= argc) {
                r.error = arg + " needs a value";
                return r;
            }
            value = argv[++i];
        } else if (!it->second.takes_value && inline_value) {
            r.error = arg + " takes no value";
            return r;
        }
        if (std::string err = it->second.apply(o, value); !err.empty()) {
            r.error = arg + " " + value + ": " + err;
            return r;
        }
    }
    if (o.help) return r;
    if (o.mode == front_end::usb && o.child.empty())
        r.error = "--usb needs a program to run: --usb [options] -- PROGRAM [ARGS]";
    else if (o.mode != front_end::usb && !o.child.empty())
        r.error = "a program after -- is run only with --usb";
    else if (o.mode == front_end::none && o.save_dir.empty())
        r.error = "nothing to do: give --tcp PORT, --pty, --usb or --save-log DIR";
    else if (!o.load_dir.empty() && o.entries >= 0)
        r.error = "--entries makes a log; it cannot be combined with --load";
    return r;
}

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
  --delay-ms MS         delay of --delay (default 1500, past the 800 and 1000 ms time-outs)
  --delay-cmd CODE:MS[:N]  answer CODE after MS ms (repeatable)
  --baud N              send no faster than N/10 bytes per second
  --unplug-after N      unplug once the answer to the N-th request has gone
  --unplug-cmd CODE:N   unplug once the answer to CODE's N-th request has gone
                        (USB: remove uevents and the device; pty and TCP: close and exit)
  --short-read          every file read delivers 0 bytes
  --short-read-record N every read of entry N's record delivers 0 bytes (-1: meas/last.dat)
  --fail-read N:K[:S]   the K-th read of entry N's record answers status S (default 1)

A refused or dropped request is still counted. Requests that were rejected or met with a resend
notice are not carried out; dropped ones are.
)";
}

} // namespace vexsim
