/*
 * Decides which node view, settings and history the window works on: the link's, a replay's or a
 * settings file's. take_view() is the step for a frame: begin_frame() applies the opens and closes
 * asked for earlier, then the replay or the link fills node_ and history_. mode() is derived from
 * what is open and connected, and stored() and edit() follow it. Saves and calibrations draw ids
 * from one counter, command_id_, by which the link's later reports are matched to them.
 */
#include "src/ui/logic/state.h"

#include <chrono>
#include <filesystem>
#include <variant>

#include "maths/angles.h"

#include "slippy_map/tile_store.h"
#include "src/recording/recorder.h"
#include "src/records/units.h"
#include "src/settings/files.h"
#include "src/ui/logic/replay_session.h"

// Only Confirmed reads as good. A serial CAN adapter stays at Written with its own wording, since
// no read can confirm the save.
SaveLine save_line(const SaveReport& report) {
    using Outcome = SaveReport::Outcome;
    switch (report.outcome) {
        case Outcome::None: return {};
        case Outcome::NotWritten:
            return {"Not saved: the settings could not be written to the node", Tone::Bad};
        case Outcome::Written:
            if (report.adapter) {
                return {"Written to the serial CAN adapter, which cannot read the settings back",
                        Tone::Plain};
            }
            return {"Saving: waiting for the node to report its settings", Tone::Plain};
        case Outcome::Confirmed: return {"Saved: the node reports the new settings", Tone::Good};
        case Outcome::NotTaken:
            return {"Not saved: after " + std::to_string(kSaveReads) +
                        " configuration reads the node still reports other values for " +
                        node_settings::setting_names(
                            node_settings::not_taken(report.sent, report.reported)),
                    Tone::Bad};
    }
    return {};
}

Instant axis_instant(Instant wall, Clock::duration pixel) {
    // Guards the division below against a zero pixel; the time is then used unrounded.
    if (pixel <= Clock::duration::zero()) return wall;
    const auto since = wall.time_since_epoch();
    // Rounds up to a whole number of pixels, so the axis moves in pixel steps. With a pixel of 100
    // ticks, 250 becomes 300, while 200 stays 200.
    const auto steps = (since + pixel - Clock::duration(1)) / pixel;
    return Instant(steps * pixel);
}

// Fails in two ways: the file cannot be read, or its text is refused as a whole. `note` is written
// only on failure, so on success the caller fills it.
std::optional<node_settings::FileSettings> read_settings(const std::string& path, FileNote& note) {
    auto text = node_settings::read_settings_file(path);
    if (!text) {
        note = {{"Not opened: " + text.error().sentence}, false};
        return std::nullopt;
    }
    node_settings::FileSettings file = node_settings::parse_settings_file(text.value());
    if (file.refused) {
        note = {{"Not opened: " + std::filesystem::path(path).filename().string() + ": " +
                 *file.refused},
                false};
        return std::nullopt;
    }
    return file;
}

FileNote write_settings(const std::string& path, const Config& config) {
    auto written = node_settings::write_settings_file(path, node_settings::settings_text(config));
    if (!written) return {{"Not saved: " + written.error().sentence}, false};
    return {{"Settings saved to " + path}, true};
}

CalibrationLine calibration_line(CalStatus status) {
    switch (status) {
        case CalStatus::Idle: return {};
        case CalStatus::InProgress: return {"Calibration in progress...", Tone::Plain, true};
        case CalStatus::Success: return {"Calibration success", Tone::Good};
        // No variation selector after the frown: it draws nothing, and having
        // it in the atlas would stretch the body font's lookup tables to U+FE0F.
        case CalStatus::Failure: return {"Calibration error; try again \xE2\x98\xB9", Tone::Bad};
        case CalStatus::NotSent:
            return {"The calibration command was not sent to the node", Tone::Bad, false, true};
    }
    return {};
}

State::State() = default;
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;

State::~State() {
    // The panels' memories first (an export under way is finished), then close
    // the port (the link tells the recorder it let go of it), then let the
    // recording close its file and the tile store stop its worker.
    for (auto& m : panels_) m.reset();
    next_replay_.reset();
    replay_.reset();
    link_.reset();
    recorder_.reset();
    street_tiles_.reset();
}

// Does nothing once there is a link, so repeated calls keep the first one.
void State::start_link(const std::function<void()>& changed) {
    if (!link_ && start_link_) link_ = start_link_(changed);
}

void State::use_link(std::unique_ptr<LinkControl> link) { link_ = std::move(link); }

// State keeps ownership; the returned pointer is valid until the recorder is replaced or State is
// destroyed.
FrameTap* State::add_recorder() {
    recorder_ = std::make_unique<recording::Recorder>();
    return recorder_.get();
}

