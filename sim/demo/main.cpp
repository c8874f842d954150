// nodeward-demo: runs the real nodeward against a simulated device that the
// real port discovery finds through umockdev's mocked /sys and /dev.
//
// [SECTION] Options
// [SECTION] Running under umockdev
// [SECTION] The mocked USB port
// [SECTION] The nodeward child and its window
// [SECTION] Main loop

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/demo/demo_node.h"

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Options
//-----------------------------------------------------------------------------

constexpr const char* kUsage =
    "usage: nodeward-demo gnss|rx|adapter|ostrel [options]\n"
    "\n"
    "Runs nodeward against a simulated device plugged into a mocked USB port:\n"
    "  gnss     a GNSS node (USB serial number CV)\n"
    "  rx       a receiver node (USB serial number CV)\n"
    "  adapter  a serial CAN adapter (product slcan, no serial number)\n"
    "  ostrel   a receiver node behind a WCH USB-serial bridge (9600 baud)\n"
    "\n"
    "options:\n"
    "  --log FILE         write each request the device receives to FILE\n"
    "  --seconds N        close nodeward's window after N seconds\n"
    "  --unplug-every N   unplug the device for 3 s (at most N/2) every N seconds\n"
    "  --nodeward PATH    the nodeward program to run (else $NODEWARD_BIN,\n"
    "                     else the one next to this program)\n"
    "\n"
    "keys in this terminal: u unplugs or plugs the device back in, q closes the window\n";

struct Options {
    demo::Kind kind = demo::Kind::Gnss;
    std::string log;
    double seconds = 0;
    double unplug_every = 0;
    std::string nodeward;
};

std::optional<double> parse_seconds(const char* s) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || !(v > 0)) return std::nullopt;
    return v;
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    bool have_kind = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--log" && has_value) {
            o.log = argv[++i];
        } else if (a == "--nodeward" && has_value) {
            o.nodeward = argv[++i];
        } else if ((a == "--seconds" || a == "--unplug-every") && has_value) {
            auto v = parse_seconds(argv[++i]);
            if (!v) return std::nullopt;
            (a == "--seconds" ? o.seconds : o.unplug_every) = *v;
        } else if (auto k = demo::parse_kind(a); k && !have_kind) {
            o.kind = *k;
            have_kind = true;
        } else {
            return std::nullopt;
        }
    }
    if (!have_kind) return std::nullopt;
    return o;
}

//-----------------------------------------------------------------------------
// [SECTION] Running under umockdev
//-----------------------------------------------------------------------------

std::string self_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

