// SPDX-License-Identifier: MIT
// The built vexmo-sim through its front ends: pty, TCP, and USB inside a umockdev testbed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "frame_reader.h"
#include "mxx_frame.h"
#include "sim_log.h"

using namespace vexsim;

namespace {

// Deadlines in these tests rest on the monotonic clock, so a change of the wall clock cannot
// shorten or stretch a wait. Nanoseconds are cut to whole milliseconds: 2 s and 345678901 ns give
// 2345.
int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// vexmo-sim as a child process with its stdout on a pipe. Stopped and reaped by the destructor.
struct sim_process {
    // -1 means there is no child to signal or reap. wait_exit() sets it back to -1 after reaping,
    // which keeps the destructor from signalling a process id the system may have reused.
    pid_t pid = -1;
    int out = -1;
    // Bytes read from the pipe but not handed out yet. One read can bring several lines, so line()
    // cuts off the first and finish() gets what is left.
    std::string pending;

    // The program path goes in front as argv[0]. If no pipe can be made, both pid and out stay -1
    // and the destructor has nothing to do.
    explicit sim_process(std::vector<std::string> args) {
        args.insert(args.begin(), VEXMO_SIM_PATH);
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a crashed test
            // Once stdout is the pipe, both original descriptors are closed, so descriptor 1 is
            // the child's one remaining write end and its exit can produce EOF. Stderr stays
            // shared with the test.
            dup2(p[1], 1);
            close(p[0]);
            close(p[1]);
            // Stdin comes from /dev/null, so the child cannot take input meant for the test
            // runner.
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            // execv() needs a null-terminated array of mutable pointers. They point into args,
            // which must therefore stay unchanged until the call.
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv() failed. _exit() skips the exit handlers and stdio buffers
            // that fork() copied from the test; 127 is the shell's code for a command that could
            // not be run.
            _exit(127);
        }
        // While the parent held its own copy of the write end, the pipe would never reach EOF and
        // finish() would run into its time-out.
        close(p[1]);
        out = p[0];
    }
    ~sim_process() {
        // SIGTERM gives the child five seconds to end in order. The second test of pid sees
        // whether wait_exit() reaped it; if not, SIGKILL follows, and the blocking waitpid()
        // leaves no zombie.
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_exit(5000);
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        if (out >= 0)
            close(out);
    }
    // Reads stdout until a line is complete, EOF or the time-out.
    std::string line(int timeout_ms = 5000) {
        // Waits in slices of 100 ms so that the deadline is checked between them. A complete line
        // already in pending is returned without touching the pipe.
        for (int64_t end = now_ms() + timeout_ms;
             pending.find('\n') == std::string::npos && now_ms() < end;)
            if (!pump(100))
                break;
        // An incomplete line stays in pending and the caller gets an empty string. The TCP tests
        // turn that into port 0 through atoi().
        size_t nl = pending.find('\n');
        if (nl == std::string::npos)
            return "";
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
    }
    // False means EOF or a read error. A quiet interval returns true, because the callers keep
    // their own deadlines and must go on polling a child that is merely slow.
    bool pump(int timeout_ms) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return true;
        char buf[4096];
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending.append(buf, size_t(n));
        return true;
    }
    // All of stdout until EOF, then the exit code; -1 on time-out.
    int finish(std::string &all, int timeout_ms = 20000) {
        // One deadline covers both reading and exiting, but the exit gets at least 100 ms: EOF
        // after 19950 of 20000 ms leaves 50, which is raised to 100. A child that closes stdout
        // just before it ends thus still yields its code.
        int64_t end = now_ms() + timeout_ms;
        while (now_ms() < end && pump(100)) {
        }
        // Lines already taken by line() are not included, which is how the pty test checks that
        // nothing follows the path.
        all = pending;
        return wait_exit(int(std::max<int64_t>(end - now_ms(), 100)));
    }
    int wait_exit(int timeout_ms) {
        int status = 0;
        // Polls every 10 ms, since waitpid() has no time-out of its own. On -1 the pid is kept, so
        // the destructor can still stop the child.
        for (int64_t end = now_ms() + timeout_ms; now_ms() < end; usleep(10000))
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // Death by signal is reported as a shell does, 128 plus the signal number:
                // SIGTERM, 15, gives 143 and cannot be mistaken for a clean 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        return -1;
    }
};