// Puts the recorder and the wire console behind one tap for the link. The start time is kept
// because leave_replay() restarts the console from it.
FrameTap* State::add_taps() {
    taps_ = std::make_unique<TapFanOut>();
    taps_->add(add_recorder());
    link_started_ = Clock::now();
    wire_ = std::make_unique<WireConsole>(link_started_);
    taps_->add(wire_.get());
    return taps_.get();
}

void State::use_street_tiles(std::unique_ptr<slippy_map::TileStore> tiles) {
    street_tiles_ = std::move(tiles);
}

// A replay wins over everything else. A connected node hides an open settings file without closing
// it: the file shows again when the node goes away.
Mode State::mode() const {
    if (replay_) return Mode::Replay;
    if (settings_file_ && !node_.connected) return Mode::Offline;
    return Mode::Live;
}

// Pairs with edit(): both choose by mode(), so comparing the two finds the unsaved rows of
// whichever settings are shown.
const Config& State::stored() const {
    if (mode() == Mode::Offline) return settings_file_->stored;
    return node_.config;
}

Config& State::edit() {
    if (mode() == Mode::Offline) return settings_file_->edit;
    return config_edit_;
}

const Config& State::edit() const {
    if (mode() == Mode::Offline) return settings_file_->edit;
    return config_edit_;
}

// Requests wait for this point so that the replay and the settings file are not swapped while a
// frame is using them.
void State::begin_frame() {
    if (close_file_asked_) {
        close_file_asked_ = false;
        settings_file_.reset();
    }
    // A close and an open are not both pending: each request cancels the other, so the last one
    // asked for wins.
    if (next_file_) {
        settings_file_ = std::move(next_file_);
        next_file_.reset();
    }
    if (leave_replay_asked_) {
        leave_replay_asked_ = false;
        leave_replay();
    }
    // The same holds here: start_replay() clears the request to leave, and back_to_live() drops
    // the waiting replay.
    if (next_replay_) open_replay(std::move(next_replay_));
    // In progress in the frame of the click either way; a command that never
    // reached the link says so from the next frame on.
    if (cal_status_ == CalStatus::InProgress && !cal_queued_) cal_status_ = CalStatus::NotSent;
}

// The file is opened at once, so the caller gets the error straight away and the current view
// stays as it is. Only the switch waits for begin_frame().
std::optional<std::string> State::start_replay(const std::string& path) {
    auto opened = ReplaySession::open(path);
    if (!opened) return std::move(opened.error());
    next_replay_ = std::move(opened.value());
    leave_replay_asked_ = false;
    return std::nullopt;
}

void State::open_replay(std::unique_ptr<ReplaySession> replay) {
    if (link_) link_->set_paused(true);
    // Only when coming from live. Opening a second recording over a first must not overwrite the
    // kept live edits, history and map with those of the replay.
    if (!replay_) {
        kept_edit_ = config_edit_;
        kept_history_ = std::move(history_);
        kept_map_ = map_memory_;
    }
    replay_ = std::move(replay);
    history_ = ui_history::NodeHistory{};
    if (wire_) {
        // The Wire section shows the recording's frames up to the position.
        wire_->restart(replay::instant_at(0));
        // Set before the seek and the step below, so that the events they apply reach the console.
        replay_->set_tap(wire_.get());
    }
    plot_choice_.resume();  // the plots stood still on the node's own time
    replay_->seek(Clock::now(), 0, history_, seek_reach());
    // Paused at the end of the first tick: the node (or its absence) shows at once.
    replay_->step(history_);
    node_ = replay_->view();
    others_ = OtherPorts{};  // a recording names no other ports
    config_edit_ = node_.config;
}

// Leaves at the next begin_frame(). A replay that is waiting to open is dropped even when none is
// showing.
void State::back_to_live() {
    if (replay_) leave_replay_asked_ = true;
    next_replay_.reset();
}

void State::leave_replay() {
    if (!replay_) return;
    replay_.reset();
    // The replay overwrote config_edit_ with the recording's settings, so the user's own edits
    // come back from the copy.
    config_edit_ = kept_edit_;
    history_ = std::move(kept_history_);
    kept_history_ = ui_history::NodeHistory{};
    plot_choice_.resume();
    map_memory_ = kept_map_;
    back_from_replay_ = true;
    // The link's latest view, whatever its number: it let go of the port when
    // it paused, so it shows no node until one answers again.
    node_ = NodeView{};
    others_ = OtherPorts{};
    node_seq_ = UINT64_MAX;
    if (wire_) wire_->restart(link_started_);
    if (link_) link_->set_paused(false);
    // Works only because replay_ is already reset: refresh() returns at once during a replay. If
    // the link has nothing to give, node_ stays empty and does not show the recording's node.
    refresh();
}

