// Replaying a recording (docs/recording-format.md): the link's view as it was
// at any time of the recording, rebuilt from the records through the link's
// own bookkeeping (tick_state.h) fed with the events they keep, so that what
// shows it cannot tell a replay from a node.
//
// Recording time is nanoseconds since the recording's start; instant_at()
// (below) puts it on the replay's clock. The view at a position holds
// every record up to that time, applied in file order: times that go back are
// applied where the file has them, and the position never goes back but by
// seek(). Answers are stored at the time they were read.
//
// Memory is the reader's index, one saved state for every minute of the
// recording (a few hundred bytes each; past kMaxCheckpoints, one for every 2,
// 4, ... minutes) and the records in hand, whatever the file's size. Opening
// reads the file twice: the reader checks and indexes it, then the replay
// plays it through once to save those states, from which a seek starts.
//
// One thread at a time; no threads of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "src/core/link.h"
#include "src/core/tick_state.h"
#include "src/recording/format.h"

namespace replay {

// The instant on the replay's clock of time `t_ns` since the recording's
// start: the clock's zero plus that time. Read times in a replayed view, and
// the `now` a window hands its plots, are on this clock.
Instant instant_at(int64_t t_ns);

// What the link did, as a record says it, as the link's tap saw it (spans and
// texts point into `record`); nothing for the records of the recording's own
// (its start, its end, records dropped).
std::optional<WireEvent> wire_event(const recording::Record& record);

// Called with the view after each answer the link took, as it was at that
// answer's time: the window's plots take their samples from it.
using OnAnswer = std::function<void(const NodeView&)>;

// A seek rebuilds the view from this long before its time, unless told
// otherwise, so that plots of the last minute have their samples.
inline constexpr int64_t kSeekHistoryNs = int64_t{61} * 1'000'000'000;
inline constexpr int64_t kCheckpointEveryNs = int64_t{60} * 1'000'000'000;
inline constexpr size_t kMaxCheckpoints = 1024;

class Replay {
  public:
    // The error says, in a sentence, why the file is not a recording.
    static base::Result<Replay, std::string> open(const std::string& path);
    // The same over bytes in memory, which must outlive the replay.
    static base::Result<Replay, std::string> open_bytes(std::span<const uint8_t> bytes,
                                                        std::string name = {});

    Replay(Replay&&) noexcept;
    Replay& operator=(Replay&&) noexcept;
    ~Replay();

    // The file's name, without its folder.
    const std::string& file_name() const;
    // The recording's start in UTC, nanoseconds since 1970.
    int64_t start_utc_ns() const;
    // The latest time of any record, since the start.
    int64_t length_ns() const;
    // How the recording ends when it was not stopped and closed (a cut last
    // record, no end record), in a sentence; empty when it was.
    const std::string& problem() const;
    size_t checkpoints() const;

    // Between 0 and length_ns(). Opening leaves it at 0, with the records of
    // that time applied.
    int64_t position() const;
    // The link's view at position().
    const NodeView& view() const;
    // Shows `tap` each event of the records applied from now on, as the
    // link's tap saw them (null: nobody); a seek shows those it plays again.
    void set_tap(FrameTap* tap);
    bool at_end() const;

    // Applies every record up to `t_ns` (at most length_ns()) and moves the
    // position there; calls `on_answer` after each answer taken. A time before
    // the position does nothing.
    void advance_to(int64_t t_ns, const OnAnswer& on_answer = {});
    // Goes to `t_ns` (anywhere from 0 to length_ns()): the view is built anew
    // from `history_ns` before it, or from the start when that is nearer,
    // and `on_answer` has the answers of that stretch.
    void seek(int64_t t_ns, const OnAnswer& on_answer = {}, int64_t history_ns = kSeekHistoryNs);
    // One tick forward: to the time of the next tick that ended, answered in
    // full or failed (and the port it then let go of and opened again). False,
    // at the end, when no tick ends before it.
    bool step(const OnAnswer& on_answer = {});

  private:
    struct Impl;
    explicit Replay(std::unique_ptr<Impl> impl);
    static base::Result<Replay, std::string> start(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace replay
