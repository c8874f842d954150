// The Replay control: "Replay…" beside "Record…" on the header's line, the
// recording it asks for (the desktop's dialog, else the path entry under the
// header), and a recording that cannot be replayed. Shown only when State has
// a recorder (the program that records is the one that replays). Main thread,
// inside an ImGui frame.
#pragma once

#include "src/recording/recorder.h"
#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// "Replay…" while no recording is under way (one is not replayed beside
// itself); null otherwise.
const char* replay_button_text(const recording::RecorderStatus& recorder);
// The button with `text`, where the cursor is: asks for a recording.
void replay_button(State& state, const GuiContext& ctx, const char* text);
// Under the header: the path entry while a recording is asked for; the
// replay starts (from the next frame) once one is chosen, or a line says why
// it cannot.
void replay_lines(State& state);

}  // namespace ui
