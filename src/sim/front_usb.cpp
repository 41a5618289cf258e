// SPDX-License-Identifier: MIT
// USB front end: the instruments live in a umockdev testbed as USB serial devices, and a child
// program runs inside it with the preload library, so it finds them by ordinary enumeration.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include "front_ends.h"
#include "link_session.h"

namespace vexsim {

namespace {

struct usb_node {
    std::string usb, intf, tty, dev;
    std::string slave; // the pty behind dev
    std::optional<link_session> session;
    bool attached = false;
    int64_t unplug_since_us = 0; // when the session asked to be unplugged; 0: it has not
    int64_t replug_at_us = 0;    // when to plug in again; 0: not planned
    int64_t remove_at_us = 0;    // when a device that outlives its remove uevent goes; 0: none
};

// The last answer must reach the host before the device goes: a host that hears of the removal
// first takes the link down and loses it. Waits for the host to have read everything, at least
// unplug_min_us (the pty hands the bytes on asynchronously) and at most unplug_max_us.
constexpr int64_t unplug_min_us = 20000;
constexpr int64_t unplug_max_us = 1000000;

// Port 1-(port+1) and tty number tty_no. The testbed keeps a removed tty's node and pty, so a
// device plugged in again takes a new tty number; hosts name it by its port, which stays.
void name_node(usb_node &n, size_t port, int tty_no) {
    std::string p = "1-" + std::to_string(port + 1);
    n.usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + p;
    n.intf = n.usb + "/" + p + ":1.0";
    n.tty = n.intf + "/tty/ttyACM" + std::to_string(tty_no);
    n.dev = "/dev/ttyACM" + std::to_string(tty_no);
}

std::string describe(const usb_node &n, int tty_no, uint16_t pid, const std::string &serial) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "A: idVendor=1781\nA: idProduct=%04x\n", unsigned(pid));
    std::string tty_name = "ttyACM" + std::to_string(tty_no);
    return "P: " + n.usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" + ids +
           "A: manufacturer=Vexmo\nA: product=Vexmo field meter\nA: serial=" + serial +
           "\nA: busnum=1\nA: devnum=" + std::to_string(tty_no + 2) + "\n\nP: " + n.intf +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n" +
           "A: bInterfaceNumber=00\nA: bInterfaceClass=02\n\nP: " + n.tty + "\nN: " + tty_name +
           "\nE: SUBSYSTEM=tty\nE: DEVNAME=" + n.dev +
           "\nE: MAJOR=166\nE: MINOR=" + std::to_string(tty_no) + "\n";
}

