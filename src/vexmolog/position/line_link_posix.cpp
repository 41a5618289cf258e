// SPDX-License-Identifier: MIT
#include "line_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vexmo {

namespace {

// The limit holds twice: for text still waiting for its newline and for a finished line without
// its line end. A line of 4096 bytes passes, one of 4097 is dropped.
constexpr size_t max_line = 4096;

// Owns one descriptor, from construction until the destructor closes it, and cuts its byte stream
// into lines. read_line() asks take() for a line already in pending_ and reads more bytes only
// when there is none, so a read that brings several lines serves several calls. file_ decides what
// an end of data means: for a file, wait for more; for a socket or serial port, the link is
// closed.
class fd_lines : public line_link {
public:
    fd_lines(int fd, bool file) : fd_(fd), file_(file) {}
    ~fd_lines() override { close(fd_); }

    got read_line(std::string &line, int timeout_ms) override {
        // The deadline is set once, so interrupted waits and reads that bring only part of a line
        // all share one timeout.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Buffered lines come before the clock check: a line already here is returned even
            // with a timeout of 0.
            if (take(line))
                return got::line;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return got::nothing;
            // poll() reports a regular file as readable even at its end, so a file goes straight
            // to read() and sleeps there instead.
            if (!file_) {
                pollfd p{fd_, POLLIN, 0};
                int r = poll(&p, 1, int(left.count()));
                if (r < 0 && errno != EINTR)
                    return got::closed;
                // A timeout and an interrupted wait both go round again; the deadline check above
                // then decides whether to stop.
                if (r <= 0)
                    continue;
            }
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // The serial port is opened non-blocking, so a read can find nothing after all; that
            // is a reason to wait again, not a closed link.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n < 0 || (n == 0 && !file_))
                return got::closed;
            if (n == 0) {
                // A file's end: wait for it to grow.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min<long>(100, left.count())));
                continue;
            }
            pending_.append(buf, size_t(n));
        }
    }

    // Goes on after a partial send until all of text is out. send() works on sockets only, so this
    // returns false on a serial port or file. Without MSG_NOSIGNAL a peer that has gone would
    // raise SIGPIPE, which by default ends the process.
    bool write(const std::string &text) override {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    // Moves the first whole line out of pending_, without its "\n" or "\r\n". Lines that are too
    // long are passed over and the search goes on, so false means that no usable line is complete
    // yet.
    bool take(std::string &line) {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end == std::string::npos) {
                // Keeps memory bounded when no newline comes. The start of the line is thrown away
                // here, and skipping_ makes the rest of it go too: after 5000 bytes without a
                // newline, "tail\nnext\n" gives only "next".
                if (pending_.size() > max_line) {
                    pending_.clear();
                    skipping_ = true;
                }
                return false;
            }
            line.assign(pending_, 0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (skipping_ || line.size() > max_line) {
                skipping_ = false;
                continue;
            }
            return true;
        }
    }

    int fd_;
    bool file_;
    bool skipping_ = false;
    std::string pending_;
};

// B0 stands for a rate that is not in the list; open_serial_lines() tests for it before it touches
// the port.
speed_t speed_of(int baud) {
    switch (baud) {
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

} // namespace

std::unique_ptr<line_link> open_tcp_lines(const std::string &host, const std::string &port,
                                          std::string &problem) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0 || !res) {
        problem = host + ":" + port + ": " + gai_strerror(e);
        return nullptr;
    }
    int fd = -1;
    // Tries each resolved address in turn and keeps the first that connects. problem holds the
    // latest failure and may be set even when a later address succeeds, so the returned pointer
    // tells the outcome, not problem. The text is built before close(), which could change errno.
    for (addrinfo *a = res; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        problem = "cannot connect to " + host + ":" + port + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0)
        return nullptr;
    return std::make_unique<fd_lines>(fd, false);
}

std::unique_ptr<line_link> open_serial_lines(const std::string &path, int baud,
                                             std::string &problem) {
    // A baud of 0 means none was given: it passes this check, and the port keeps the speed it
    // already has.
    if (baud && speed_of(baud) == B0) {
        problem = std::to_string(baud) + " is no baud rate of 4800, 9600, 19200, 38400, 57600 "
                                         "or 115200";
        return nullptr;
    }
    // O_NONBLOCK keeps open() from waiting for a carrier signal, and O_NOCTTY keeps the port from
    // becoming the controlling terminal of the process.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    // A path that is no terminal fails here and is read as it is, without line settings.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        // CLOCAL ignores the modem control lines, which a receiver may not drive; CREAD turns on
        // reception.
        t.c_cflag |= CLOCAL | CREAD;
        if (baud) {
            cfsetispeed(&t, speed_of(baud));
            cfsetospeed(&t, speed_of(baud));
        }
        tcsetattr(fd, TCSANOW, &t);
    }
    return std::make_unique<fd_lines>(fd, false);
}

std::unique_ptr<line_link> open_file_lines(const std::string &path, std::string &problem) {
    // Reading starts at the beginning, so lines already in the file come first and those added
    // later follow.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<fd_lines>(fd, true);
}

} // namespace vexmo
