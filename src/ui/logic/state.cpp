#include "src/ui/logic/state.h"

#include "slippy_map/tile_store.h"
#include "src/recording/recorder.h"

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
                        ui_settings::setting_names(
                            ui_settings::not_taken(report.sent, report.reported)),
                    Tone::Bad};
    }
    return {};
}

State::State() = default;
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;

State::~State() {
    // Close the port first (the link tells the recorder it let go of it), then
    // let the recording close its file and the tile store stop its worker.
    record_panel.reset();
    link.reset();
    recorder.reset();
    street_tiles.reset();
}

FrameTap* State::add_recorder() {
    recorder = std::make_unique<recording::Recorder>();
    return recorder.get();
}

bool State::refresh() {
    if (!link || !link->snapshot(node, node_seq)) return false;
    adopt_config(config_edit, node.config);
    if (cal_status == CalStatus::InProgress && node.cal.id == cal_id &&
        node.cal.outcome == CalReport::Outcome::NotWritten) {
        cal_status = CalStatus::NotSent;
    }
    return true;
}

bool State::send(const LinkCommand& command) {
    if (link) return link->send(command);
    report_unsent(command);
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