// The testbed's pty starts in cooked mode, which would echo and translate bytes until the child
// opens it; the node in the testbed is a link to the slave, whose path is returned.
std::string make_slave_raw(UMockdevTestbed *tb, const std::string &dev) {
    gchar *root = umockdev_testbed_get_root_dir(tb);
    std::string node = std::string(root) + dev;
    g_free(root);
    char target[256];
    ssize_t n = readlink(node.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    target[n] = 0;
    int fd = open(target, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    if (fd >= 0)
        close(fd);
    return target;
}

// Bytes sent to the host that it has not read yet.
int unread(const std::string &slave) {
    int fd = slave.empty() ? -1 : open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    int n = 0;
    if (fd >= 0 && ioctl(fd, FIONREAD, &n) != 0)
        n = 0;
    if (fd >= 0)
        close(fd);
    return n;
}

// The testbed names devices by their path below /sys.
void tell_removal(UMockdevTestbed *tb, usb_node &n) {
    const std::string tty = "/sys" + n.tty;
    // One uevent only: a program that reacts to it may close its udev monitor before a second
    // one goes out, and umockdev aborts the sender when a listener has gone.
    umockdev_testbed_uevent(tb, tty.c_str(), "remove");
    n.session.reset();
    n.attached = false;
}

void remove_device(UMockdevTestbed *tb, usb_node &n) {
    const std::string tty = "/sys" + n.tty, intf = "/sys" + n.intf, usb = "/sys" + n.usb;
    umockdev_testbed_remove_device(tb, tty.c_str());
    umockdev_testbed_remove_device(tb, intf.c_str());
    umockdev_testbed_remove_device(tb, usb.c_str());
    n.remove_at_us = 0;
}

// Adds the device, its interface and its tty to the testbed and serves the tty's pty. The
// instrument's model lives in dev, so a device plugged in again is the same instrument.
std::string plug(UMockdevTestbed *tb, usb_node &n, const device &dev, size_t port, int tty_no,
                 const options &opt) {
    name_node(n, port, tty_no);
    GError *err = nullptr;
    std::string desc = describe(n, tty_no, opt.usb_pid, dev.inst->config().serial);
    if (!umockdev_testbed_add_from_string(tb, desc.c_str(), &err)) {
        std::string msg = "testbed: " + std::string(err ? err->message : "cannot add device");
        if (err)
            g_error_free(err);
        return msg;
    }
    int fd = umockdev_testbed_get_dev_fd(tb, n.dev.c_str());
    if (fd < 0)
        return "testbed has no pty for " + n.dev;
    n.slave = make_slave_raw(tb, n.dev);
    n.unplug_since_us = 0;
    n.session.emplace(dev.resp.get(), fd, link_kind::pty, port == 0 ? opt.baud : 0, opt.verbose,
                      "usb " + std::to_string(port));
    n.attached = true;
    return "";
}

std::string joined_env(const char *name, const std::string &value, bool in_front) {
    const char *old = std::getenv(name);
    if (!old || !*old)
        return value;
    return in_front ? value + ":" + old : std::string(old) + ":" + value;
}

bool preloaded() {
    const char *p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "libumockdev-preload");
}

} // namespace

void prepare_usb(char **argv) {
    if (preloaded())
        return;
    // umockdev sends uevents through libudev in the calling process, which finds the testbed's
    // devices only with the preload library in place: start again with it.
    setenv("LD_PRELOAD", joined_env("LD_PRELOAD", "libumockdev-preload.so.0", true).c_str(), 1);
    // A sanitized build (this one or the child) refuses to start behind another preloaded library.
    setenv("ASAN_OPTIONS", joined_env("ASAN_OPTIONS", "verify_asan_link_order=0", false).c_str(),
           1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "vexmo-sim: cannot restart with the umockdev preload library: %s\n",
                 std::strerror(errno));
    std::exit(1);
}

namespace {

// The child inherits the preload library and UMOCKDEV_DIR from this process. Everything is
// prepared before fork: the testbed runs threads, so the child only calls execvp.
pid_t spawn(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::string fail = "vexmo-sim: cannot run " + argv[0] + "\n";
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM); // its instruments are gone with this process
    execvp(args[0], args.data());
    ssize_t ignored = write(2, fail.data(), fail.size());
    (void)ignored;
    _exit(127);
}

int exit_code(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

bool g_verbose = false;
void glib_log(const gchar *domain, GLogLevelFlags, const gchar *message, gpointer) {
    if (g_verbose)
        std::fprintf(stderr, "vexmo-sim usb: %s: %s\n", domain ? domain : "glib", message);
}

int stop_child(pid_t child) {
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return exit_code(status);
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return exit_code(status);
}

} // namespace

