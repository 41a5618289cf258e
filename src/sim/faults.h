// SPDX-License-Identifier: MIT
// Faults on demand, and the path from one request to the bytes that go back.
// Every decision is a function of the seed, the command code and how many requests of that code
// came before, so extra identification probes do not shift the faults of other commands.
#ifndef VEXSIM_FAULTS_H
#define VEXSIM_FAULTS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"

namespace vexsim {

// A command code, and which of its requests (1-based) are hit: nth 0 means every one.
struct code_rule {
    uint16_t code = 0;
    int nth = 0;
    int delay_ms = 0; // delay rules only
    bool hits(uint16_t c, int n) const { return c == code && (nth == 0 || nth == n); }
};

struct fault_config {
    uint64_t seed = 1;
    double noise = 0; // chance of junk before an answer
    int noise_len = 8;
    bool noise_markers = false; // junk may hold marker pieces and false headers
    double corrupt = 0;         // chance of a broken check byte
    double drop = 0;
    std::vector<int> drop_nth; // counted over all requests, 1-based
    std::vector<code_rule> drop_cmd;
    double resend = 0;
    std::vector<code_rule> resend_cmd;
    double reject = 0;
    std::vector<code_rule> reject_cmd;
    double delay = 0;
    std::vector<int> delay_ms = {1500}; // each delayed answer takes one of these
    std::vector<code_rule> delay_cmd;
    int unplug_after = 0; // requests, 0: never
    std::optional<code_rule> unplug_cmd;
};

struct emission {
    std::vector<uint8_t> bytes;
    int delay_ms = 0; // counted from when the request arrived
};

struct response {
    std::vector<emission> out;
    std::string note;    // what happened, for -v
    bool unplug = false; // unplug once out has gone
};

// Gets "NAME OFFSET ASKED DELIVERED" for each file read whose answer goes out with status 0,
// and "clear" for each log clear carried out (its answer may still be dropped).
using request_log_fn = std::function<void(const std::string &line)>;

// Turns requests into what the instrument sends back, faults included.
class responder {
public:
    responder(instrument &inst, fault_config faults) : inst_(inst), f_(std::move(faults)) {}
    response respond(const frame &req, int64_t now_ms);
    uint64_t requests() const { return total_; }
    void set_request_log(request_log_fn fn) { log_ = std::move(fn); }

private:
    double draw(uint16_t code, int nth, uint64_t salt) const;
    std::vector<uint8_t> noise(uint16_t code, int nth) const;

    instrument &inst_;
    fault_config f_;
    uint64_t total_ = 0;
    std::vector<int> per_code_ = std::vector<int>(65536, 0);
    bool unplugged_ = false; // an unplug happens once: a plugged-in-again instrument stays
    request_log_fn log_;
};

} // namespace vexsim

#endif
