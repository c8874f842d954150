// The window's state: the latest view of the node from the link, and what the
// window keeps of its own (the edited configuration, the calibration status,
// the map, a replay, a settings file), with the verbs the panels call to
// change it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slippy_map/map_memory.h"
#include "src/core/link_worker.h"
#include "src/recording/recorder.h"
#include "src/records/config.h"
#include "src/settings/files.h"
#include "src/settings/settings.h"
#include "src/ui/logic/history.h"
#include "src/ui/logic/mode.h"
#include "src/ui/logic/plot_choice.h"
#include "src/ui/logic/wire_console.h"

namespace slippy_map {
class TileStore;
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

// What a file verb did, for the line under the controls: the first line says
// what happened, the rest are reasons.
struct FileNote {
    std::vector<std::string> lines;
    bool ok = false;
};

// The file at `path` as settings of its own, or none with `note` saying why:
// nothing of it is taken when it cannot be read or is no settings text.
std::optional<node_settings::FileSettings> read_settings(const std::string& path, FileNote& note);
// Writes `config` as settings text to `path`; the note says where, or why not.
FileNote write_settings(const std::string& path, const Config& config);

// The line beside "Calibrate accelerometer". Pure.
struct CalibrationLine {
    std::string_view text;  // empty: nothing to show
    Tone tone = Tone::Plain;
    bool heading = false;         // a heading rather than a label
    bool on_button_line = false;  // on the button's text line rather than its top
};
CalibrationLine calibration_line(CalStatus status);

// What a panel keeps between frames that State does not know the shape of
// (the Record control's file request, say): the panels define it.
struct PanelMemory {
    virtual ~PanelMemory() = default;
};

// Which panel's memory: one each.
enum class PanelSlot : uint8_t { Record, Replay, Export, Files, Wire, Page, Count };

// The window's state. The panels read it and call its verbs; only the verbs
// change it. A change of mode asked for during a frame (a replay started,
// back to live, a settings file opened or closed) takes effect at the start of
// the next frame, so that every frame is drawn in one mode.
class State {
  public:
    State();
    // The link stops (and closes the port) before the recorder and the tile
    // store stop.
    ~State();
    // Defined where the tile store is a complete type.
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;

    // ---- what the program gives it ------------------------------------------------

    // How the link is started on the first frame (it wakes the window when the
    // view changes); none starts without it.
    using LinkStarter = std::function<std::unique_ptr<LinkControl>(std::function<void()> changed)>;
    void set_link_starter(LinkStarter start) { start_link_ = std::move(start); }
    // Starts the link, once, when there is none and a starter was given.
    void start_link(const std::function<void()>& changed);
    // Uses `link` from now on (none: commands are reported as not sent).
    void use_link(std::unique_ptr<LinkControl> link);
    // Makes the window's recorder and returns it as the tap to start the link
    // with. Without one the Record and Replay controls do not show.
    FrameTap* add_recorder();
    // The window's taps, the recorder and the Wire section, as one tap to
    // start the link with.
    FrameTap* add_taps();
    // The Wire section's frames; null without add_taps().
    WireConsole* wire() { return wire_.get(); }
    // The street map's tile store: made on the first frame (it needs the
    // window's context).
    slippy_map::TileStore* street_tiles() { return street_tiles_.get(); }
    void use_street_tiles(std::unique_ptr<slippy_map::TileStore> tiles);

    // ---- the frame --------------------------------------------------------------

    // Replay while a recording is open; else offline while a settings file is
    // open and no node is connected; else live.
    Mode mode() const;
    // At the start of each frame: the mode change asked for in the last one
    // takes effect, and a calibration command that never reached the link
    // shows as not sent.
    void begin_frame();
    // Once a frame, at wall-clock instant `wall`, after begin_frame(): while
    // replaying, the replay's view at its position, with nothing edited; else
    // the link's latest view (refresh) and its samples for the plots, whose
    // right edge is `wall` rounded up to a whole plot pixel (never before
    // `wall`, so every sample read so far shows).
    void take_view(Instant wall);
    // Takes the link's latest view, if there is a newer one; true when it changed.
    bool refresh();
    // Adds the records read anew in the view to the plots' history, each at the
    // instant it was read, and makes `now` the plots' right edge.
    void take_samples(Instant now);

