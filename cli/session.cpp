/*
 * Runs the link on the calling thread: Session::run polls the engine, lets the caller's step look
 * at the view, then sleeps in StopSignals::wait_until until the engine's next wake, the deadline
 * or a stop signal. The engine gets its ports by calling a PortOpener that Session shares with it,
 * so await_node can read from the opener why the last open failed. Session holds the StopSignals
 * by reference, which must therefore outlive it.
 */
#include "cli/session.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/diagnostics.h"
#include "cli/output.h"
#include "src/words/link_words.h"

namespace cli {

// ---- StopSignals -------------------------------------------------------------

namespace {

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    // Blocking comes first: a signal that arrives before the descriptor exists then stays pending
    // and can still be read from it, where an unblocked one would end the program.
    const sigset_t set = stop_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
    // The signals stay blocked: one that comes while the program ends must
    // not cut short what it still writes.
    if (fd_ >= 0) ::close(fd_);
}

bool StopSignals::wait_until(Instant until) {
    // A stop is remembered, so every later wait ends at once instead of sleeping.
    if (received_ != 0) return true;
    // Rounded up because poll counts whole milliseconds: with 0.4 ms left, rounding down would
    // give 0 and the caller's loop would spin until the time came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A time already past gives 0, which still looks for a pending signal without sleeping.
    const int timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
    // False can also come early, when poll is interrupted or fails, so a caller must check the
    // clock itself, as Session::run does.
    if (::poll(&p, 1, timeout) <= 0 || !(p.revents & POLLIN)) return false;
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
    received_ = static_cast<int>(info.ssi_signo);
    return true;
}

// ---- What the link's outcomes say -----------------------------------------------

namespace {

// The window's lines, on standard error, but for why an open failed: the
// command's wait says that once, in its own words.
class CliOutcomes final : public LinkOutcomes {
  public:
    void port_tried(const ConnectReport& report) override {
        // The reason is cleared in a copy only; await_node takes it from the view's problem or
        // from PortOpener::last_error.
        ConnectReport opened = report;
        opened.open_error.reset();
        window_outcomes().port_tried(opened);
    }
    void save_written(const SaveReport& r) override { window_outcomes().save_written(r); }
    void calibration_written(const CalReport& r) override {
        window_outcomes().calibration_written(r);
    }
    void command_unsent(const LinkCommand& c) override { window_outcomes().command_unsent(c); }
    void answer_refused(const char* line) override { window_outcomes().answer_refused(line); }
};

// The object has no state and lives until the program ends, so an engine may refer to it for its
// whole life.
LinkOutcomes& cli_outcomes() {
    static CliOutcomes outcomes;
    return outcomes;
}

}  // namespace

// ---- PortOpener --------------------------------------------------------------

namespace {

// The socket comes first because it survives a replug: a board that leaves as /dev/ttyUSB0 and
// returns as /dev/ttyUSB1 in the same socket keeps its key.
std::string aside_key(const PortChoice& c) { return c.id_path.empty() ? c.port_name : c.id_path; }

}  // namespace

namespace {

PortOptions options_of(const PortRequest& request) {
    PortOptions options;
    options.fixed_port = request.path;
    options.fixed_baud = request.baud;
    options.fixed_adapter = request.adapter;
    return options;
}

}  // namespace

PortOpener::PortOpener(const PortRequest& request)
    : ports_(options_of(request)), fixed_(request.path.has_value()) {}

std::optional<PortChoice> PortOpener::choose() {
    fitting_ = ports_.list();
    const auto& fitting = fitting_;
    // A port the user named is always the one, set aside or not.
    if (fixed_ && !fitting.empty()) return fitting.front();
    // A port set aside that is no longer listed was unplugged.
    const auto before = aside_.size();
    // With A and B set aside and B and C listed, A is dropped, unplugged_ grows by one and C is
    // chosen below. A itself would be eligible again when it returns.
    std::erase_if(aside_, [&](const std::string& key) {
        return std::none_of(fitting.begin(), fitting.end(),
                            [&](const PortChoice& c) { return aside_key(c) == key; });
    });
    unplugged_ += before - aside_.size();
    for (const PortChoice& c : fitting) {
        if (std::find(aside_.begin(), aside_.end(), aside_key(c)) == aside_.end()) return c;
    }
    // Reached when nothing fits or everything that fits is set aside.
    return std::nullopt;
}

namespace {

// A port that opened and whose device did not answer as asked.
bool failed_tick(const LinkProblem& p) {
    // OpenFailed is left out, as await_node gives it its own sentence and exit status.
    return p.kind == LinkProblem::Kind::Silent || p.kind == LinkProblem::Kind::CutShort ||
           p.kind == LinkProblem::Kind::Refused;
}

}  // namespace

// Reading resets the count, so each unplug is reported to one call only.
size_t PortOpener::take_unplugged() { return std::exchange(unplugged_, 0); }

SerialInterface PortOpener::operator()() {
    // The previous call may have moved the list into its report; this puts it back in a known
    // state.
    fitting_.clear();
    const std::optional<PortChoice> choice = choose();
    if (!choice) return {};
    SerialInterface si = ports_.open(*choice);
    // The link knows each port by its USB socket from this (a save is
    // followed through a replug under another name).
    si.report.fitting = std::move(fitting_);
    if (const auto& error = si.report.open_error) {
        // A port named with --port that is not there says so at the end of
        // the wait; one the rules chose vanished between listing and opening.
        if (error->kind != serialport::ErrorKind::NoDevice) {
            last_error_ = error;
            last_port_ = choice->port_name;
        }
        return si;
    }
    // Set only after a successful open, so set_aside_last never picks a port that failed to open.
    last_key_ = aside_key(*choice);
    return si;
}

// ---- Session -----------------------------------------------------------------

Session::Session(PortRequest request, StopSignals& stop)
    : stop_(stop),
      request_(std::move(request)),
      started_(Clock::now()),
      opener_(std::make_shared<PortOpener>(request_)),
      // Started one poll interval in the past, so that the first step ticks
      // at once: a command does not wait a tenth of a second for nothing.
      engine_([opener = opener_] { return (*opener)(); }, [] { return Clock::now(); },
              started_ - std::chrono::milliseconds(kPollIntervalMs + 1)) {
    // Done before run first polls the engine, so that the first port tried is already reported
    // through these outcomes.
    engine_.set_outcomes(cli_outcomes());
}

Session::Wait Session::run(const std::function<bool(const NodeView&)>& step,
                           std::optional<Instant> deadline) {
    // The step is asked before the stop signal and the deadline, so a result reached in the same
    // pass wins. Even a deadline already past allows one poll and one step.
    for (;;) {
        engine_.poll(Clock::now());
        if (step(engine_.view())) return Wait::Done;
        if (stop_.received() != 0) return Wait::Stopped;
        Instant wake = engine_.next_wake();
        if (deadline) {
            if (Clock::now() >= *deadline) return Wait::TimedOut;
            // With the next wake 80 ms away and the deadline 30 ms away, this sleeps 30 ms, then
            // polls and steps once more before giving TimedOut.
            wake = std::min(wake, *deadline);
        }
        if (stop_.wait_until(wake)) return Wait::Stopped;
    }
}

Session::NodeWait Session::NodeWait::lasting(double seconds) {
    NodeWait w;
    // The time runs from this call, so build the wait just before using it.
    w.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds));
    w.seconds = seconds;
    return w;
}

