#include "src/ui/logic/state.h"

#include <variant>

#include "maths/angles.h"

#include "slippy_map/tile_store.h"
#include "src/recording/recorder.h"
#include "src/records/units.h"
#include "src/ui/logic/replay_session.h"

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
    if (pixel <= Clock::duration::zero()) return wall;
    const auto since = wall.time_since_epoch();
    const auto steps = (since + pixel - Clock::duration(1)) / pixel;
    return Instant(steps * pixel);
}

State::State() = default;
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;

State::~State() {
    // Close the port first (the link tells the recorder it let go of it), then
    // let the recording close its file and the tile store stop its worker.
    files_panel.reset();
    replay.reset();
    record_panel.reset();
    link.reset();
    recorder.reset();
    street_tiles.reset();
}

FrameTap* State::add_recorder() {
    recorder = std::make_unique<recording::Recorder>();
    return recorder.get();
}

Mode State::mode() const {
    if (replay) return Mode::Replay;
    if (settings_file && !node.connected) return Mode::Offline;
    return Mode::Live;
}

std::optional<std::string> State::start_replay(const std::string& path) {
    auto opened = ReplaySession::open(path);
    if (!opened) return std::move(opened.error());
    if (link) link->set_paused(true);
    if (!replay) {
        kept_edit = config_edit;
        kept_history = std::move(history);
        kept_map = map_memory;
    }
    replay = std::move(opened.value());
    history = ui_history::NodeHistory{};
    replay->seek(Clock::now(), 0, history);
    // Paused at the end of the first tick: the node (or its absence) shows at once.
    replay->step(history);
    node = replay->view();
    others = OtherPorts{};  // a recording names no other ports
    config_edit = node.config;
    return std::nullopt;
}

void State::back_to_live() {
    if (!replay) return;
    replay.reset();
    config_edit = kept_edit;
    history = std::move(kept_history);
    kept_history = ui_history::NodeHistory{};
    map_memory = kept_map;
    back_from_replay = true;
    // The link's latest view, whatever its number: it let go of the port when
    // it paused, so it shows no node until one answers again.
    node = NodeView{};
    others = OtherPorts{};
    node_seq = UINT64_MAX;
    if (link) link->set_paused(false);
    refresh();
}

void State::take_view(Instant wall) {
    if (replay) {
        replay->update(wall, history);
        node = replay->view();
        config_edit = node.config;
        return;
    }
    refresh();
    history.set_now(axis_instant(wall, plot_pixel));
    ui_history::take_samples(history, node);
}

bool State::refresh() {
    if (replay) return false;
    if (!link || !link->snapshot(node, node_seq)) return false;
    others = link->other_ports();
    if (node.connected) back_from_replay = false;
    adopt_config(config_edit, node.config, aside_edit);
    if (cal_status == CalStatus::InProgress && node.cal.id == cal_id &&
        node.cal.outcome == CalReport::Outcome::NotWritten) {
        cal_status = CalStatus::NotSent;
    }
    return true;
}

bool State::send(const LinkCommand& command) {
    if (link) return link->send(command);
    window_outcomes().command_unsent(command);
    return false;
}

void State::save() {
    const LinkCommand command{LinkCommand::Kind::SaveConfig, config_edit, ++command_id};
    const bool queued = send(command);
    if (!is_none(config_edit)) save_watch = SaveWatch{true, command.id, queued, config_edit};
}

void State::calibrate() {
    cal_id = ++command_id;
    cal_queued = send(LinkCommand{LinkCommand::Kind::CalibrateImu, {}, cal_id});
    // In progress in the frame of the click either way; a command that never
    // reached the link says so from the next frame on.
    cal_status = CalStatus::InProgress;
}
