// What the link lets an observer see of its wire: each frame it writes, each
// answer it reads, each port it opens and lets go, and each tick that fails.
//
// The link calls a tap on its own thread, in the order things happen, with
// the instant on its own clock. A call sits between a request and its answer,
// so it must return at once, must not allocate and must not throw; whatever a
// tap keeps, it copies (the spans and texts live for the call only).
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

class FrameTap {
  public:
    virtual ~FrameTap() = default;
    // A frame as written; `ok` is false when the write failed (some of it, or
    // none, may have reached the port). `at`: the instant the write began.
    virtual void frame_written(Instant at, WrittenFrame what, std::span<const uint8_t> frame,
                               bool ok) = 0;
    // An answer read after a request, `answer.size()` bytes asked for, of
    // which the first `arrived` came (all of them when `whole`; when the read
    // failed, those before it gave up). `at`: the read's end.
    virtual void answer_read(Instant at, std::span<const uint8_t> answer, size_t arrived,
                             bool whole) = 0;
    // Bytes found waiting after the answer just read: the link rejects that
    // answer for them (the stream has shifted).
    virtual void bytes_after_answer(Instant at, size_t count) = 0;
    // A port opened, or was already open when the tap was set.
    virtual void connected(Instant at, std::string_view port, PortReach reach, uint32_t baud) = 0;
    virtual void disconnected(Instant at, std::string_view port, PortGone why) = 0;
    // A tick of poll phase `phase` failed; `port_open`: it had a port to speak to.
    virtual void tick_failed(Instant at, uint8_t phase, bool port_open) = 0;
};