bool on_path(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The mocked /sys and /dev exist only for processes started with umockdev's
// preload library; without it, start this program again under the wrapper.
// Returns only when already under umockdev.
bool under_umockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

void ensure_umockdev(int argc, char** argv) {
    if (under_umockdev()) return;
    if (std::getenv("NODEWARD_DEMO_REEXEC")) {
        std::fprintf(stderr, "nodeward-demo: umockdev-wrapper did not set up umockdev's preload library\n");
        std::exit(1);
    }
    if (!on_path("umockdev-wrapper")) {
        std::fprintf(stderr, "umockdev is not installed: apt-get install umockdev\n");
        std::exit(1);
    }
    const std::string self = self_path();
    std::vector<char*> args{const_cast<char*>("umockdev-wrapper"), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::setenv("NODEWARD_DEMO_REEXEC", "1", 1);
    ::execvp("umockdev-wrapper", args.data());
    std::fprintf(stderr, "nodeward-demo: cannot run umockdev-wrapper: %s\n", std::strerror(errno));
    std::exit(1);
}

//-----------------------------------------------------------------------------
// [SECTION] The mocked USB port
//-----------------------------------------------------------------------------

struct PortSpec {
    const char* name;      // tty name under /dev, without its number
    const char* major;     // device number major of that tty kind
    const char* what;      // for the terminal
    const char* udev_env;  // the udev properties, one "E:" line each
};

PortSpec port_spec(demo::Kind kind) {
    switch (kind) {
        case demo::Kind::Gnss:
            return {"ttyACM", "166", "a GNSS node, USB serial number CV",
                    "E: ID_VENDOR=Corvane\nE: ID_MODEL=GNSS_Node\nE: ID_VENDOR_ID=0483\n"
                    "E: ID_MODEL_ID=5740\nE: ID_SERIAL_SHORT=CV\n"};
        case demo::Kind::Rx:
            return {"ttyACM", "166", "a receiver node, USB serial number CV",
                    "E: ID_VENDOR=Corvane\nE: ID_MODEL=RX_Node\nE: ID_VENDOR_ID=0483\n"
                    "E: ID_MODEL_ID=5740\nE: ID_SERIAL_SHORT=CV\n"};
        case demo::Kind::Adapter:
            return {"ttyACM", "166", "a serial CAN adapter, product slcan",
                    "E: ID_VENDOR=demo\nE: ID_MODEL=slcan\nE: ID_VENDOR_ID=1d50\nE: ID_MODEL_ID=606f\n"};
        case demo::Kind::Ostrel:
            return {"ttyUSB", "188", "an Ostrel receiver behind a WCH bridge",
                    "E: ID_VENDOR=WCH.CN\nE: ID_MODEL=USB_Serial\nE: ID_VENDOR_ID=1a86\n"
                    "E: ID_MODEL_ID=7523\n"};
    }
    return {};
}

class MockPort {
public:
    explicit MockPort(demo::Kind kind) : spec_(port_spec(kind)), testbed_(umockdev_testbed_new()) {}
    ~MockPort() {
        unplug();
        g_object_unref(testbed_);
    }
    MockPort(const MockPort&) = delete;
    MockPort& operator=(const MockPort&) = delete;

    bool plugged() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& devnode() const { return devnode_; }
    const char* what() const { return spec_.what; }

    bool plug() {
        if (plugged()) return true;
        const std::string name = spec_.name + std::to_string(number_);
        syspath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/" + name;
        devnode_ = "/dev/" + name;
        const std::string record = "P: " + syspath_.substr(4) + "\nN: " + name +
                                   "\nE: DEVNAME=" + devnode_ + "\nE: SUBSYSTEM=tty\nE: ID_BUS=usb\n" +
                                   spec_.udev_env + "A: dev=" + spec_.major + ":" + std::to_string(number_) + "\n";
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
            std::fprintf(stderr, "nodeward-demo: cannot add the mocked port: %s\n", error->message);
            g_error_free(error);
            return false;
        }
        // Real serial ttys have a `device` link to their USB interface; the
        // listing tells device-backed ttys from virtual ones by it.
        umockdev_testbed_set_attribute_link(testbed_, syspath_.c_str(), "device", "../../../1-2:1.0");
        fd_ = umockdev_testbed_get_dev_fd(testbed_, devnode_.c_str());
        if (fd_ < 0) {
            std::fprintf(stderr, "nodeward-demo: the mocked port has no device side\n");
            return false;
        }
        // nodeward must not inherit the device side, or unplugging could not
        // hang up its end.
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void unplug() {
        if (!plugged()) return;
        umockdev_testbed_remove_device(testbed_, syspath_.c_str());
        // The testbed keeps the device side of a removed port open (and would
        // refuse the same node name again), so nodeward sees a port that has
        // gone silent, as a node that was pulled out mid-answer does, and the
        // next plug-in gets the next tty number, as a busy port would.
        fd_ = -1;
        ++number_;
    }

private:
    PortSpec spec_;
    UMockdevTestbed* testbed_;
    std::string syspath_;
    std::string devnode_;
    int fd_ = -1;
    int number_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] The nodeward child and its window
//-----------------------------------------------------------------------------

std::string find_nodeward(const Options& o) {
    if (!o.nodeward.empty()) return o.nodeward;
    if (const char* env = std::getenv("NODEWARD_BIN"); env && *env) return env;
    const auto beside = std::filesystem::path(self_path()).parent_path() / "nodeward";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
#ifdef NODEWARD_BUILD_BIN
    if (::access(NODEWARD_BUILD_BIN, X_OK) == 0) return NODEWARD_BUILD_BIN;
#endif
    return "nodeward";  // from PATH
}

pid_t start_child(const std::string& program) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The keys typed for the demo are not for nodeward.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "nodeward-demo: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(127);
}

// Finds the top-level windows of `pid` (by _NET_WM_PID) below `w`.
void windows_of(Display* dpy, Window w, Atom pid_atom, pid_t pid, std::vector<Window>& out) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success && data) {
        if (n == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            out.push_back(w);
        XFree(data);
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) windows_of(dpy, children[i], pid_atom, pid, out);
        if (children) XFree(children);
    }
}

