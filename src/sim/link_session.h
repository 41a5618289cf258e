// SPDX-License-Identifier: MIT
// Serves one instrument on one file descriptor: reads requests, queues the answers with their
// delays and sends them, paced when a baud rate is set.
#ifndef VEXSIM_LINK_SESSION_H
#define VEXSIM_LINK_SESSION_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "faults.h"
#include "frame_reader.h"

namespace vexsim {

int64_t monotonic_us();

// Set by SIGINT/SIGTERM; every serving loop checks it.
void install_stop_handlers();
bool stop_requested();

enum class link_kind { stream, pty };

class link_session {
public:
    // A null responder makes an instrument that reads everything and never answers.
    link_session(responder *r, int fd, link_kind kind, int baud, bool verbose, std::string label);

    enum class state { open, closed, unplug };

    // Events to poll for; a negative fd means "not now" (a pty with no one on the other side).
    int poll_fd(int64_t now_us) const;
    short poll_events(int64_t now_us) const;
    // Microseconds until the session has something to do without input; -1: nothing.
    int64_t wait_us(int64_t now_us) const;
    state step(short revents, int64_t now_us);

    void reset(); // forget partial input and pending output (a new client)
    int fd() const { return fd_; }
    size_t queued() const { return queued_; }

private:
    bool read_input(int64_t now_us);
    void process(int64_t now_us);
    void write_output(int64_t now_us);
    void log(const frame &req, const response &res) const;
    void drop_output();

    struct pending {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
        int64_t release_us = 0;
    };

    responder *resp_;
    int fd_;
    link_kind kind_;
    int64_t bytes_per_s_;
    bool verbose_;
    std::string label_;
    frame_reader reader_;
    std::deque<pending> out_;
    size_t queued_ = 0;         // bytes in out_ not yet sent
    int64_t pace_start_us_ = 0; // pacing: paced_bytes_ went out since pace_start_us_
    int64_t paced_bytes_ = 0;
    int64_t pace_next_us_ = 0;
    int64_t last_rx_us_ = 0;
    int64_t quiet_until_us_ = 0;
    bool unplug_pending_ = false;
    bool closed_ = false;
};

} // namespace vexsim

#endif
