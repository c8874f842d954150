// nodeward-tty-node: a simulated node served on any tty, for tests on real
// serial drivers: the gadget side of a USB gadget (/dev/ttyGSn) in a test
// guest, or a pty whose other side a virtual machine's emulated USB-serial
// chip speaks through. Not installed.
//
// Each request is logged with the instant it arrived on the monotonic clock
// (seconds, the clock /proc/uptime follows on a machine that never sleeps), so
// that a script can set the node's view of time beside its own. When its tty
// hangs up (the gadget was unplugged) the node opens it again and goes on with
// the settings it held, as a node's firmware does across a replug.
//
// [SECTION] Options
// [SECTION] Log
// [SECTION] Serving a tty

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "serialport/baud.h"
#include "sim/device.h"
#include "sim/samples.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Options
//-----------------------------------------------------------------------------

constexpr const char* kUsage =
    "usage: nodeward-tty-node gnss|rx|adapter TTY [options]\n"
    "\n"
    "Serves a simulated node on TTY (opened again after each hang-up).\n"
    "options:\n"
    "  --pty              make a pty and serve its master side; TTY becomes a\n"
    "                     link to the pty's other side (for a VM's back end)\n"
    "  --log FILE         one line per request: monotonic seconds, then the\n"
    "                     bytes in hex; also 'open', 'hangup' and (--pty) 'baud N'\n"
    "  --silent           read every request, answer nothing\n"
    "  --delay-ms N       start each answer N ms late\n"
    "  --cut-short K      send only the first K bytes of each answer\n"
    "  --pace             answer at the pace of the baud rate set on the tty\n";

struct Options {
    sim::DeviceKind kind = sim::DeviceKind::GnssNode;
    std::string tty;
    bool pty = false;
    std::string log;
    sim::Faults faults;
    bool pace = false;
};

[[noreturn]] void usage_error(const char* what) {
    std::fprintf(stderr, "nodeward-tty-node: %s\n%s", what, kUsage);
    std::exit(2);
}

std::optional<long> number(const char* s) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < 0) return std::nullopt;
    return v;
}

Options parse(int argc, char** argv) {
    if (argc < 3) usage_error("a kind and a tty are needed");
    Options o;
    const std::string kind = argv[1];
    if (kind == "gnss")
        o.kind = sim::DeviceKind::GnssNode;
    else if (kind == "rx")
        o.kind = sim::DeviceKind::RxNode;
    else if (kind == "adapter")
        o.kind = sim::DeviceKind::CanAdapter;
    else
        usage_error("unknown kind");
    o.tty = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--pty") {
            o.pty = true;
        } else if (a == "--silent") {
            o.faults.silent = true;
        } else if (a == "--pace") {
            o.pace = true;
        } else if (a == "--log" && has_value) {
            o.log = argv[++i];
        } else if (a == "--delay-ms" && has_value) {
            auto v = number(argv[++i]);
            if (!v) usage_error("--delay-ms takes a number");
            o.faults.delay = std::chrono::milliseconds(*v);
        } else if (a == "--cut-short" && has_value) {
            auto v = number(argv[++i]);
            if (!v) usage_error("--cut-short takes a number");
            o.faults.cut_short = static_cast<size_t>(*v);
        } else {
            usage_error(("unknown option " + a).c_str());
        }
    }
    return o;
}

//-----------------------------------------------------------------------------
// [SECTION] Log
//-----------------------------------------------------------------------------

std::FILE* g_log = nullptr;

double monotonic_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One line, written whole: the device's thread and the main thread both log.
void log_line(const std::string& what) {
    if (!g_log) return;
    std::fprintf(g_log, "%.6f %s\n", monotonic_seconds(), what.c_str());
    std::fflush(g_log);
}

// A pty's master reads the settings its other side was given: the baud rate a
// program set on the emulated chip reaches here through the VM's back end.
int g_pty_master = -1;
uint32_t g_baud_seen = 0;

void log_baud() {
    termios tio{};
    if (g_pty_master < 0 || ::tcgetattr(g_pty_master, &tio) != 0) return;
    const uint32_t baud = serialport::baud_of(::cfgetospeed(&tio)).value_or(0);
    if (baud == g_baud_seen) return;
    g_baud_seen = baud;
    log_line("baud " + std::to_string(baud));
}

void log_request(const sim::Request& r) {
    log_baud();
    std::string hex;
    for (uint8_t b : r.bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%s%02X", hex.empty() ? "" : " ", b);
        hex += h;
    }
    log_line(hex);
}

//-----------------------------------------------------------------------------
// [SECTION] Serving a tty
//-----------------------------------------------------------------------------

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// A gadget's tty starts cooked, with echo: every request would come straight
// back to the program as an answer.
void make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD | CLOCAL;
    ::tcsetattr(fd, TCSANOW, &tio);
}

int open_tty(const std::string& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            make_raw(fd);
            return fd;
        }
        if (g_stop) return -1;
        ::usleep(50'000);  // the gadget's tty may be gone for a moment
    }
}

// A new device on `fd` with the settings and faults the node holds.
std::unique_ptr<sim::Device> serve(const Options& o, int fd, const ConfigGnss& gnss,
                                   const ConfigRx& rx) {
    auto d = std::make_unique<sim::Device>(o.kind, fd, /*own_fd=*/true);
    d->set_config(gnss);
    d->set_config(rx);
    d->set_faults(o.faults);
    if (o.pace) d->set_wire_pacing(sim::WirePacing{.enabled = true, .usb_chunks = true});
    d->on_request(log_request);
    return d;
}

// Waits until the tty hangs up (true) or the program is asked to stop.
bool wait_for_hangup(int fd) {
    while (!g_stop) {
        // No events asked for: poll still reports a hang-up and an error.
        pollfd p{fd, 0, 0};
        int r = ::poll(&p, 1, 200);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!o.log.empty()) {
        g_log = std::fopen(o.log.c_str(), "a");
        if (!g_log) {
            std::fprintf(stderr, "nodeward-tty-node: %s: %s\n", o.log.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    ConfigGnss gnss = samples::demo_gnss();
    ConfigRx rx = samples::demo_rx();

    if (o.pty) {
        // The master side reports a hang-up until the other side is opened,
        // and between its users: the device waits that out by itself.
        int master = -1, slave = -1;
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("nodeward-tty-node: openpty");
            return 1;
        }
        ::close(slave);
        ::unlink(o.tty.c_str());
        if (::symlink(name, o.tty.c_str()) != 0) {
            std::perror("nodeward-tty-node: symlink");
            return 1;
        }
        g_pty_master = master;
        auto device = serve(o, master, gnss, rx);
        log_line("open");
        while (!g_stop) ::pause();
        return 0;
    }

    while (!g_stop) {
        const int fd = open_tty(o.tty);
        if (fd < 0) break;
        auto device = serve(o, fd, gnss, rx);
        log_line("open");
        if (!wait_for_hangup(fd)) break;
        log_line("hangup");
        // What a save changed stays with the node across the replug.
        gnss = device->config_gnss();
        rx = device->config_rx();
    }
    return 0;
}