    // ---- what the panels read -------------------------------------------------------

    const NodeView& node() const { return node_; }
    // The other ports that fit beside the node's, and the user's choice among
    // them (none in a replay).
    const OtherPorts& others() const { return others_; }
    const ui_history::NodeHistory& history() const { return history_; }
    // The span, pause and added plots the user chose.
    const ui_history::PlotChoice& plot_choice() const { return plot_choice_; }
    // Where the plots end: the history's now, or the instant they were paused at.
    Instant plots_end() const { return plot_choice_.end(history_.now()); }
    // The settings the rows show as stored, and the edits their controls
    // write: the node's (live; while replaying, the recorded node's, with
    // nothing edited) or the open file's (offline).
    const Config& stored() const;
    Config& edit();
    const Config& edit() const;
    // The node's edits, whatever the mode.
    const Config& node_edit() const { return config_edit_; }
    const std::optional<SettingsFile>& settings_file() const { return settings_file_; }
    // Back from a replay, until the link finds a node again (it let go of the
    // port while paused): what belongs to the node, a comparison say, waits.
    bool back_from_replay() const { return back_from_replay_; }
    const ReplaySession* replay() const { return replay_.get(); }
    // What the last copy or paste of the settings did, line by line.
    const std::vector<std::string>& clipboard_note() const { return clipboard_note_; }
    CalStatus cal_status() const { return cal_status_; }
    CalibrationLine calibration_line() const { return ::calibration_line(cal_status_); }
    // The line on the last save to the node, beside the settings shown. A save
    // of another kind of node, or one that took and was followed by edits, is
    // no longer news: from then on the line is empty.
    SaveLine save_line();
    bool has_recorder() const { return recorder_ != nullptr; }
    recording::RecorderStatus recorder_status() const;
    // The recorder itself (its own thread-safe interface).
    recording::Recorder* recorder() { return recorder_.get(); }
    // How long a pixel of the narrowest plot stood for on the last frame that
    // drew plots (zero before): the plots' right edge moves in steps of it,
    // so a frame whose only change would be the time axis moving by less
    // than a pixel draws nothing new.
    Clock::duration plot_pixel() const { return plot_pixel_; }
    // The map widget's view memory (zoom, centre, a drag), which it changes.
    slippy_map::MapMemory& map_memory() { return map_memory_; }
    // What panel `slot` keeps between frames, made the first time it is asked for.
    template <class Memory>
    Memory& panel_memory(PanelSlot slot) {
        std::unique_ptr<PanelMemory>& m = panels_[static_cast<size_t>(slot)];
        if (!m) m = std::make_unique<Memory>();
        return static_cast<Memory&>(*m);
    }

    // ---- verbs ----------------------------------------------------------------------

    // "Save config to device": sends the node's edits and watches the outcome.
    // With `copy_to` (a folder; empty when none was chosen), a copy of the
    // node's settings is written there first, and when it cannot be, nothing
    // is saved. The note says what the copy did (none when none was made).
    std::optional<FileNote> save_to_node(const std::optional<std::string>& copy_to);
    // "Calibrate accelerometer": sends the command; in progress until the link
    // says it could not be written (or, when it never reached the link, from
    // the next frame on).
    void calibrate();
    // "Switch to it": the link goes to `port`.
    void switch_port(const PortAddress& port);
    // "Revert edits", "Copy settings" (returns the text for the clipboard) and
    // "Paste settings" (`text`: the clipboard's, none when it holds no text),
    // on the settings shown.
    void revert_edits();
    std::string copy_settings();
    void paste_settings(const char* text);
    void plots_drawn(Clock::duration pixel) { plot_pixel_ = pixel; }
    // The plot mark beside a value: plots it under the others, or stops.
    void toggle_plot(ui_history::Value v) { plot_choice_.toggle(v); }
    // Stops every plot where it is (the history goes on filling), or lets
    // them run on from now.
    void pause_plots();
    void resume_plots() { plot_choice_.resume(); }
    // How far back the plots reach. In a replay, a wider span plays the
    // recording before the position again, so that the plots have it.
    void set_plot_span(ui_history::Span span);