std::vector<uint8_t> request(uint16_t code, const std::vector<uint8_t> &payload = {}) {
    // A frame takes 13 bytes besides its payload, and the buffer must have its full size before
    // build_frame() writes into it. An empty request is 13 bytes long, a file request with its
    // 40-byte payload 53.
    std::vector<uint8_t> f(13 + payload.size());
    mxx::build_frame(f.data(), code, payload.data(), uint16_t(payload.size()), 800, 0);
    return f;
}

// Writes a request and waits up to two seconds for one answer frame.
bool exchange(int fd, uint16_t code, frame &answer, const std::vector<uint8_t> &payload = {}) {
    // True means only that a complete frame came back. Its code and status are left to the caller,
    // so an answer that reports an error also counts as an exchange.
    auto req = request(code, payload);
    if (write(fd, req.data(), req.size()) != ssize_t(req.size()))
        return false;
    // The reader lives for one call, and bytes behind the answer are lost with it. The tests
    // therefore send one request at a time.
    frame_reader reader;
    for (int64_t end = now_ms() + 2000; now_ms() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        uint8_t buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        // EOF or an error ends the wait at once instead of using up the two seconds.
        if (n <= 0)
            return false;
        // An answer may arrive in several pieces. The reader collects them, and next() succeeds
        // once a frame is complete.
        reader.feed(buf, size_t(n));
        if (reader.next(answer))
            return true;
    }
    return false;
}

std::string text(const frame &f) {
    // Text ends at the first zero byte, or at the end of the payload if there is none.
    return std::string(f.payload.begin(), std::find(f.payload.begin(), f.payload.end(), 0));
}

int open_pty(const std::string &path) {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        // Frames are binary. Without raw mode the line discipline would echo bytes, translate line
        // ends and act on control characters.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int connect_tcp(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed here and the caller gets -1, so it has nothing to release.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(SimFrontEnds, PtyServesAndSurvivesReopening) {
    // A given time and a frozen clock make the date in the answer exact, however long the test
    // takes.
    sim_process sim(
        {"--pty", "--lifetime", "60", "--time", "2017-10-27 12:00:00", "--freeze-clock"});
    std::string path = sim.line();
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    // Closing the pty hangs up the simulator's side. The second round shows that it keeps serving
    // under the same path.
    for (int round = 0; round < 2; ++round) {
        int fd = open_pty(path);
        ASSERT_GE(fd, 0);
        frame a;
        ASSERT_TRUE(exchange(fd, 8002, a)) << "round " << round;
        // An answer carries the request code plus 1000.
        EXPECT_EQ(a.code, 9002);
        // Six 32-bit numbers, the year first and the day third, at offset 8.
        ASSERT_EQ(a.payload.size(), 24u);
        EXPECT_EQ(mxx::get_u32(a.payload.data()), 2017u);
        EXPECT_EQ(mxx::get_u32(a.payload.data() + 8), 27u);
        close(fd);
    }
    std::string rest;
    kill(sim.pid, SIGTERM);
    // Exit code 0 means the simulator handled SIGTERM; death by the signal would give 143.
    EXPECT_EQ(sim.finish(rest, 5000), 0);
    EXPECT_EQ(rest, "") << "stdout carries the path and nothing else";
}

TEST(SimFrontEnds, TcpServesClientsOneAfterAnother) {
    sim_process sim({"--tcp", "0", "--lifetime", "60", "--serial", "A0000042"});
    // Asked for port 0, the simulator prints the port it really listens on as its first line.
    int port = std::atoi(sim.line().c_str());
    ASSERT_GT(port, 0);
    for (int round = 0; round < 2; ++round) {
        int fd = connect_tcp(port);
        ASSERT_GE(fd, 0);
        frame a;
        ASSERT_TRUE(exchange(fd, 8007, a));
        EXPECT_EQ(a.code, 9007);
        EXPECT_EQ(text(a), "A0000042");
        close(fd);
    }
}

TEST(SimFrontEnds, TcpUnplugClosesTheLinkAndEnds) {
    // The link is to drop after one answered request, so the first exchange must still succeed in
    // full.
    sim_process sim({"--tcp", "0", "--lifetime", "60", "--unplug-after", "1"});
    int fd = connect_tcp(std::atoi(sim.line().c_str()));
    ASSERT_GE(fd, 0);
    frame a;
    ASSERT_TRUE(exchange(fd, 8001, a));
    EXPECT_EQ(text(a), "2.15");
    pollfd p{fd, POLLIN, 0};
    // A hang-up wakes poll() just as data does. Only the read() below tells them apart: 0 is an
    // orderly close, a positive count would be stray data.
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0) << "the instrument went away";
    close(fd);
    std::string rest;
    // No signal is sent here: the simulator has to end by itself, well before its lifetime of 60.
    EXPECT_EQ(sim.finish(rest, 5000), 0);
}