void State::replay_play_pause(Instant wall) {
    if (replay_) replay_->toggle_play(wall);
}

void State::replay_speed(Instant wall, int speed) {
    if (replay_) replay_->set_speed(wall, speed);
}

void State::replay_seek(Instant wall, int64_t position_ns) {
    if (!replay_) return;
    if (wire_) wire_->restart(replay::instant_at(0));
    // The seek refills history_ and sets its right edge to the new position, which the pause below
    // then reads.
    replay_->seek(wall, position_ns, history_, seek_reach());
    // Plots that stood still stand at the new position.
    if (plot_choice_.paused()) plot_choice_.pause(history_.now());
}

Clock::duration State::seek_reach() const {
    // A second over, so that a line enters the plot from its left edge.
    return ui_history::span_length(plot_choice_.span()) + std::chrono::seconds(1);
}

void State::pause_plots() { plot_choice_.pause(history_.now()); }

void State::set_plot_span(ui_history::Span span) {
    // Measured before the new span is set. A wider span needs samples from before the last seek's
    // reach, so the replay seeks again to the same position; a narrower one is covered already.
    const bool wider = ui_history::span_length(span) > ui_history::span_length(plot_choice_.span());
    plot_choice_.set_span(span);
    if (replay_ && wider) replay_seek(Clock::now(), replay_->position());
}

void State::replay_step() {
    if (replay_) replay_->step(history_);
}

// Follows playing(), which also turns false by itself at the end of the recording, so the ticker
// has to be brought in line again after updates.
void State::keep_replay_awake(const std::function<void()>& wake, std::chrono::milliseconds period) {
    if (!replay_) return;
    if (replay_->playing()) {
        replay_->ticker.start(wake, period);
    } else {
        replay_->ticker.stop();
    }
}

void State::take_view(Instant wall) {
    begin_frame();
    if (replay_) {
        replay_->update(wall, history_);
        node_ = replay_->view();
        // The edits mirror the recording in each frame, so changes made to them during a replay do
        // not last.
        config_edit_ = node_.config;
        return;
    }
    refresh();
    // Runs whether or not refresh() found a new view, so the history's right edge moves on while
    // the node is silent.
    take_samples(axis_instant(wall, plot_pixel_));
}

void State::take_samples(Instant now) {
    // The edge moves before the samples go in, the same `now` serving both the axis and this view.
    history_.set_now(now);
    ui_history::take_samples(history_, node_);
}

// True only when the link handed over a newer view. The snapshot updates node_ and node_seq_
// together, so the next call asks for what came after.
bool State::refresh() {
    if (replay_) return false;
    if (!link_ || !link_->snapshot(node_, node_seq_)) return false;
    others_ = link_->other_ports();
    if (node_.connected) back_from_replay_ = false;
    adopt_config(config_edit_, node_.config, aside_edit_);
    // The id must match: a late report about an earlier calibration does not fail the one in
    // progress.
    if (cal_status_ == CalStatus::InProgress && node_.cal.id == cal_id_ &&
        node_.cal.outcome == CalReport::Outcome::NotWritten) {
        cal_status_ = CalStatus::NotSent;
    }
    return true;
}

// False means the command never reached a link. Without one, the window's own outcomes record it
// as unsent.
bool State::send(const LinkCommand& command) {
    if (link_) return link_->send(command);
    window_outcomes().command_unsent(command);
    return false;
}

// The copy comes first, and any failure to make it returns before the command is built, so the
// node's old settings are not overwritten without the copy that was asked for. With no
// configuration read from the node there is nothing to copy, and the save goes ahead.
std::optional<FileNote> State::save_to_node(const std::optional<std::string>& copy_to) {
    std::optional<FileNote> note;
    if (copy_to && !is_none(node_.config)) {
        if (copy_to->empty()) {
            return FileNote{
                {"Not saved: choose a folder for the copy of the node's settings first"}, false};
        }
        auto copy =
            node_settings::write_backup(*copy_to, node_.config, std::chrono::system_clock::now());
        if (!copy) {
            return FileNote{{"Not saved: the copy of the node's settings could not be written: " +
                             copy.error().sentence},
                            false};
        }
        note = FileNote{{"The node's settings before this save are in " + copy.value()}, true};
    }
    // Takes config_edit_, not edit(), so the edits of an open settings file are not what goes to
    // the node.
    const LinkCommand command{LinkCommand::Kind::SaveConfig, config_edit_, ++command_id_};
    const bool queued = send(command);
    // Keeps what was sent and whether it was queued: save_line() needs both after the edits have
    // moved on. An empty configuration starts no watch.
    if (!is_none(config_edit_)) save_watch_ = SaveWatch{true, command.id, queued, config_edit_};
    return note;
}

