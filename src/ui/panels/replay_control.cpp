/*
 * Asks for a recording and hands the chosen path to State: replay_button opens the ask,
 * replay_lines steps it and starts the replay, and both work on the one ReplayPanel that State
 * keeps between frames.
 */
#include "src/ui/panels/replay_control.h"

#include <imgui.h>

#include <string>

#include "src/ui/panels/file_ask.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using recording::RecorderState;

// What the control keeps between frames.
struct ReplayPanel final : PanelMemory {
    FileAsk ask;        // the recording to replay
    std::string error;  // why the last recording chosen cannot be replayed
};

ReplayPanel& panel(State& state) { return state.panel_memory<ReplayPanel>(PanelSlot::Replay); }

}  // namespace

const char* replay_button_text(const recording::RecorderStatus& recorder) {
    return recorder.state == RecorderState::Idle || recorder.state == RecorderState::Failed
               ? "Replay\u2026"
               : nullptr;
}

void replay_button(State& state, const GuiContext& ctx, const char* text) {
    ReplayPanel& p = panel(state);
    ImGui::PushID("replay");
    // The button comes first in the test so that it is drawn while a file is already being asked
    // for; only its click is then ignored.
    if (small_button(text) && !p.ask.asking()) {
        p.ask.open(ctx.request_repaint, "Replay a recording",
                   {{"Recordings", {"*.pcap"}}, {"All files", {"*"}}});
    }
    ImGui::PopID();
}

void replay_lines(State& state) {
    ReplayPanel& p = panel(state);
    if (auto path = p.ask.step("Replay this recording:")) {
        // No message from start_replay empties the error, which removes the line an earlier choice
        // left.
        p.error = state.start_replay(*path).value_or("");
    }
    if (!p.error.empty()) paragraph_coloured("Not replayed: " + p.error, ui_format::kWarning);
}

}  // namespace ui