TEST(SimFrontEnds, ReadLogHasALinePerAnsweredReadAndClear) {
    // mkdtemp() writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/vexmo-sim-readlog.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/reads.txt";
    sim_process sim({"--tcp", "0", "--lifetime", "60", "--read-log", log});
    int fd = connect_tcp(std::atoi(sim.line().c_str()));
    ASSERT_GE(fd, 0);
    // Builds the 40-byte payload of a file request: the name padded with zeros to 32 bytes, then
    // offset and length. The lambda hides the system call of the same name, hence the ::read
    // further down.
    auto read = [](const char *name, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> p(40, 0);
        std::memcpy(p.data(), name, std::strlen(name));
        mxx::put_u32(p.data() + 32, offset);
        mxx::put_u32(p.data() + 36, length);
        return p;
    };
    frame a;
    // Asks for the size of the file, returned in the first four payload bytes. It is no read, so
    // the log gets no line for it.
    ASSERT_TRUE(exchange(fd, 8209, a, read("meas/meas0001.dat", 0, 0)));
    ASSERT_EQ(a.status, 0);
    const uint32_t size = mxx::get_u32(a.payload.data());
    ASSERT_GT(size, 100u);
    ASSERT_TRUE(exchange(fd, 8211, a, read("meas/meas0001.dat", 0, 100)));
    // Asks for more than is left. The log must show both the length asked for and the length
    // delivered; for a record of 4063 bytes that is 3996 and 3963.
    ASSERT_TRUE(exchange(fd, 8211, a, read("meas/meas0001.dat", 100, 3996)));
    ASSERT_TRUE(exchange(fd, 8206, a, {0, 0, 0, 0}));
    // This read is refused because the file is gone, and a refused read leaves no line: the
    // expected log ends with the clear.
    ASSERT_TRUE(exchange(fd, 8211, a, read("meas/meas0001.dat", 0, 100)));
    EXPECT_EQ(a.status, 2) << "cleared";
    // Read back while the simulator still runs: every line is flushed as it is written.
    std::string got;
    int in = open(log.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    char buf[512];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
        got.append(buf, size_t(n));
    close(in);
    close(fd);
    EXPECT_EQ(got, "meas/meas0001.dat 0 100 100\nmeas/meas0001.dat 100 3996 " +
                       std::to_string(size - 100) + "\nclear\n");
    unlink(log.c_str());
    rmdir(dir);
}

class SimUsb : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so the tests below need no check of
        // their own.
        if (!SIM_HAS_USB)
            GTEST_SKIP() << "vexmo-sim was built without umockdev";
    }
    static int run(std::vector<std::string> args, std::string &out) {
        // finish() reads to EOF before it waits, so a child with much output cannot block on a
        // full pipe. A time-out gives -1, and the destructor then stops the child.
        sim_process sim(std::move(args));
        return sim.finish(out);
    }
};

TEST_F(SimUsb, TestbedHoldsTheInstrumentsAndPassesTheExitCodeThrough) {
    // The command after "--" runs inside the testbed, and its output and exit code must come
    // through unchanged. The product id is expected without a newline of its own, hence the extra
    // echo; a program that cannot be started gives 127.
    struct {
        std::vector<std::string> args;
        std::string out;
        int code;
    } cases[] = {
        {{"--usb", "--", "/bin/sh", "-c", "ls /sys/class/tty"}, "ttyACM0\n", 0},
        {{"--usb", "--devices", "2", "--", "/bin/sh", "-c", "ls /sys/class/tty"},
         "ttyACM0\nttyACM1\n",
         0},
        {{"--usb", "--devices", "0", "--", "/bin/sh", "-c", "ls /sys/class/tty; echo done"},
         "done\n",
         0},
        {{"--usb", "--", "/bin/sh", "-c", "cat /sys/bus/usb/devices/1-1/idProduct; echo; exit 7"},
         "0c44\n",
         7},
        {{"--usb", "--", "/nonexistent/program"}, "", 127},
    };
    for (auto &c : cases) {
        std::string out;
        // The arguments are copied into run(), so c.args still names the failing case in the
        // message.
        EXPECT_EQ(run(c.args, out), c.code) << c.args.back();
        EXPECT_EQ(out, c.out) << c.args.back();
    }
}

