// The window's state: the latest view of the node from the link, and what the
// window keeps of its own (the edited configuration, the calibration status,
// the map). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "slippy_map/map_memory.h"
#include "src/core/link_worker.h"
#include "src/records/config.h"
#include "src/settings/settings.h"
#include "src/ui/logic/history.h"
#include "src/ui/logic/mode.h"

namespace slippy_map {
class TileStore;
}
namespace recording {
class Recorder;
}
class ReplaySession;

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

// `wall` rounded up to a whole number of `pixel`s since the clock's epoch;
// `wall` itself when `pixel` is not positive.
Instant axis_instant(Instant wall, Clock::duration pixel);

// A settings file the user opened: edited on its own while no node is
// connected, or compared with a node's settings.
struct SettingsFile {
    std::string path;
    Config stored;  // what the file holds, as last read or written
    Config edit;    // the edits of it, while no node is connected
};

// What a panel keeps between frames that State does not know the shape of
// (the Record control's file request, say): the panels define it.
struct PanelMemory {
    virtual ~PanelMemory() = default;
};

struct State {
    State();
    // The link stops (and closes the port) before the recorder and the tile
    // store stop.
    ~State();
    // Defined where the tile store is a complete type.
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;

    NodeView node;          // the link's latest view
    OtherPorts others;      // the other ports beside it, and the user's choice
    uint64_t node_seq = 0;  // which view `node` is

    Config config_edit;  // as the user edits it
    // The edits of the other kind of node, kept while a node of this kind
    // answers, given back when one of that kind answers again.
    Config aside_edit;
    CalStatus cal_status = CalStatus::Idle;
    uint32_t cal_id = 0;      // the latest calibration command
    bool cal_queued = false;  // whether it reached the link
    uint32_t command_id = 0;  // the id of the latest command sent

    // The last minute of live values, in memory only.
    ui_history::NodeHistory history;
    // How long a pixel of the narrowest plot stood for on the last frame that
    // drew plots (zero before): the plots' right edge moves in steps of it,
    // so a frame whose only change would be the time axis moving by less
    // than a pixel draws nothing new.
    Clock::duration plot_pixel{};
    SaveWatch save_watch;
    // What the last copy or paste of the settings did, line by line.
    std::vector<std::string> clipboard_note;

    slippy_map::MapMemory map_memory;
    // Created on the first frame (it needs the window's context).
    std::unique_ptr<slippy_map::TileStore> street_tiles;
    // Started on the first frame (it wakes the window when the view changes),
    // by `start_link`, which the program's entry point chooses; none starts
    // without it.
    std::unique_ptr<LinkControl> link;
    std::function<std::unique_ptr<LinkControl>(std::function<void()> changed)> start_link;

    // The window's recorder, the link's tap: none unless the program adds one
    // (the Record control shows only then). On the heap, so that the pointer the
    // link holds survives State's moves.
    std::unique_ptr<recording::Recorder> recorder;
    // Makes the recorder and returns it as the tap to start the link with.
    FrameTap* add_recorder();
    // The Record control's file request, path entry and notes.
    std::unique_ptr<PanelMemory> record_panel;

    // The recording being replayed; none while live.
    std::unique_ptr<ReplaySession> replay;
    // The live edits, plots and map view, kept aside while a recording is replayed.
    Config kept_edit;
    ui_history::NodeHistory kept_history;
    slippy_map::MapMemory kept_map;
    // Back from a replay, until the link finds a node again (it let go of the
    // port while paused): what belongs to the node, a comparison say, waits.
    bool back_from_replay = false;
    // The settings file open, if any.
    std::optional<SettingsFile> settings_file;
    // The settings files' controls: their file requests, notes and compare table.
    std::unique_ptr<PanelMemory> files_panel;

    // Replay while a recording is open; else offline while a settings file is
    // open and no node is connected; else live.
    Mode mode() const;
    // Opens the recording at `path`, paused at the end of its first tick: the link
    // lets go of the port and polls nothing until back_to_live(). The error
    // says why the file cannot be replayed (the window stays live then).
    std::optional<std::string> start_replay(const std::string& path);
    void back_to_live();

    // Once a frame, at wall-clock instant `wall`: while replaying, the
    // replay's view at its position, with nothing edited; else the link's
    // latest view (refresh) and its samples for the plots, whose right edge
    // is `wall` rounded up to a whole `plot_pixel` (never before `wall`, so
    // every sample read so far shows).
    void take_view(Instant wall);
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
