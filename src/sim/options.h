// SPDX-License-Identifier: MIT
// Command line of vexmo-sim.
#ifndef VEXSIM_OPTIONS_H
#define VEXSIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "civil_time.h"
#include "faults.h"
#include "instrument.h"

namespace vexsim {

enum class front_end { none, tcp, pty, usb };

struct options {
    bool help = false;
    bool version = false;
    bool verbose = false;
    front_end mode = front_end::none;
    int tcp_port = 0;
    int devices = 1;
    uint16_t usb_pid = 0x0c44;
    bool idle_second = false;
    std::vector<std::string> child; // after "--"
    double lifetime_s = 0;          // 0: until stopped

    uint64_t seed = 1;
    int entries = -1;
    std::string load_dir;
    std::string save_dir;

    std::optional<std::string> serial, fw;
    std::optional<uint32_t> model_rev;
    std::optional<civil_time> time;
    bool freeze_clock = false;
    std::optional<uint32_t> entry_count;
    int params_size = 319;
    int read_limit = 3996;        // bytes a file read delivers at most
    int64_t measure_every_ms = 0; // first instrument: a new reading this often; 0: none
    numbering numbers = numbering::continued;
    std::string archive_dir; // first instrument: every record file of every log

    std::optional<uint64_t> fault_seed;
    fault_config faults;
    read_faults reads;
    int baud = 0;
    int replug_ms = 0; // USB: plug the instrument in again this long after an unplug; 0: never
    int unplug_linger_ms = 0; // USB: the device outlives its remove uevent this long
    std::string read_log;     // file that gets a line per answered file read and log clear
};

struct parse_result {
    options opt;
    std::string error; // empty when the command line is good
};

// Reads the command line (argv[0] is the program); a bad option or value, or options that do
// not go together, give a one-line error naming them. With --help or --version set, the
// options' combination is not checked.
parse_result parse_options(int argc, const char *const *argv);
// The --help text: usage, every option by group, and notes.
std::string usage_text();
// The --version line: "vexmo-sim MAJOR.MINOR.PATCH".
const char *version_text();

} // namespace vexsim

#endif
