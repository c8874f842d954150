// The link to the node: the poll schedule, the exchanges of each phase, the
// commands the window sends, and what the node reported.
//
// LinkEngine is single-threaded and does no waiting of its own: the caller
// passes the current instant in, and the port's bounded reads are the only
// blocking. LinkWorker (link_worker.h) runs it on a thread of its own; tests
// drive it directly with a stand-in port and a synthetic clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "maths/quaternion.h"
#include "shared/port_chooser.h"
#include "shared/serial_interface.h"
#include "src/core/frame_tap.h"
#include "src/core/node_view.h"
#include "src/core/outcomes.h"
#include "src/core/tick_state.h"
#include "src/records/config.h"
#include "src/records/exchanges.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

// Whole milliseconds that must be exceeded between two ticks.
inline constexpr int64_t kPollIntervalMs = 100;
// Something the window asks the link to write to the node.
struct LinkCommand {
    enum class Kind : uint8_t { SaveConfig, CalibrateImu, SwitchPort };
    Kind kind = Kind::SaveConfig;
    Config config;    // SaveConfig: the edited configuration at the moment of the click
    uint32_t id = 0;  // chosen by the sender; the view's reports name it
    // SwitchPort: the port to go to, as OtherPorts named it. The link lets go
    // of its port and opens this one, and keeps to it for the run while it is
    // plugged in (by ID_PATH, else by device path); the view's `others` say
    // whether it was there.
    PortAddress port{};
};

// Commands on their way from the window to the link: a small fixed ring,
// safe to push from one thread and pop from another. Never allocates.
class CommandQueue {
  public:
    // False when the ring is full (the command is dropped).
    bool push(const LinkCommand& command);
    bool pop(LinkCommand& out);
    bool empty() const;

  private:
    static constexpr size_t kCapacity = 16;
    mutable std::mutex mu_;
    std::array<LinkCommand, kCapacity> ring_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

// Writes `config_edit` to the node (a 16- or 13-byte frame); nothing for an
// empty configuration. True when the frame was written; false when there is
// no port or the write failed. A `tap` sees the frame, written at instant `at`.
bool save_config(const Config& config_edit, StateCommon& common, FrameTap* tap = nullptr,
                 Instant at = {});

// Writes the calibration command. False when there is no port or the write failed.
bool send_cal_imu(StateCommon& common, FrameTap* tap = nullptr, Instant at = {});

class LinkEngine {
  public:
    // Lists, chooses and opens a port; an empty interface when none. When the
    // interface carries a finder, the link also names the other ports that fit
    // and can switch to one of them; without one it knows only this port.
    using Connector = PortChooser::Connector;
    // The monotonic clock (synthetic in tests).
    using ClockFn = std::function<Instant()>;

    LinkEngine(Connector connect, ClockFn clock, Instant start);
    LinkEngine(const LinkEngine&) = delete;
    LinkEngine& operator=(const LinkEngine&) = delete;

    // At instant `now`: a poll tick when one is due, then the `connected`
    // time-out. Returns true when a tick ran.
    bool poll(Instant now);
    // Writes every queued command now. Also runs before each request of a
    // tick, so a click never waits for a whole tick and never lands inside an
    // exchange. A switch of port waits for the tick under way to end, and the
    // commands after it wait with it.
    void run_commands();
    // Closes the port, if one is open, and shows no node connected; the next
    // tick looks for one afresh.
    void release_port();
    // Looks for a port and opens it now, if none is open, as a tick does
    // before its exchanges; nothing is written.
    void connect_now();

    // The first instant at which poll() has something to do: the next tick,
    // or the moment `connected` must turn false.
    Instant next_wake() const;

    const NodeView& view() const { return ticks_.view; }
    // The other ports that fit, and the user's choice among them.
    const OtherPorts& others() const { return ports_.others(); }
    // The bookkeeping of the ticks the view comes from.
    const TickState& ticks() const { return ticks_; }
    CommandQueue& commands() { return commands_; }
    // The instant on the link's own clock.
    Instant now() const { return clock_(); }
    // Shows the wire to `tap` from now on (null: to nobody); a port already
    // open is reported to it as connected at once. Set on the link's thread,
    // or before it runs; the tap must outlive the engine or be unset first.
    void set_tap(FrameTap* tap);

    // Where the link reports what became of its opens, saves, calibrations
    // and answers turned down: window_outcomes() unless set (on the link's
    // thread, or before it runs). The sink must outlive the engine.
    void set_outcomes(LinkOutcomes& outcomes) { outcomes_ = &outcomes; }
    LinkOutcomes& outcomes() const { return *outcomes_; }

    // The open port's device path; empty when no port is open.
    std::string_view port_name() const;

    // Read-only, for tests and diagnostics: the connection, the phase of the
    // next tick and the instant of the last one.
    const StateCommon& connection() const { return common; }
    uint8_t phase() const { return PAYLOAD_SYNC; }
    Instant last_poll_at() const { return last_poll; }

  private:
    // One poll tick at instant `now` (timing already decided).
    void tick(Instant now);
    // The exchanges of one tick for `phase` on the open port; false on the
    // first failure. Sets `answered` when the node took part.
    bool run_exchanges(uint8_t phase, bool& answered);
    // One exchange of the table; false when it failed (fault_ says why).
    bool exchange(const Exchange& exchange);
    bool nothing_after(NodePort& port);
    // Hands `event` to the bookkeeping, then to the tap.
    TickStep emit(const WireEvent& event);
    WireEvent connected_event() const;
    void follow_save();
    // Whether the open port is the one the latest save was written to: the
    // same USB socket (whatever its name after a replug), else the same path.
    bool on_saved_port() const;
    bool adapter_frame_write();
    void reconnect();
    void mark_tick_sent();
    void note_connect();
    void tap_connected();
    void tap_disconnected(PortGone why);

    // ---- the user's choice among the fitting ports ----
    void switch_port(const PortAddress& target);
    // Lets go of the port and opens `choice` (of the chooser's latest listing).
    void move_to(const PortChoice& choice);
    // Lists again now and then while a port is open; goes back to the chosen
    // port when it is listed again.
    void list_again(Instant now);
    // The port open, else the one the latest search tried.
    std::string_view tried_port() const;

    PortChooser ports_;
    std::optional<PortAddress> pending_switch_;
    bool in_tick_ = false;
    bool tick_unsent_ = false;  // the tick under way has written nothing yet
    // Where the latest save was written: the port's USB socket (ID_PATH) when
    // it has one, else its path.
    std::string saved_port_;
    bool follow_on_ = false;  // a save not taken is still followed

    StateCommon common;
    // Poll phase, 0, 1, 2 in turn, advanced once per tick whatever its outcome.
    uint8_t PAYLOAD_SYNC = 0;
    // When the last tick wrote its first request; when it began, if it wrote
    // nothing. The next tick is due more than kPollIntervalMs after it.
    Instant last_poll;
    ClockFn clock_;
    CommandQueue commands_;
    TickState ticks_;
    FrameTap* tap_ = nullptr;
    LinkOutcomes* outcomes_ = &window_outcomes();
    // The link's own writes go through the bookkeeping as well as to the tap.
    struct Emitter final : FrameTap {
        explicit Emitter(LinkEngine* e) : engine(e) {}
        void on_event(const WireEvent& event) override { engine->emit(event); }
        LinkEngine* engine;
    };
    Emitter emitter_{this};
};