// The step ends the wait in three cases: an open adapter, an accepted configuration, or an open
// failure that the wait does not tolerate. All three come back from run as Done, and open_failed
// tells the last from the others.
std::optional<int> Session::await_node(const NodeWait& wait) {
    bool open_failed = false;
    std::vector<std::string> said_silent;
    std::string said_open_failure;
    const Wait w = run(
        [&](const NodeView& v) {
            // Called before the tests, so it also runs on the step that ends the wait.
            if (wait.on_step) wait.on_step();
            if (wait.say_silent_ports && failed_tick(v.problem)) {
                const std::string port = v.problem.port.data();
                if (std::find(said_silent.begin(), said_silent.end(), port) == said_silent.end()) {
                    said_silent.push_back(port);
                    say(link_words::failing_port_line(v.problem));
                }
            }
            const bool port_open = !engine_.port_name().empty();
            if (port_open && v.adapter && v.connected) return true;
            // The view keeps the last node's configuration, so without fresh_after an old one ends
            // the wait at once. A caller waiting for the next node must set it; a read at exactly
            // that instant does not count.
            if (v.read_at.config && !is_none(v.config) &&
                (!wait.fresh_after || *v.read_at.config > *wait.fresh_after)) {
                return true;
            }
            if (wait.through_open_failures && v.problem.kind == LinkProblem::Kind::OpenFailed) {
                // Tried ten times a second while waiting: each cause said once.
                const auto line = link_words::open_failure_sentence(v.problem.port.data(),
                                                                    v.problem.reason.data());
                // Compared with the last sentence only: a repeated failure stays quiet, a
                // different one is said.
                if (line != said_open_failure) say(line);
                said_open_failure = line;
            }
            if (!wait.through_open_failures && v.problem.kind == LinkProblem::Kind::OpenFailed) {
                open_failed = true;
                return true;
            }
            return false;
        },
        wait.deadline);
    if (w == Wait::Stopped) return stopped_code();
    if (w == Wait::Done && !open_failed) return std::nullopt;
    // last_error is empty if the only failures were missing devices; the messages below then cover
    // the case.
    if (open_failed && opener_->last_error()) {
        say(link_words::open_failure_sentence(opener_->last_port(),
                                              opener_->last_error()->description));
        return code(Exit::CannotOpen);
    }
    const NodeView& v = engine_.view();
    // From the most specific finding to the least: a device that failed to answer properly, a port
    // open but silent, then no port at all.
    if (failed_tick(v.problem)) {
        say(link_words::failing_port_line(v.problem));
    } else if (!port_name().empty()) {
        say(link_words::silent_port_line(port_name()));
    } else {
        char seconds[32];
        // %g drops needless zeros: 5.0 is said as 5, and 2.5 as 2.5.
        std::snprintf(seconds, sizeof seconds, "%g", wait.seconds);
        std::error_code ignored;
        if (request_.path && !std::filesystem::exists(*request_.path, ignored)) {
            say("No node on " + *request_.path + ": no such file (nothing appeared there within " +
                seconds + " s)");
            return code(Exit::NoNode);
        }
        say(request_.path ? "No node answered on " + *request_.path + " within " + seconds + " s"
                          : std::string("No node found within ") + seconds +
                                " s: no USB serial port fits (see `nodeward-cli ports`)");
    }
    return code(Exit::NoNode);
}