TEST_F(SimUsb, HostFindsAndTalksToTheInstruments) {
    std::string out;
    ASSERT_EQ(run({"--usb", "--pid", "0c4d", "--", SIM_USB_CLIENT_PATH, "--ask"}, out), 0);
    EXPECT_EQ(out, "usb 1-1 1781/0c4d A1234567 /dev/ttyACM0\n"
                   "answer /dev/ttyACM0 9007 A1234567\n");

    ASSERT_EQ(run({"--usb", "--devices", "2", "--", SIM_USB_CLIENT_PATH, "--ask"}, out), 0);
    // With two instruments the answers are searched for one by one, so the order of the lines does
    // not matter.
    EXPECT_NE(out.find("answer /dev/ttyACM0 9007 A1234567\n"), std::string::npos) << out;
    EXPECT_NE(out.find("answer /dev/ttyACM1 9007 A2345678\n"), std::string::npos) << out;

    ASSERT_EQ(
        run({"--usb", "--devices", "2", "--idle-second", "--", SIM_USB_CLIENT_PATH, "--ask"}, out),
        0);
    // A silent second instrument is still listed as "none" and does not turn the client's exit
    // code into a failure.
    EXPECT_NE(out.find("answer /dev/ttyACM1 none\n"), std::string::npos) << out;
}

TEST_F(SimUsb, UnplugSendsRemoveEventsAndTheDeviceIsGone) {
    std::string out;
    ASSERT_EQ(
        run({"--usb", "--unplug-after", "1", "--", SIM_USB_CLIENT_PATH, "--ask", "--watch"}, out),
        0);
    // The whole output is compared, so the order counts too: the one allowed answer comes before
    // the remove event.
    EXPECT_EQ(out, "usb 1-1 1781/0c44 A1234567 /dev/ttyACM0\n"
                   "answer /dev/ttyACM0 9007 A1234567\n"
                   "remove tty\n"
                   "after: 0\n");
}

TEST_F(SimUsb, ReplugBringsTheSameInstrumentBackAtItsConnectionString) {
    // The host, on the transport library, sees the instrument go and come back under the same
    // string and talks to it again; the unplug rule does not fire a second time.
    std::string out;
    ASSERT_EQ(run({"--usb", "--serial", "A7654321", "--unplug-after", "1", "--replug-ms", "300",
                   "--", SIM_USB_WATCH_PATH},
                  out),
              0)
        << out;
    // Two answers after the arrival are needed: if the unplug rule fired again, the first would
    // use it up and the second would be missing.
    EXPECT_EQ(out, "list USBS:1-1/0c44\n"
                   "answer USBS:1-1/0c44 9007 A7654321\n"
                   "removed yes\n"
                   "arrived yes\n"
                   "answer USBS:1-1/0c44 9007 A7654321\n"
                   "answer USBS:1-1/0c44 9007 A7654321\n");

    // Without the re-plug it stays away.
    ASSERT_EQ(run({"--usb", "--unplug-after", "1", "--", SIM_USB_WATCH_PATH, "2"}, out), 1);
    // The watcher's exit code 1 passes through the simulator and marks the missing arrival.
    EXPECT_EQ(out, "list USBS:1-1/0c44\n"
                   "answer USBS:1-1/0c44 9007 A1234567\n"
                   "removed yes\n"
                   "arrived no\n");
}

TEST_F(SimUsb, ReplugKeepsTheProductIdAndTheOtherInstrument) {
    // The tty comes back under a new name at the same port; the second instrument is untouched.
    std::string out;
    // The first client run triggers the unplug and its output is dropped. The sleep of one second
    // outlasts the 200 ms until the re-plug, so the second run lists the settled state.
    ASSERT_EQ(run({"--usb", "--devices", "2", "--pid", "0c4d", "--unplug-after", "1", "--replug-ms",
                   "200", "--", "/bin/sh", "-c",
                   std::string(SIM_USB_CLIENT_PATH) + " --ask --watch >/dev/null; sleep 1; " +
                       SIM_USB_CLIENT_PATH},
                  out),
              0);
    EXPECT_EQ(out, "usb 1-1 1781/0c4d A1234567 /dev/ttyACM2\n"
                   "usb 1-2 1781/0c4d A2345678 /dev/ttyACM1\n");
}

