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
    NotSent = 4,  // the link could not write the command
};

// The window's latest save: which command it was, and whether its outcome is
// still news. What became of it is the link's to say (NodeView::save).
struct SaveWatch {
    bool active = false;
    uint32_t id = 0;
    bool queued = false;  // false: it never reached the link, so nothing was written
    Config sent;
};

enum class Tone : uint8_t { Plain, Good, Bad };

struct SaveLine {
    std::string text;  // empty: nothing to show
    Tone tone = Tone::Plain;
    bool operator==(const SaveLine&) const = default;
};

// The line the window shows for the link's report of a save.
SaveLine save_line(const SaveReport& report);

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
    uint32_t cal_id = 0;      // the latest calibration command
    bool cal_queued = false;  // whether it reached the link
    uint32_t command_id = 0;  // the id of the latest command sent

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
    // Queues `command` for the link; without a link, or when it cannot be
    // queued, reports it as failed and returns false.
    bool send(const LinkCommand& command);
    // "Save config to device": sends `config_edit` and watches the outcome.
    void save();
    // "Calibrate accelerometer": sends the command; in progress until the link
    // says it could not be written.
    void calibrate();
};
