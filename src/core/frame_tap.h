// What the link lets an observer see of its wire: each tick it begins, each
// frame it writes, each answer it reads, each port it opens and lets go, each
// tick that fails, and the clock between them. One stream of events, in the
// order things happen, with the instants on the link's own clock; the link's
// own bookkeeping (tick_state.h) reads the same stream, and a replay rebuilds
// it from a recording.
//
// The link calls a tap on its own thread. A call sits between a request and
// its answer, so it must return at once, must not allocate and must not
// throw; whatever a tap keeps, it copies (the spans and texts live for the
// call only).
//
// A header of its own, so that an observer (a recorder) knows this much of the
// link and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"

// What a frame the link wrote was for.
enum class WrittenFrame : uint8_t {
    Request = 1,       // a request without payload, answered by the node
    SaveConfig = 2,    // a configuration to store
    CalibrateImu = 3,  // the accelerometer calibration command
    AdapterFrame = 4,  // the frame a serial CAN adapter gets in place of a request
};

// How the open port reaches the node.
struct PortReach {
    bool adapter = false;     // a serial CAN adapter, not a node's own USB port
    bool wch_bridge = false;  // behind a WCH USB-serial bridge
};

// Why the link let go of a port.
enum class PortGone : uint8_t {
    Released = 0,  // asked to (release_port)
    Lost = 1,      // a tick failed on it; the link looks for a port afresh
};

// One thing the link did. Only the fields of its kind mean anything.
struct WireEvent {
    enum class Kind : uint8_t {
        TickBegun,     // a poll tick of `phase` begins (before its search for a port)
        FrameWritten,  // `written`, `bytes` (the frame), `ok`: false when the write
                       // failed (some of it, or none, may have reached the port);
                       // `at`: the instant the write began
        AnswerRead,    // an answer after a request: `asked` bytes asked for, of
                       // which `bytes` came (all when `whole`); `at`: the read's end
        BytesAfter,    // `count` bytes found waiting after the answer just read:
                       // the link turns that answer down for them
        Connected,     // a port opened (or was open when the tap was set): `port`,
                       // `reach`, `baud`
        NoPort,        // a search opened no port: `port` and `reason` name the one
                       // that fitted and failed to open (empty: none fitted, or it
                       // vanished), `wch_port` a WCH bridge the rules did not take
        Disconnected,  // the link let go of `port`: `gone`
        TickFailed,    // a tick of `phase` failed; `port_open`: it had a port
        Time,          // nothing happened on the wire; the time is `at`
    };
    Kind kind = Kind::Time;
    Instant at{};
    uint8_t phase = 0;
    WrittenFrame written = WrittenFrame::Request;
    bool ok = false;
    bool whole = false;
    bool port_open = false;
    PortGone gone = PortGone::Released;
    PortReach reach{};
    uint32_t baud = 0;
    size_t asked = 0;
    size_t count = 0;
    std::span<const uint8_t> bytes{};
    std::string_view port{};
    std::string_view reason{};
    std::string_view wch_port{};

    static WireEvent tick_begun(Instant at, uint8_t phase) {
        WireEvent e = of(Kind::TickBegun, at);
        e.phase = phase;
        return e;
    }
    static WireEvent frame_written(Instant at, WrittenFrame what, std::span<const uint8_t> frame,
                                   bool ok) {
        WireEvent e = of(Kind::FrameWritten, at);
        e.written = what;
        e.bytes = frame;
        e.ok = ok;
        return e;
    }
    static WireEvent answer_read(Instant at, std::span<const uint8_t> came, size_t asked,
                                 bool whole) {
        WireEvent e = of(Kind::AnswerRead, at);
        e.bytes = came;
        e.asked = asked;
        e.whole = whole;
        return e;
    }
    static WireEvent bytes_after(Instant at, size_t count) {
        WireEvent e = of(Kind::BytesAfter, at);
        e.count = count;
        return e;
    }
    static WireEvent connected(Instant at, std::string_view port, PortReach reach, uint32_t baud) {
        WireEvent e = of(Kind::Connected, at);
        e.port = port;
        e.reach = reach;
        e.baud = baud;
        return e;
    }
    static WireEvent no_port(Instant at, std::string_view port, std::string_view reason,
                             std::string_view wch_port) {
        WireEvent e = of(Kind::NoPort, at);
        e.port = port;
        e.reason = reason;
        e.wch_port = wch_port;
        return e;
    }
    static WireEvent disconnected(Instant at, std::string_view port, PortGone why) {
        WireEvent e = of(Kind::Disconnected, at);
        e.port = port;
        e.gone = why;
        return e;
    }
    static WireEvent tick_failed(Instant at, uint8_t phase, bool port_open) {
        WireEvent e = of(Kind::TickFailed, at);
        e.phase = phase;
        e.port_open = port_open;
        return e;
    }
    static WireEvent clock(Instant at) { return of(Kind::Time, at); }

  private:
    static WireEvent of(Kind kind, Instant at) {
        WireEvent e;
        e.kind = kind;
        e.at = at;
        return e;
    }
};

class FrameTap {
  public:
    virtual ~FrameTap() = default;
    virtual void on_event(const WireEvent& event) = 0;
};

// Hands each event to several taps (a recorder and a wire console, say), in
// the order they were added. Taps are added before the link runs, never while
// it does; never allocates.
class TapFanOut final : public FrameTap {
  public:
    static constexpr size_t kMaxTaps = 4;
    // False when it holds kMaxTaps already.
    bool add(FrameTap* tap) {
        if (count_ == kMaxTaps) return false;
        taps_[count_++] = tap;
        return true;
    }
    void on_event(const WireEvent& event) override {
        for (size_t i = 0; i < count_; ++i) taps_[i]->on_event(event);
    }

  private:
    FrameTap* taps_[kMaxTaps] = {};
    size_t count_ = 0;
};
