// The poll tick: timing, connection handling and the exchanges with the node.
#pragma once

#include <cstdint>

#include "src/core/state.h"

// Whole milliseconds that must be exceeded between two ticks.
inline constexpr int64_t kPollIntervalMs = 100;
// A node that has not completed a tick for longer than this is shown as gone.
inline constexpr auto kAnswerTimeout = std::chrono::seconds(1);

// What a frame does after drawing, at instant `now`: a poll tick when due, then
// the `connected` time-out. Returns true when a tick ran.
bool poll_frame(State& state, Instant now);

// One poll tick at instant `now` (timing already decided).
void poll_tick(State& state, Instant now);

// The exchanges of one tick for `phase` on the open port; false on the first failure.
bool run_exchanges(State& state, uint8_t phase);

// Writes config_edit to the node. Prints "Error saving config." on failure.
void save_config(const Config& config_edit, StateCommon& common);

// Writes the calibration command. Returns false when no port or the write failed.
bool send_cal_imu(StateCommon& common);
