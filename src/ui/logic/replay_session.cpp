/*
 * Turns wall-clock time into a position in a recording and feeds the views passed on the way into
 * a history. Playback only does arithmetic from an anchor; ReplaySession resets that anchor from
 * the replay's actual position on play, pause, speed change, seek and step. update() is the
 * regular step: it computes the target, advances the replay to it and moves the history's right
 * edge.
 */
#include "src/ui/logic/replay_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "src/ui/logic/history.h"

int64_t Playback::position(Instant wall, int64_t length_ns) const {
    // A wall time at or before the anchor counts as no time passed, so the position does not run
    // backwards from it.
    if (!playing || wall <= anchor_wall) return std::min(anchor_ns, length_ns);
    const int64_t since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall - anchor_wall).count();
    // Saturating: an hour at ×16 is far from overflowing, a wild clock is not.
    if (since > (length_ns - anchor_ns) / speed) return length_ns;
    // Anchored at 10 s with speed 4, 2 s of wall time give 18 s. The division above has already
    // shown that the product fits.
    return std::min(anchor_ns + since * speed, length_ns);
}

void Playback::play(Instant wall, int64_t at) {
    playing = true;
    anchor_ns = at;
    anchor_wall = wall;
}

// The wall anchor may stay old: position() ignores it while paused, and play() sets it again.
void Playback::pause(int64_t at) {
    playing = false;
    anchor_ns = at;
}

// Both anchors move, so the new speed counts from here on. After 10 s at speed 1, changing only
// the speed to 16 would jump to 160 s.
void Playback::set_speed(Instant wall, int64_t at, int new_speed) {
    anchor_ns = at;
    anchor_wall = wall;
    speed = std::max(1, new_speed);
}

std::string replay_header_text(const std::string& path, int64_t start_utc_ns) {
    const std::time_t t = static_cast<std::time_t>(start_utc_ns / 1'000'000'000);
    std::tm local{};
    char when[32] = "an unknown time";
    // When the conversion fails, `when` keeps its initial text.
    if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return "Replaying " + std::filesystem::path(path).filename().string() + ", recorded " + when;
}

std::string replay_position_text(int64_t position_ns, int64_t length_ns) {
    auto mmss = [](int64_t ns) {
        // Whole seconds, rounded down: 65.9 s reads "1:05". A negative position reads "0:00".
        const long long s = std::max<int64_t>(0, ns) / 1'000'000'000;
        char out[32];
        std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
        return std::string(out);
    };
    return mmss(position_ns) + " / " + mmss(length_ns);
}

base::Result<std::unique_ptr<ReplaySession>, std::string> ReplaySession::open(
    const std::string& path) {
    auto opened = replay::Replay::open(path);
    if (!opened) return std::move(opened.error());
    return std::unique_ptr<ReplaySession>(new ReplaySession(path, std::move(opened.value())));
}

ReplaySession::ReplaySession(std::string path, replay::Replay replay)
    : path_(std::move(path)), replay_(std::move(replay)) {}

std::string ReplaySession::header_text() const {
    return replay_header_text(path_, replay_.start_utc_ns());
}

void ReplaySession::update(Instant wall, ui_history::NodeHistory& history) {
    if (playback_.playing) {
        const int64_t target = playback_.position(wall, length());
        if (target > position()) {
            replay_.advance_to(
                target, [&history](const NodeView& v) { ui_history::take_samples(history, v); });
        }
        // Pausing at the end stops the clock there, and playing() turns false without the user's
        // doing.
        if (target >= length() || at_end()) playback_.pause(position());
    }
    history.set_now(now());
}

// At the end there is nothing left to play, so the call does nothing until a seek goes back.
void ReplaySession::toggle_play(Instant wall) {
    if (playback_.playing) {
        playback_.pause(position());
    } else if (!at_end()) {
        playback_.play(wall, position());
    }
}

void ReplaySession::set_speed(Instant wall, int speed) {
    playback_.set_speed(wall, position(), speed);
}

void ReplaySession::seek(Instant wall, int64_t position_ns, ui_history::NodeHistory& history,
                         Clock::duration reach) {
    // Emptied first, because the seek below fills it with samples through the callback.
    history = ui_history::NodeHistory{};
    const int64_t to = std::clamp<int64_t>(position_ns, 0, length());
    replay_.seek(
        to, [&history](const NodeView& v) { ui_history::take_samples(history, v); },
        std::chrono::duration_cast<std::chrono::nanoseconds>(reach).count());
    // Taken from the replay after the seek, not from `to`. `playing` is left alone, so a running
    // replay continues from here.
    playback_.anchor_ns = position();
    playback_.anchor_wall = wall;
    history.set_now(now());
}

void ReplaySession::step(ui_history::NodeHistory& history) {
    // Stepping stops a running replay; otherwise the next update() would move on from the step by
    // the wall clock.
    playback_.pause(position());
    replay_.step([&history](const NodeView& v) { ui_history::take_samples(history, v); });
    playback_.anchor_ns = position();
    history.set_now(now());
}