// Asks nodeward's window to close, as a window manager's close button does.
bool close_window_of(pid_t pid) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    std::vector<Window> wins;
    windows_of(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WM_PID", False), pid, wins);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    for (Window w : wins) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(del);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &ev);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return !wins.empty();
}

//-----------------------------------------------------------------------------
// [SECTION] Main loop
//-----------------------------------------------------------------------------

volatile sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }

class RawTerminal {
public:
    RawTerminal() {
        if (!::isatty(0) || ::tcgetattr(0, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) ::tcsetattr(0, TCSANOW, &saved_);
    }
    bool active() const { return active_; }

private:
    termios saved_{};
    bool active_ = false;
};

void write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return;  // the other side went away; the program reconnects
        }
    }
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ensure_umockdev(argc, argv);

    std::FILE* log = nullptr;
    if (!options->log.empty()) {
        log = std::fopen(options->log.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "nodeward-demo: cannot write %s: %s\n", options->log.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    demo::DemoNode node(options->kind);
    node.set_log(log);

    MockPort port(options->kind);
    if (!port.plug()) return 1;

    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    const std::string program = find_nodeward(*options);
    RawTerminal terminal;
    std::fprintf(stderr, "nodeward-demo: %s on %s%s\n", port.what(), port.devnode().c_str(),
                 terminal.active() ? "; keys: u unplug/replug, q quit" : "");
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const pid_t child = start_child(program);
    if (child < 0) {
        std::fprintf(stderr, "nodeward-demo: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        return 1;
    }
    // A real node answers within nodeward's 10 ms time-out whatever the
    // computer is doing; ask for the CPU first when the system lets us (root
    // may; for others this fails and the demo carries on at normal priority).
    ::setpriority(PRIO_PROCESS, 0, -10);

    std::optional<double> close_asked;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        const double t = now();

        const bool time_up = options->seconds > 0 && t >= options->seconds;
        if ((g_stop || time_up) && !close_asked) {
            close_asked = t;
            if (!close_window_of(child)) ::kill(child, SIGTERM);
        } else if (close_asked && t - *close_asked > 5.0) {
            ::kill(child, SIGTERM);  // the window did not close: stop it plainly
            close_asked = t;
        }

        if (options->unplug_every > 0) {
            // Out for 3 s (half the period when that is shorter) every period.
            const double out_for = std::min(3.0, options->unplug_every / 2);
            const double phase = std::fmod(t, options->unplug_every);
            const bool want_plugged = t < options->unplug_every || phase >= out_for;
            if (want_plugged != port.plugged()) {
                if (want_plugged) {
                    node.reset_input();
                    port.plug();
                } else {
                    port.unplug();
                }
                std::fprintf(stderr, "nodeward-demo: %s\n", want_plugged ? "plugged in" : "unplugged");
            }
        }

        pollfd fds[2];
        nfds_t n = 0;
        if (port.plugged()) fds[n++] = {port.fd(), POLLIN, 0};
        const int key_index = terminal.active() ? static_cast<int>(n) : -1;
        if (terminal.active()) fds[n++] = {0, POLLIN, 0};
        const int ready = ::poll(fds, n, 20);
        if (ready <= 0) continue;

        bool idle = true;
        if (port.plugged() && (fds[0].revents & POLLIN)) {
            uint8_t buf[256];
            const ssize_t got = ::read(port.fd(), buf, sizeof buf);
            if (got > 0) {
                idle = false;
                write_all(port.fd(), node.receive({buf, static_cast<size_t>(got)}, now()));
            }
        }
        if (key_index >= 0 && (fds[key_index].revents & POLLIN)) {
            idle = false;
            char key = 0;
            if (::read(0, &key, 1) == 1) {
                if (key == 'u' || key == 'U') {
                    if (port.plugged()) {
                        port.unplug();
                    } else {
                        node.reset_input();
                        port.plug();
                    }
                    std::fprintf(stderr, "nodeward-demo: %s\n", port.plugged() ? "plugged in" : "unplugged");
                } else if (key == 'q' || key == 'Q') {
                    g_stop = 1;
                }
            }
        }
        // While nothing has the port open its device side reports a hang-up at
        // once, so poll cannot wait for the next request: nap briefly instead
        // of spinning, but well inside the 10 ms nodeward waits for an answer.
        if (idle) ::usleep(2000);
    }

    if (log) std::fclose(log);
    return exit_code(status);
}
