// The link without a window: a LinkEngine stepped on the main thread, with the
// window's port discovery, baud rates, time-outs and poll phases, and the
// waits every command is built from (for a node, for a save's outcome, for an
// unplug), each of which Ctrl-C ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "cli/exit_status.h"
#include "serialport/serialport.h"
#include "shared/serial_interface.h"
#include "src/core/link.h"

namespace cli {

// How a port is found: by the discovery rules, or the one port the user named.
struct PortRequest {
    std::optional<std::string> path;  // --port: no rules, this port
    uint32_t baud = 115200;           // with a path
    bool adapter = false;             // with a path: a serial CAN adapter
};

// SIGINT and SIGTERM, taken as a request to stop: blocked from delivery and
// read from a descriptor, so that a wait can end on them and the command can
// still let go of the port before the program ends.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Sleeps until `until` or a stop signal; true when one came (now or earlier).
    bool wait_until(Instant until);
    // The signal that asked to stop; 0 while none did.
    int received() const { return received_; }

  private:
    int fd_ = -1;
    int received_ = 0;
};

// Opens the port `request` names or the rules choose, through the
// connection layer's own opener (locked against the window and any other
// nodeward-cli). Says "Connected via Ostrel" as the window does; why an open
// failed is left to the command's wait, which says it in its own words.
class PortOpener {
  public:
    explicit PortOpener(const PortRequest& request);
    SerialInterface operator()();

    // Ports set aside (`apply --each`: the nodes already set up), by USB
    // socket (ID_PATH) or, without one, by device path: the rules take the
    // first fitting port that is not set aside. A port set aside is
    // forgotten once it is no longer listed (unplugged).
    void set_aside(const std::string& key) { aside_.push_back(key); }
    // Sets aside the port opened last.
    void set_aside_last() { set_aside(last_key_); }
    // How many ports set aside were unplugged since the last call.
    size_t take_unplugged();

    // The last open that failed for another reason than "no such device".
    const std::optional<serialport::Error>& last_error() const { return last_error_; }
    const std::string& last_port() const { return last_port_; }

  private:
    std::optional<PortChoice> choose();

    SystemPorts ports_;
    bool fixed_ = false;  // --port
    std::vector<std::string> aside_;
    std::vector<PortChoice> fitting_;  // as last listed
    size_t unplugged_ = 0;
    std::string last_key_;
    std::optional<serialport::Error> last_error_;
    std::string last_port_;
};

class Session {
  public:
    Session(PortRequest request, StopSignals& stop);

    enum class Wait : uint8_t { Done, TimedOut, Stopped };
    // Steps the link until `step` returns true (it is called after each step
    // with the view), `deadline` passes, or a stop signal comes.
    // Shows the link's wire to `tap` from now on (null: to nobody).
    void set_tap(FrameTap* tap) { engine_.set_tap(tap); }
    Wait run(const std::function<bool(const NodeView&)>& step,
             std::optional<Instant> deadline = std::nullopt);

    // What a wait for a node accepts.
    struct NodeWait {
        std::optional<Instant> deadline;  // none: until a node comes or Ctrl-C
        // Only a configuration read after this instant counts (the view keeps
        // the last node's).
        std::optional<Instant> fresh_after;
        // Keep waiting when the port cannot be opened (someone may yet fix
        // its permissions); otherwise that ends the wait.
        bool through_open_failures = false;
        double seconds = 0;  // how long, for the message when none comes
        // Say once for each port that it fits but its device does not answer
        // (a wait that would otherwise say nothing until Ctrl-C).
        bool say_silent_ports = false;
        // Called after each step of the link.
        std::function<void()> on_step{};

        // From now, for `seconds`.
        static NodeWait lasting(double seconds);
    };
    // Waits for a node: its configuration read, or a serial CAN adapter open.
    // Nothing when one is there (view().config is set, or view().adapter);
    // otherwise the exit status, after saying why on standard error (no node,
    // a port that does not answer, a port that cannot be opened, Ctrl-C).
    std::optional<int> await_node(const NodeWait& wait);
    // After a node was found: whether it has gone (no port open any more, or
    // no answer for the link's time-out).
    bool node_gone() const;
    // How it went: its port went away (unplugged, or it cannot be opened
    // again), or the port is there and the node no longer answers.
    enum class Gone : uint8_t { Unplugged, Silent };
    Gone how_gone() const;
    // "The node was unplugged" / "The node stopped answering (its port is still there)".
    std::string gone_line() const;
    // When more than one port fits: which one is used and which others fit,
    // each with its /dev/serial/by-path/ link (which --port takes); nothing
    // when only one fits.
    std::optional<std::string> other_ports_line() const;
    PortOpener& opener() { return *opener_; }
    // Writes a command now (the link would write it before its next request)
    // and returns its id.
    uint32_t send(LinkCommand command);

    const NodeView& view() const { return engine_.view(); }
    LinkEngine& engine() { return engine_; }
    // The open port's path; empty when none is open.
    std::string port_name() const;
    // The exit status for a wait that a stop signal ended.
    int stopped_code() const { return interrupted_code(stop_.received()); }

  private:
    StopSignals& stop_;
    PortRequest request_;
    Instant started_;
    std::shared_ptr<PortOpener> opener_;  // shared with the engine's connector
    LinkEngine engine_;
    uint32_t next_id_ = 1;
};

}  // namespace cli
