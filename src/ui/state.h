// The window's state: the latest view of the node from the link, and what the
// window keeps of its own (the edited configuration, the calibration status,
// the map). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slippy_map/map_memory.h"
#include "src/core/link_worker.h"
#include "src/records/config.h"
#include "src/ui/history.h"
#include "src/ui/settings.h"

namespace slippy_map {
class TileStore;
}

enum class CalStatus : uint8_t {
    Idle = 0,
    InProgress = 1,
    Success = 2,
    Failure = 3,
};

// What the window watches after a save: the configuration that was sent, and
// how many saves the link had written before it.
struct SaveWatch {
    bool active = false;
    Config sent;
    uint32_t saves_before = 0;
    ui_settings::SaveCheck check;  // kept once it is no longer Waiting
};

// Keeps `config_edit` in step with what the node reports: the first
// configuration is copied, and so is one of the other kind (the old edits
// cannot apply to another kind of node). Edits survive answers of the same
// kind. Returns true when `config_edit` changed.
bool adopt_config(Config& config_edit, const Config& config);

struct State {
    State() = default;
    // The link stops (and closes the port) before the tile store stops.
    ~State();
    State(State&&) = default;
    State& operator=(State&&) = default;

    NodeView node;          // the link's latest view
    uint64_t node_seq = 0;  // which view `node` is

    Config config_edit;  // as the user edits it
    CalStatus cal_status = CalStatus::Idle;

    // The last minute of live values, in memory only.
    ui_history::NodeHistory history;
    SaveWatch save_watch;
    // What the last copy or paste of the settings did, line by line.
    std::vector<std::string> clipboard_note;

    slippy_map::MapMemory map_memory;
    // Created on the first frame (it needs the window's context).
    std::shared_ptr<slippy_map::TileStore> street_tiles;
    // Started on the first frame (it wakes the window when the view changes).
    std::unique_ptr<LinkControl> link;

    // Takes the link's latest view, if there is a newer one; true when it changed.
    bool refresh();
    // Queues `command` for the link; without a link, reports it as failed.
    void send(const LinkCommand& command);
};