void State::calibrate() {
    // The id is stored before sending, so a report can be matched to this click. A false
    // cal_queued_ makes begin_frame() turn the status to NotSent.
    cal_id_ = ++command_id_;
    cal_queued_ = send(LinkCommand{LinkCommand::Kind::CalibrateImu, {}, cal_id_});
    // In progress in the frame of the click either way.
    cal_status_ = CalStatus::InProgress;
}

void State::switch_port(const PortAddress& port) {
    LinkCommand command;
    command.kind = LinkCommand::Kind::SwitchPort;
    command.id = ++command_id_;
    command.port = port;
    send(command);
}

// Works out the line afresh from the watch and the link's latest report, and ends the watch once
// it no longer applies. A later call then returns an empty line until the next save.
SaveLine State::save_line() {
    SaveWatch& watch = save_watch_;
    const Config& shown = stored();
    // The settings now shown are of another kind than those sent, as when a different node
    // answers, so the save's news does not belong to them.
    if (watch.active && !same_kind(watch.sent, shown)) watch.active = false;
    // The link's report of this save; one that never reached the link was
    // never written. Until the link takes it, there is nothing to say.
    SaveReport report;
    if (!watch.queued) {
        report.outcome = SaveReport::Outcome::NotWritten;
    } else if (node_.save.id == watch.id) {
        report = node_.save;
    }
    // A save that took is news until the next edit (or until the node reports
    // something else, which shows as unsaved rows). The rows are compared
    // only then: most frames have no such save.
    if (watch.active && report.outcome == SaveReport::Outcome::Confirmed &&
        !node_settings::unsaved(shown, edit()).empty()) {
        watch.active = false;
    }
    if (!watch.active) return {};
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    return ::save_line(report);
}

// Follows the mode: offline it goes back to the file's last saved settings, otherwise to the
// node's.
void State::revert_edits() { edit() = stored(); }

std::string State::copy_settings() {
    const Config& e = edit();
    const size_t n = node_settings::settings_of(e).size();
    clipboard_note_ = {"Copied " + std::to_string(n) + " edited settings to the clipboard as text"};
    return node_settings::settings_text(e);
}

void State::paste_settings(const char* text) {
    if (!text) {
        clipboard_note_ = {"Nothing pasted: the clipboard holds no text"};
        return;
    }
    Config& e = edit();
    node_settings::PasteResult result = node_settings::paste_settings(text, e, stored());
    // A refused paste leaves the edits untouched; the note below is set from the result either
    // way.
    if (!result.refused) e = result.config;
    clipboard_note_ = node_settings::paste_lines(result);
}

// Without a recorder this gives a default status, and starting or stopping a recording does
// nothing.
recording::RecorderStatus State::recorder_status() const {
    return recorder_ ? recorder_->status() : recording::RecorderStatus{};
}

void State::start_recording(const std::string& path) {
    if (recorder_) recorder_->start(path);
}

void State::stop_recording() {
    if (recorder_) recorder_->stop();
}

FileNote State::open_settings_file(const std::string& path) {
    FileNote note;
    if (auto file = read_settings(path, note)) {
        // The edit starts equal to the stored settings, so a newly opened file shows no unsaved
        // rows. It takes effect at the next begin_frame().
        next_file_ = SettingsFile{path, file->config, file->config};
        close_file_asked_ = false;
        note.lines = {"Opened " + path};
        // Single refused entries do not stop the file from opening: they are listed after the
        // first line, and the note still counts as ok.
        const auto refused = node_settings::file_refusal_lines(*file);
        note.lines.insert(note.lines.end(), refused.begin(), refused.end());
        note.ok = true;
    }
    return note;
}

void State::close_settings_file() {
    close_file_asked_ = true;
    next_file_.reset();
}

FileNote State::save_settings_file() {
    if (!settings_file_) return {};
    FileNote note = write_settings(settings_file_->path, settings_file_->edit);
    // Only a successful write makes the edits the stored settings; after a failure they still show
    // as unsaved.
    if (note.ok) settings_file_->stored = settings_file_->edit;
    return note;
}

FileNote State::save_settings_file_as(const std::string& path) {
    if (!settings_file_) return {};
    FileNote note = write_settings(path, settings_file_->edit);
    if (note.ok) {
        // The path changes only after the write succeeds, so a failed save leaves the file tied to
        // its old path.
        settings_file_->path = path;
        settings_file_->stored = settings_file_->edit;
    }
    return note;
}

// Writes the edits held for the node, even while a settings file is showing, and changes no state:
// they still count as unsaved against the node.
FileNote State::save_edits_to(const std::string& path) const {
    return write_settings(path, config_edit_);
}