    // Opens the recording at `path`; from the next frame it is replayed,
    // paused at the end of its first tick, and the link lets go of the port
    // and polls nothing until back_to_live(). The error says why the file
    // cannot be replayed (the window stays as it is then).
    std::optional<std::string> start_replay(const std::string& path);
    // From the next frame, live again: the edits, plots and map as they were.
    void back_to_live();
    // The replay's controls.
    void replay_play_pause(Instant wall);
    void replay_speed(Instant wall, int speed);
    void replay_seek(Instant wall, int64_t position_ns);
    void replay_step();
    // Keeps the window drawing while the replay plays: `wake` asks for a
    // frame, every `period`.
    void keep_replay_awake(const std::function<void()>& wake, std::chrono::milliseconds period);

    // Starts recording to `path` (a file that cannot be made shows as a
    // failure in the recorder's status), and stops it.
    void start_recording(const std::string& path);
    void stop_recording();

    // Reads the settings file at `path`; from the next frame it is the file
    // open. The note says what was opened and which lines were refused, or
    // why nothing was.
    FileNote open_settings_file(const std::string& path);
    // From the next frame, no settings file is open.
    void close_settings_file();
    // Writes the open file's edits back to it, or to `path`, which becomes
    // the file open.
    FileNote save_settings_file();
    FileNote save_settings_file_as(const std::string& path);
    // Writes the node's edits to `path`.
    FileNote save_edits_to(const std::string& path) const;

  private:
    // Sends `command`; without a link, or when it cannot be queued, reports it
    // as failed and returns false.
    bool send(const LinkCommand& command);
    void open_replay(std::unique_ptr<ReplaySession> replay);
    void leave_replay();

    NodeView node_;          // the link's latest view
    uint64_t node_seq_ = 0;  // which view `node_` is
    OtherPorts others_;

    Config config_edit_;  // as the user edits it
    // The edits of the other kind of node, kept while a node of this kind
    // answers, given back when one of that kind answers again.
    Config aside_edit_;
    CalStatus cal_status_ = CalStatus::Idle;
    uint32_t cal_id_ = 0;      // the latest calibration command
    bool cal_queued_ = false;  // whether it reached the link
    uint32_t command_id_ = 0;  // the id of the latest command sent

    // The last minute of live values, in memory only.
    ui_history::NodeHistory history_;
    Clock::duration plot_pixel_{};
    // How far before its position a replay's seek plays the recording again.
    Clock::duration seek_reach() const;
    SaveWatch save_watch_;
    std::vector<std::string> clipboard_note_;

    slippy_map::MapMemory map_memory_;
    std::unique_ptr<slippy_map::TileStore> street_tiles_;
    std::unique_ptr<LinkControl> link_;
    LinkStarter start_link_;
    // On the heap, so that the pointer the link holds survives State's moves.
    std::unique_ptr<recording::Recorder> recorder_;
    std::unique_ptr<WireConsole> wire_;
    Instant link_started_{};  // the Wire section counts the link's time from this
    std::unique_ptr<TapFanOut> taps_;

    // The recording being replayed; none while live.
    std::unique_ptr<ReplaySession> replay_;
    // The live edits, plots and map view, kept aside while a recording is replayed.
    Config kept_edit_;
    ui_history::NodeHistory kept_history_;
    ui_history::PlotChoice plot_choice_;
    slippy_map::MapMemory kept_map_;
    bool back_from_replay_ = false;
    std::optional<SettingsFile> settings_file_;

    // Asked for during a frame, done at the start of the next.
    std::unique_ptr<ReplaySession> next_replay_;
    bool leave_replay_asked_ = false;
    std::optional<SettingsFile> next_file_;
    bool close_file_asked_ = false;

    std::array<std::unique_ptr<PanelMemory>, static_cast<size_t>(PanelSlot::Count)> panels_;
};
