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
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/demo/demo_node.h"
#include "sim/testbed.h"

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
    "  --refuse-open      the port refuses to be opened (mode 000; nodeward runs\n"
    "                     without root's power to override it)\n"
    "  --silent           the device reads every request and answers nothing\n"
    "  --ignore-saves     the device reads saves and keeps its settings as they were\n"
    "  --second gnss|rx   plug a second node (USB serial number CV) into another USB\n"
    "                     socket, for switching between two nodes\n"
    "  --plug-after N     start with nothing plugged in and plug the device (and the\n"
    "                     second node) in after N seconds\n"
    "  --nodeward PATH    the nodeward program to run (else $NODEWARD_BIN,\n"
    "                     else the one next to this program)\n"
    "\n"
    "keys in this terminal: u unplugs or plugs the device back in, s makes it silent\n"
    "or lets it answer again, p (with --refuse-open) lets the port be opened or\n"
    "refuses it again, q closes the window; SIGUSR1 does what u does (for scripts)\n";

struct Options {
    demo::Kind kind = demo::Kind::Gnss;
    std::string log;
    double seconds = 0;
    double unplug_every = 0;
    std::string nodeward;
    bool refuse_open = false;
    bool silent = false;
    bool ignore_saves = false;
    std::optional<demo::Kind> second;  // a second node of this kind
    double plug_after = 0;             // nothing plugged in until then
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
        } else if (a == "--refuse-open") {
            o.refuse_open = true;
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--ignore-saves") {
            o.ignore_saves = true;
        } else if (a == "--nodeward" && has_value) {
            o.nodeward = argv[++i];
        } else if (a == "--second" && has_value) {
            // Only nodes the program would offer to switch between.
            const auto k = demo::parse_kind(argv[++i]);
            if (k != demo::Kind::Gnss && k != demo::Kind::Rx) return std::nullopt;
            o.second = k;
        } else if ((a == "--seconds" || a == "--unplug-every" || a == "--plug-after") &&
                   has_value) {
            auto v = parse_seconds(argv[++i]);
            if (!v) return std::nullopt;
            (a == "--seconds"        ? o.seconds
             : a == "--unplug-every" ? o.unplug_every
                                     : o.plug_after) = *v;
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
void ensure_umockdev(int argc, char** argv) {
    if (sim::Testbed::active()) return;
    if (std::getenv("NODEWARD_DEMO_REEXEC")) {
        std::fprintf(stderr,
                     "nodeward-demo: umockdev-wrapper did not set up umockdev's preload library\n");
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

// The simulated device's port: one tty in the testbed, pulled out of sight
// while unplugged and put back on the same pty, so any number of replugs
// costs nothing (umockdev keeps every pty it ever made, and a long run of
// new ttys eventually fails in umockdev itself).
class MockPort {
  public:
    MockPort(sim::TtySpec tty, sim::Testbed& testbed, demo::DemoNode& node)
        : tty_(std::move(tty)), testbed_(testbed), node_(node) {}

    bool plugged() const { return plugged_; }
    std::string devnode() const { return sim::Testbed::dev_path(tty_.name); }

    // While refused, every port plugged in refuses to be opened.
    bool refused() const { return refused_; }
    void set_refused(bool refused) {
        refused_ = refused;
        if (plugged_ && !demo::set_port_refused(testbed_, tty_.name, refused)) {
            std::fprintf(stderr, "nodeward-demo: cannot change the mode of %s: %s\n",
                         devnode().c_str(), std::strerror(errno));
        }
    }

    bool plug() {
        if (plugged_) return true;
        try {
            if (fd_ < 0) {
                fd_ = testbed_.add_tty(tty_);
                // nodeward must not inherit the device side: the pty would
                // then outlive an unplug in the child.
                ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
            } else {
                testbed_.plug_back(tty_.name);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nodeward-demo: cannot plug the mocked port in: %s\n", e.what());
            return false;
        }
        node_.plug(fd_);
        plugged_ = true;
        if (refused_) set_refused(true);
        return true;
    }

    // The tty hangs up under nodeward's open port, as when a USB device goes.
    void unplug() {
        if (!plugged_) return;
        testbed_.pull_out(tty_.name);
        node_.unplug();
        plugged_ = false;
    }

  private:
    const sim::TtySpec tty_;
    sim::Testbed& testbed_;
    demo::DemoNode& node_;
    int fd_ = -1;  // the device side of the one tty, once added
    bool plugged_ = false;
    bool refused_ = false;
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

// The library that lets a refused port fail before umockdev's bookkeeping of
// opens sees it (refuse_open.cpp); empty when there is none.
std::string find_refuse_lib() {
    const auto here = std::filesystem::path(self_path()).parent_path();
    // Beside the demo in a build folder; under libexec/nodeward once installed.
    for (const auto& lib : {here / "libnodeward-demo-refuse.so",
                            here / ".." / "libexec" / "nodeward" / "libnodeward-demo-refuse.so"}) {
        if (::access(lib.c_str(), R_OK) == 0) return lib.string();
    }
#ifdef NODEWARD_DEMO_REFUSE_LIB
    if (::access(NODEWARD_DEMO_REFUSE_LIB, R_OK) == 0) return NODEWARD_DEMO_REFUSE_LIB;
#endif
    return {};
}

// `nice`: the priority nodeward runs at (the demo may have raised its own).
// `refuse_lib`: when set, nodeward may not open the ports whose modes deny it,
// even as root, and this library is preloaded first.
pid_t start_child(const std::string& program, int nice, const std::string& refuse_lib) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setpriority(PRIO_PROCESS, 0, nice);
    if (!refuse_lib.empty()) {
        if (!demo::drop_permission_override()) {
            std::fprintf(stderr, "nodeward-demo: cannot drop root's permission override: %s\n",
                         std::strerror(errno));
        }
        const char* preload = std::getenv("LD_PRELOAD");
        ::setenv("LD_PRELOAD", (refuse_lib + (preload ? " " + std::string(preload) : "")).c_str(),
                 1);
    }
    // The keys typed for the demo are not for nodeward.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "nodeward-demo: cannot run %s: %s\n", program.c_str(),
                 std::strerror(errno));
    ::_exit(127);
}

// Finds the top-level windows of `pid` (by _NET_WM_PID) below `w`.
void windows_of(Display* dpy, Window w, Atom pid_atom, pid_t pid, std::vector<Window>& out) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (n == 1 && format == 32 &&
            static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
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
// Unplugs or plugs back in, as the u key does, once for each signal.
volatile sig_atomic_t g_replugs = 0;
void on_replug_signal(int) { g_replugs = g_replugs + 1; }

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

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// The file each request is written to (--log), or null without one; false
// when it cannot be written.
bool open_log(const Options& o, std::FILE** log) {
    *log = nullptr;
    if (o.log.empty()) return true;
    *log = std::fopen(o.log.c_str(), "w");
    if (*log) return true;
    std::fprintf(stderr, "nodeward-demo: cannot write %s: %s\n", o.log.c_str(),
                 std::strerror(errno));
    return false;
}

// A real node answers within nodeward's 10 ms time-out whatever the computer
// is doing; ask for the CPU first when the system lets us (root may; for
// others this fails and the demo carries on at normal priority). Called before
// the node's threads start, which take the priority with them. Returns the
// priority we had, for nodeward to go back to.
int ask_for_the_cpu() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    const int own_nice = errno == 0 ? nice : 0;
    ::setpriority(PRIO_PROCESS, 0, -10);
    return own_nice;
}

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void catch_replug_signal() {
    struct sigaction sa {};
    sa.sa_handler = on_replug_signal;
    ::sigaction(SIGUSR1, &sa, nullptr);
}

// The device's port, and the second node's: each in a USB socket of its own
// with the ID_PATH udev would give it, so that the two can be told apart.
// Without a second node the port carries no ID_PATH.
sim::TtySpec port_tty(const Options& o, bool second) {
    sim::TtySpec tty = second ? demo::tty_spec(*o.second, 1) : demo::tty_spec(o.kind, 0);
    // Plugged in together, the device first: it takes socket 1, the second 2.
    if (o.second) tty.id_path = sim::usb_id_path(second ? 2 : 1);
    return tty;
}

// What the demo runs, and how it is told, in one line.
void announce(const Options& o, const MockPort& port, const MockPort* second, bool keys) {
    std::string more;
    if (second) {
        more = ", and " + std::string(demo::describe(*o.second)) + " on " + second->devnode();
    }
    if (o.plug_after > 0) {
        char after[64];
        std::snprintf(after, sizeof after, ", plugged in after %g s", o.plug_after);
        more += after;
    }
    std::fprintf(stderr, "nodeward-demo: %s on %s%s%s%s%s\n", demo::describe(o.kind),
                 port.devnode().c_str(), more.c_str(), o.refuse_open ? ", refused to nodeward" : "",
                 o.silent ? ", silent" : "",
                 keys ? "; keys: u unplug/replug, s silent, p refuse, q quit" : "");
}

// `which`: "" for the device, else what names the other port in the message.
void set_plugged(MockPort& port, bool plug, const char* which = "") {
    if (plug) {
        if (!port.plug()) return;
    } else {
        port.unplug();
    }
    std::fprintf(stderr, "nodeward-demo: %s%s\n", which, plug ? "plugged in" : "unplugged");
}

// The demo's loop while nodeward runs: it closes nodeward's window when asked
// to, plugs the nodes in when due, unplugs and replugs on schedule, and follows
// the keys typed in this terminal. The nodes answer from their own threads
// meanwhile. `second`: the second node's port, or null.
class Watch {
  public:
    Watch(const Options& o, demo::DemoNode& node, MockPort& port, MockPort* second, pid_t child)
        : o_(o), node_(node), port_(port), second_(second), child_(child) {}

    // Until nodeward exits; returns its wait status.
    int run(const std::function<double()>& now, bool keys) {
        int status = 0;
        while (::waitpid(child_, &status, WNOHANG) != child_) {
            const double t = now();
            close_when_asked(t);
            for (; replugs_seen_ != g_replugs; ++replugs_seen_) on_key('u');
            if (!plugged_in_) {
                plug_in_when_due(t);
            } else if (o_.unplug_every > 0) {
                follow_unplug_schedule(t - o_.plug_after);
            }
            if (!keys) {
                ::usleep(20000);
                continue;
            }
            pollfd key{0, POLLIN, 0};
            if (::poll(&key, 1, 20) <= 0 || !(key.revents & POLLIN)) continue;
            char c = 0;
            if (::read(0, &c, 1) == 1) on_key(c);
        }
        return status;
    }

  private:
    // Asks the window to close once the time is up or a stop was asked for,
    // and stops nodeward plainly when the window has not closed 5 s later.
    void close_when_asked(double t) {
        const bool time_up = o_.seconds > 0 && t >= o_.seconds;
        if ((g_stop || time_up) && !close_asked_) {
            close_asked_ = t;
            if (!close_window_of(child_)) ::kill(child_, SIGTERM);
        } else if (close_asked_ && t - *close_asked_ > 5.0) {
            ::kill(child_, SIGTERM);
            close_asked_ = t;
        }
    }

    // With --plug-after, both nodes go in once the time has come (a node
    // plugged in by hand before then stays in).
    void plug_in_when_due(double t) {
        if (t < o_.plug_after) return;
        plugged_in_ = true;
        if (!port_.plugged()) set_plugged(port_, true);
        if (second_ && !second_->plugged()) set_plugged(*second_, true, "second node ");
    }

    // Out for 3 s (half the period when that is shorter) every period, from
    // `t` = 0 when the device was first plugged in.
    void follow_unplug_schedule(double t) {
        const double out_for = std::min(3.0, o_.unplug_every / 2);
        const double phase = std::fmod(t, o_.unplug_every);
        const bool want_plugged = t < o_.unplug_every || phase >= out_for;
        if (want_plugged != port_.plugged()) set_plugged(port_, want_plugged);
    }

    void on_key(char c) {
        if (c == 'u' || c == 'U') {
            set_plugged(port_, !port_.plugged());
        } else if (c == 's' || c == 'S') {
            node_.set_silent(!node_.silent());
            std::fprintf(stderr, "nodeward-demo: %s\n", node_.silent() ? "silent" : "answering");
        } else if ((c == 'p' || c == 'P') && o_.refuse_open) {
            port_.set_refused(!port_.refused());
            std::fprintf(stderr, "nodeward-demo: port %s\n",
                         port_.refused() ? "refused" : "allowed");
        } else if (c == 'q' || c == 'Q') {
            g_stop = 1;
        }
    }

    const Options& o_;
    demo::DemoNode& node_;
    MockPort& port_;
    MockPort* second_;
    const pid_t child_;
    bool plugged_in_ = o_.plug_after <= 0;
    sig_atomic_t replugs_seen_ = 0;
    std::optional<double> close_asked_;
};

// The simulated node on its mocked port, and nodeward against it, until
// nodeward exits. Returns the demo's exit code.
int run_demo(const Options& o, const std::string& refuse_lib, int own_nice, std::FILE* log) {
    const auto start = std::chrono::steady_clock::now();
    const auto now = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    sim::Testbed testbed;
    demo::DemoNode node(o.kind, now);
    node.set_log(log);
    node.set_silent(o.silent);
    node.set_ignores_saves(o.ignore_saves);
    MockPort port(port_tty(o, false), testbed, node);
    port.set_refused(o.refuse_open);
    // The second node, in the next USB socket; it keeps no log.
    std::unique_ptr<demo::DemoNode> second_node;
    std::unique_ptr<MockPort> second;
    if (o.second) {
        second_node = std::make_unique<demo::DemoNode>(*o.second, now);
        second = std::make_unique<MockPort>(port_tty(o, true), testbed, *second_node);
    }
    if (o.plug_after <= 0) {
        if (!port.plug()) return 1;
        if (second && !second->plug()) return 1;
    }
    node.start(std::chrono::milliseconds(20));
    if (second_node) second_node->start(std::chrono::milliseconds(20));
    catch_stop_signals();
    catch_replug_signal();

    const std::string program = find_nodeward(o);
    RawTerminal terminal;
    announce(o, port, second.get(), terminal.active());
    const pid_t child = start_child(program, own_nice, refuse_lib);
    if (child < 0) {
        std::fprintf(stderr, "nodeward-demo: cannot start %s: %s\n", program.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return exit_code(Watch(o, node, port, second.get(), child).run(now, terminal.active()));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ensure_umockdev(argc, argv);
    const std::string refuse_lib = options->refuse_open ? find_refuse_lib() : std::string();
    if (options->refuse_open && refuse_lib.empty()) {
        std::fprintf(stderr,
                     "nodeward-demo: --refuse-open needs libnodeward-demo-refuse.so "
                     "beside this program\n");
        return 1;
    }
    std::FILE* log = nullptr;
    if (!open_log(*options, &log)) return 1;
    const int own_nice = ask_for_the_cpu();
    const int code = run_demo(*options, refuse_lib, own_nice, log);
    if (log) std::fclose(log);
    return code;
}
