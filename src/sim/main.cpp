// SPDX-License-Identifier: MIT
// vexmo-sim: the measuring instrument's side of the protocol, for tests, demos and benchmarks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "front_ends.h"
#include "link_session.h"
#include "log_archive.h"
#include "log_folder.h"
#include "log_gen.h"
#include "options.h"

using namespace vexsim;

namespace {

// Runs the simulated instrument from a command line: options are parsed, a log is generated or
// loaded, option values are laid over it, and the result may be saved before a front end starts.
// The instruments are then built from that log, normally each with a responder that answers for
// it, and handed to the chosen front end, whose return value becomes the exit status. A bad
// command line ends with 2, a failed setup step with 1.
civil_time host_time() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, and its seconds can reach 60 in a leap
    // second, hence the cap at 59.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

// Serial, firmware and revision come from the option, else from the log, else from the
// instrument_config default; the start time ends at the host's clock instead.
instrument_config make_config(const options &opt, const sim_log &log) {
    instrument_config c;
    c.serial = opt.serial.value_or(log.serial.value_or(c.serial));
    c.fw = opt.fw.value_or(log.fw.value_or(c.fw));
    c.model_rev = opt.model_rev.value_or(log.model_rev.value_or(c.model_rev));
    c.start_time = opt.time.value_or(log.time.value_or(host_time()));
    c.frozen_clock = opt.freeze_clock;
    c.reported_count = opt.entry_count;
    c.params_answer_size = opt.params_size;
    c.seed = opt.seed;
    c.reads = opt.reads;
    c.read_limit = size_t(opt.read_limit);
    c.measure_every_ms = opt.measure_every_ms;
    c.numbers = opt.numbers;
    return c;
}

} // namespace

int main(int argc, char **argv) {
    parse_result pr = parse_options(argc, argv);
    if (!pr.error.empty()) {
        std::fprintf(stderr, "vexmo-sim: %s\n(vexmo-sim --help lists the options)\n",
                     pr.error.c_str());
        return 2;
    }
    const options &opt = pr.opt;
    if (opt.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::puts(version_text());
        return 0;
    }
    if (opt.mode == front_end::usb)
        prepare_usb(argv);

    sim_log log;
    if (!opt.load_dir.empty()) {
        // The load and save calls report failure as text, so an empty string means success.
        if (std::string err = load_log_folder(opt.load_dir, log); !err.empty()) {
            std::fprintf(stderr, "vexmo-sim: %s\n", err.c_str());
            return 1;
        }
    } else {
        log = generate_log(opt.seed, opt.entries).log;
    }
    // Given options replace the log's own values before the save below, so a saved folder carries
    // them too.
    if (opt.serial)
        log.serial = opt.serial;
    if (opt.fw)
        log.fw = opt.fw;
    if (opt.model_rev)
        log.model_rev = opt.model_rev;
    if (opt.time)
        log.time = opt.time;
    if (!opt.save_dir.empty()) {
        if (std::string err = save_log_folder(log, opt.save_dir); !err.empty()) {
            std::fprintf(stderr, "vexmo-sim: %s\n", err.c_str());
            return 1;
        }
        // Without a front end the save was the whole job; with one, the same log goes on to be
        // served.
        if (opt.mode == front_end::none)
            return 0;
    }

    // Line by line and flushed, so a test reads every line that was answered so far.
    std::shared_ptr<FILE> read_log;
    if (!opt.read_log.empty()) {
        // "a" keeps the lines of earlier runs, and "e" closes the descriptor on exec, so a started
        // program does not inherit it.
        FILE *f = std::fopen(opt.read_log.c_str(), "ae");
        if (!f) {
            std::fprintf(stderr, "vexmo-sim: cannot open the read log %s: %s\n",
                         opt.read_log.c_str(), std::strerror(errno));
            return 1;
        }
        read_log.reset(f, std::fclose);
    }

    // Declared before devs, so it is destroyed after the instrument that holds a plain pointer to
    // it.
    std::unique_ptr<log_archive> archive;
    if (!opt.archive_dir.empty()) {
        archive = std::make_unique<log_archive>(opt.archive_dir, [](const std::string &err) {
            std::fprintf(stderr, "vexmo-sim: %s\n", err.c_str());
        });
        if (std::string err = archive->prepare(); !err.empty()) {
            std::fprintf(stderr, "vexmo-sim: %s\n", err.c_str());
            return 1;
        }
    }

    install_stop_handlers();
    const int64_t now_ms = monotonic_us() / 1000;
    std::vector<device> devs;
    // Only USB can have 0 or 2 devices; TCP and pty get exactly one, so devs[0] exists for them.
    int count = opt.mode == front_end::usb ? opt.devices : 1;
    for (int i = 0; i < count; ++i) {
        device d;
        fault_config faults = opt.faults;
        faults.seed = opt.fault_seed.value_or(opt.seed);
        if (i == 0) {
            d.inst = std::make_unique<instrument>(make_config(opt, log), log, now_ms);
            d.resp = std::make_unique<responder>(*d.inst, faults);
            if (archive && !d.inst->set_observer(archive.get()))
                return 1; // the archive has said what it could not write
            if (read_log)
                d.resp->set_request_log([read_log](const std::string &line) {
                    std::fprintf(read_log.get(), "%s\n", line.c_str());
                    std::fflush(read_log.get());
                });
        } else {
            // The second instrument: its own log and serial number, and no faults.
            sim_log other =
                opt.load_dir.empty() ? generate_log(opt.seed + 1, opt.entries).log : log;
            instrument_config c = make_config(opt, other);
            c.serial = "A2345678";
            c.reads = {};
            c.measure_every_ms = 0; // the field week is the first instrument's
            d.inst = std::make_unique<instrument>(c, std::move(other), now_ms);
            if (!opt.idle_second)
                d.resp = std::make_unique<responder>(*d.inst, fault_config{});
        }
        // The responder was built from *d.inst, which lives on the heap, so moving the device
        // leaves that address unchanged.
        devs.push_back(std::move(d));
    }
    switch (opt.mode) {
    case front_end::tcp:
        return serve_tcp(opt, devs[0]);
    case front_end::pty:
        return serve_pty(opt, devs[0]);
    case front_end::usb:
        return serve_usb(opt, devs);
    case front_end::none:
        break;
    }
    return 0;
}