int serve_usb(const options &opt, std::vector<device> &devs) {
    g_verbose = opt.verbose;
    g_log_set_default_handler(glib_log, nullptr);
    UMockdevTestbed *tb = umockdev_testbed_new();
    std::vector<usb_node> nodes(devs.size());
    for (size_t i = 0; i < devs.size(); ++i) {
        if (std::string err = plug(tb, nodes[i], devs[i], i, int(i), opt); !err.empty()) {
            std::fprintf(stderr, "vexmo-sim: %s\n", err.c_str());
            g_object_unref(tb);
            return 1;
        }
    }
    int next_tty = int(devs.size());

    std::fflush(stdout);
    pid_t child = spawn(opt.child);
    if (child < 0) {
        std::perror("vexmo-sim: fork");
        g_object_unref(tb);
        return 1;
    }
    const int64_t deadline =
        opt.lifetime_s > 0 ? monotonic_us() + int64_t(opt.lifetime_s * 1e6) : 0;
    int rc = -1;
    while (rc < 0) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            rc = exit_code(status);
            break;
        }
        int64_t now = monotonic_us();
        if (stop_requested() || (deadline && now >= deadline)) {
            rc = stop_child(child);
            break;
        }
        for (auto &n : nodes) {
            if (n.remove_at_us == 0 || now < n.remove_at_us)
                continue;
            remove_device(tb, n);
            if (opt.replug_ms > 0)
                n.replug_at_us = now + int64_t(opt.replug_ms) * 1000;
        }
        bool replug_failed = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            usb_node &n = nodes[i];
            if (n.attached || n.replug_at_us == 0 || now < n.replug_at_us)
                continue;
            n.replug_at_us = 0;
            if (std::string err = plug(tb, n, devs[i], i, next_tty++, opt); !err.empty()) {
                std::fprintf(stderr, "vexmo-sim: plugging in again: %s\n", err.c_str());
                replug_failed = true;
                break;
            }
            // The testbed has sent an "add" uevent for the device, its interface and its tty.
            if (opt.verbose)
                std::fprintf(stderr, "vexmo-sim usb: plugged in again as %s\n", n.dev.c_str());
        }
        if (replug_failed) {
            stop_child(child);
            rc = 1;
            break;
        }
        std::vector<pollfd> fds;
        std::vector<usb_node *> owners;
        int64_t wish = -1;
        // An unplugged instrument keeps measuring: its model lives on in devs.
        for (auto &d : devs)
            wish = sooner(wish, run_readings(d, now));
        for (auto &n : nodes) {
            if (!n.attached) {
                for (int64_t at : {n.replug_at_us, n.remove_at_us})
                    if (at > 0)
                        wish = wish < 0 ? at - now : std::min(wish, at - now);
                continue;
            }
            fds.push_back({n.session->poll_fd(now), n.session->poll_events(now), 0});
            owners.push_back(&n);
            int64_t w = n.unplug_since_us > 0 ? 5000 : n.session->wait_us(now);
            if (w >= 0)
                wish = wish < 0 ? w : std::min(wish, w);
        }
        // The child's exit is noticed by the next waitpid, so the wait stays short.
        int r = poll(fds.data(), fds.size(), poll_timeout_ms(wish, now, deadline, 20));
        if (r < 0 && errno != EINTR) {
            std::perror("vexmo-sim: poll");
            rc = stop_child(child);
            break;
        }
        now = monotonic_us();
        for (size_t i = 0; i < fds.size(); ++i) {
            usb_node &n = *owners[i];
            if (n.session->step(r > 0 ? fds[i].revents : 0, now) != link_session::state::unplug)
                continue;
            if (n.unplug_since_us == 0)
                n.unplug_since_us = now;
            int64_t waited = now - n.unplug_since_us;
            if (waited < unplug_min_us || (waited < unplug_max_us && unread(n.slave) > 0))
                continue;
            if (opt.verbose)
                std::fprintf(stderr, "vexmo-sim usb: unplugging %s\n", n.dev.c_str());
            tell_removal(tb, n);
            if (opt.unplug_linger_ms > 0) {
                n.remove_at_us = now + int64_t(opt.unplug_linger_ms) * 1000;
                continue;
            }
            remove_device(tb, n);
            if (opt.replug_ms > 0)
                n.replug_at_us = now + int64_t(opt.replug_ms) * 1000;
        }
    }
    g_object_unref(tb);
    return rc;
}

} // namespace vexsim