bool Session::node_gone() const { return engine_.port_name().empty() || !engine_.view().connected; }

// Meaningful only once node_gone is true: while a node is connected this also gives Silent.
Session::Gone Session::how_gone() const {
    return engine_.port_name().empty() ? Gone::Unplugged : Gone::Silent;
}

std::string Session::gone_line() const {
    return how_gone() == Gone::Unplugged
               ? "The node was unplugged"
               : "The node stopped answering (its port " + port_name() + " is still there)";
}

std::optional<std::string> Session::other_ports_line() const {
    if (request_.path) return std::nullopt;
    // Lists the ports afresh, because the opener's own list is moved into the report it gives the
    // engine.
    const auto ports = serialport::list_ports();
    if (!ports) return std::nullopt;
    const auto fitting = fitting_ports(ports.value());
    if (fitting.size() < 2) return std::nullopt;
    // The port in use is told from the others by its name, so call this while it is open.
    const std::string used = port_name();
    const auto named = [](const PortChoice& c) {
        return c.port_name + (c.by_path.empty() ? "" : " (" + c.by_path + ")");
    };
    std::string line = "More than one node fits. Using ";
    std::string others;
    for (const PortChoice& c : fitting) {
        if (c.port_name == used) {
            line += named(c);
        } else {
            others += (others.empty() ? "" : ", ") + named(c);
        }
    }
    return line + "; also fits: " + others + ". Name one with --port.";
}

uint32_t Session::send(LinkCommand command) {
    // Overwrites any id the caller set. Ids count up from 1, and the command is queued before
    // run_commands so that this call handles it.
    command.id = next_id_++;
    engine_.commands().push(command);
    engine_.run_commands();
    return command.id;
}

std::string Session::port_name() const { return std::string(engine_.port_name()); }

}  // namespace cli
