// The window's Wire section: the last frames on the wire both ways, as the
// link's own events show them, with its verdict on each answer.
//
// A tap of the link (set before the link starts). While the section is
// closed it keeps nothing and each event costs the link's thread one atomic
// read; opened, it allocates a ring of the last kShown frames, which the
// link's thread fills under a short lock without allocating, and closing it
// gives the ring back.
//
// Threads: on_event from the link's thread; everything else from the
// window's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "src/core/frame_tap.h"
#include "src/core/wire_log.h"

class WireConsole final : public FrameTap {
  public:
    static constexpr size_t kShown = 1000;

    // Which frames show: all, or those of one message type and of one kind of verdict.
    struct Filter {
        std::string type;  // a message type's name; empty: all
        enum class Verdicts : uint8_t { All, Accepted, NotAccepted } verdicts = Verdicts::All;
        bool operator==(const Filter&) const = default;
    };

    // Times in the section count from `started` (the link's start).
    explicit WireConsole(Instant started = Clock::now()) : started_(started) {}
    // Forgets the frames kept and counts time from `started` (a replay's
    // start, or the link's again); stays open or closed.
    void restart(Instant started);

    void on_event(const WireEvent& event) override;

    void set_open(bool open);
    bool is_open() const { return open_.load(std::memory_order_relaxed); }
    // Paused, the frames shown stay as they were while the ring moves on;
    // the frames that came meanwhile are counted.
    void set_paused(bool paused);
    bool paused() const { return paused_; }
    uint64_t came_while_paused() const;

    // The frames shown, oldest first: the ring as of now (as of the pause,
    // when paused), through `filter`. Cheap when nothing changed.
    const std::vector<WireFrame>& shown(const Filter& filter);
    // The frames shown as text, a line each, as "Copy shown lines" puts them
    // on the clipboard.
    std::string shown_text(const Filter& filter);

    // A frame's fields as the section lists them: ms since the link started,
    // direction, type, length, bytes in hex, ms from request to answer, tick,
    // verdict.
    std::array<std::string, 8> fields(const WireFrame& frame) const;
    // The same fields, tab-separated: a line of "Copy shown lines".
    std::string line(const WireFrame& frame) const;
    Instant started() const { return started_; }

  private:
    void take(const WireFrame& frame);

    Instant started_;  // the window's thread only
    std::atomic<bool> open_{false};
    bool paused_ = false;  // the window's thread only

    mutable std::mutex mu_;
    WireLog log_;
    std::vector<WireFrame> ring_;  // capacity kShown while open
    size_t head_ = 0;              // the oldest frame, once the ring is full
    uint64_t taken_ = 0;           // frames taken since the section opened

    // The window's copy.
    std::vector<WireFrame> copy_;
    uint64_t copy_taken_ = UINT64_MAX;
    uint64_t paused_at_ = 0;
    std::vector<WireFrame> filtered_;
    Filter filtered_by_;
    uint64_t filtered_taken_ = UINT64_MAX;
};