TEST(SimFrontEnds, MeasuresWhileServingAndArchivesEveryRecord) {
    char dir[] = "/tmp/vexmo-sim-archive.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // A subdirectory that does not exist yet, so the simulator has to create it.
    const std::string archive = std::string(dir) + "/week";
    // Removed only once the simulator has stopped: until then it archives a reading every 50 ms.
    struct remove_at_end {
        // Declared before the simulator and so destroyed after it, since locals go in reverse
        // order. The error_code overload keeps the destructor from throwing.
        std::string path;
        ~remove_at_end() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } cleanup{dir};
    sim_process sim({"--tcp", "0", "--lifetime", "60", "--entries", "5", "--measure-every", "0.05",
                     "--archive", archive, "--freeze-clock"});
    int fd = connect_tcp(std::atoi(sim.line().c_str()));
    ASSERT_GE(fd, 0);
    // The same 40-byte layout as in the read-log test, with the name made from the entry index.
    auto file_req = [](int index, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> p(40, 0);
        const std::string name = record_name(index);
        std::memcpy(p.data(), name.data(), name.size());
        mxx::put_u32(p.data() + 32, offset);
        mxx::put_u32(p.data() + 36, length);
        return p;
    };
    auto read_record = [&](int index) {
        std::vector<uint8_t> bytes;
        frame a;
        // One answer cannot hold a record: 3996 bytes come first, then the remaining 67. The first
        // four payload bytes give the delivered count and are left out of the result. A failed
        // exchange ends the loop, and the short result fails the size check below.
        while (bytes.size() < 4063 &&
               exchange(fd, 8211, a, file_req(index, uint32_t(bytes.size()), 3996)) &&
               a.status == 0 && mxx::get_u32(a.payload.data()) > 0)
            bytes.insert(bytes.end(), a.payload.begin() + 4, a.payload.end());
        return bytes;
    };
    auto archived = [&](int index) {
        char name[64];
        // The index is padded to four digits, so 7 gives meas0007.dat. A file that cannot be
        // opened yields an empty vector, which differs from any served record.
        std::snprintf(name, sizeof name, "/log-1/meas%.4d.dat", index);
        std::ifstream f(archive + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    frame a;
    // Readings come while no request arrives: wait (bounded) until three more entries show.
    uint32_t count = 0;
    // The entry count sits at offset 94 of the answer. The log starts with 5 entries, so 8 means
    // three readings were added.
    for (int64_t end = now_ms() + 20000; count < 8 && now_ms() < end; usleep(50000)) {
        ASSERT_TRUE(exchange(fd, 8201, a));
        count = mxx::get_u32(a.payload.data() + 94);
    }
    ASSERT_GE(count, 8u);
    // The clock set by the generic command stamps the next reading, that of the measure command.
    std::vector<uint8_t> when(24);
    const uint32_t t[6] = {2030, 7, 8, 9, 10, 11};
    for (int i = 0; i < 6; ++i)
        mxx::put_u32(when.data() + 4 * i, t[i]);
    // The clock must be set before the measure command, or that reading would carry the old time.
    // As the clock is frozen, the set second stays exact.
    ASSERT_TRUE(exchange(fd, 8003, a, when));
    ASSERT_TRUE(exchange(fd, 8212, a));
    ASSERT_TRUE(exchange(fd, 8201, a));
    // Readings go on meanwhile, so the count is taken once more and then held; entries added later
    // are ignored.
    count = mxx::get_u32(a.payload.data() + 94);
    std::vector<uint8_t> table;
    // The table comes in slices of up to 32 entries of 5 bytes. A count of 40 takes two requests,
    // starting at 0 and 32.
    for (uint32_t first = 0; first < count; first += 32) {
        std::vector<uint8_t> p(4);
        mxx::put_u32(p.data(), first);
        ASSERT_TRUE(exchange(fd, 8204, a, p));
        table.insert(table.end(), a.payload.begin(), a.payload.end());
    }
    ASSERT_GE(table.size(), size_t(count) * 5);
    // Every record the table shows is in the archive with the bytes the instrument serves.
    bool stamped = false;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry begins with its 32-bit value, and 0 marks one without a record to compare.
        if (mxx::get_u32(table.data() + 5 * i) == 0)
            continue;
        std::vector<uint8_t> served = read_record(int(i));
        ASSERT_EQ(served.size(), 4063u) << i;
        EXPECT_EQ(archived(int(i)), served) << "record " << i;
        // One matching record is enough. Timed readings run alongside the measure command, so the
        // test does not say which index carries the set time.
        stamped |= mxx::get_u16(served.data() + 12) == 2030 && served[14] == 7 && served[15] == 8 &&
                   served[16] == 9 && served[17] == 10 && served[18] == 11;
    }
    EXPECT_TRUE(stamped) << "no reading carries the set clock";
    close(fd);
}
