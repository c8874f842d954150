// The application state: everything the program keeps between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "maths/quaternion.h"
#include "shared/serial_interface.h"
#include "slippy_map/map_memory.h"
#include "src/records/config.h"
#include "src/records/types.h"

namespace slippy_map {
class TileStore;
}

// Poll phase counter, 0, 1, 2 in turn, advanced once per poll tick.
extern uint8_t PAYLOAD_SYNC;

enum class CalStatus : uint8_t {
    Idle = 0,
    InProgress = 1,
    Success = 2,
    Failure = 3,
};

struct State {
    explicit State(Instant now = Clock::now()) : common(now), last_poll(now) {}
    // The port is closed before the tile store stops.
    ~State();
    State(State&&) = default;
    State& operator=(State&&) = default;

    StateCommon common;
    Instant last_poll;

    Config config;       // as last read from the node
    Config config_edit;  // as the user edits it

    SystemStatusGnss system_status;
    Quaternion attitude = Quaternion::new_identity();
    int64_t lat = 0;
    int64_t lon = 0;
    float alt_msl = 0.0f;
    float pressure_static = 0.0f;

    std::optional<ChannelData> channel_data;
    LinkStats link_stats;

    CalStatus cal_status = CalStatus::Idle;

    slippy_map::MapMemory map_memory;
    // Created on the first frame (it needs the window's context).
    std::shared_ptr<slippy_map::TileStore> street_tiles;
};
