// A recording played back in the window: the replay of its records, and the
// clock the user drives it with (play, pause, speed, seek, one tick on).
// Main thread only; the ticker wakes the window while it plays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "src/core/link.h"
#include "src/replay/replay.h"
#include "src/ui/logic/history.h"
#include "src/ui/logic/ticker.h"

inline constexpr int kReplaySpeeds[] = {1, 4, 16};

// The position of a replay on its own clock: while it plays it moves on with
// the wall clock times the speed, and stops at the end. Pure.
struct Playback {
    bool playing = false;
    int speed = 1;
    int64_t anchor_ns = 0;  // the position when the wall clock read `anchor_wall`
    Instant anchor_wall{};

    int64_t position(Instant wall, int64_t length_ns) const;
    // From position `at`, now.
    void play(Instant wall, int64_t at);
    void pause(int64_t at);
    void set_speed(Instant wall, int64_t at, int new_speed);
};

// "Replaying <file name>, recorded <local date and time>".
std::string replay_header_text(const std::string& path, int64_t start_utc_ns);
// "1:05 / 10:00": the position and the length, in minutes and seconds.
std::string replay_position_text(int64_t position_ns, int64_t length_ns);

class ReplaySession {
  public:
    // The error says, in a sentence, why the file cannot be replayed.
    static base::Result<std::unique_ptr<ReplaySession>, std::string> open(const std::string& path);

    const std::string& path() const { return path_; }
    std::string header_text() const;
    // Why the replay ends before the file does (a cut last record, say).
    const std::string& problem() const { return replay_.problem(); }

    // Moves the replay on to where the wall clock puts it; each answer on the
    // way adds its samples to `history`, whose right edge becomes the position.
    void update(Instant wall, ui_history::NodeHistory& history);
    void toggle_play(Instant wall);
    void set_speed(Instant wall, int speed);
    // Starts `history` afresh with the `reach` before `position_ns`; a replay
    // that plays goes on from there.
    void seek(Instant wall, int64_t position_ns, ui_history::NodeHistory& history,
              Clock::duration reach);
    // One tick on, while paused.
    void step(ui_history::NodeHistory& history);

    int64_t position() const { return replay_.position(); }
    int64_t length() const { return replay_.length_ns(); }
    bool at_end() const { return replay_.at_end(); }
    bool playing() const { return playback_.playing; }
    int speed() const { return playback_.speed; }
    const NodeView& view() const { return replay_.view(); }
    // Shows `tap` the recording's events as they are applied (null: nobody).
    void set_tap(FrameTap* tap) { replay_.set_tap(tap); }
    // The position as an instant on the clock the view's read times use.
    Instant now() const { return replay::instant_at(replay_.position()); }

    Ticker ticker;  // wakes the window while it plays

  private:
    ReplaySession(std::string path, replay::Replay replay);
    std::string path_;
    replay::Replay replay_;
    Playback playback_;
};
