// The replay's controls, on a line under the header while a recording is
// replayed: play or pause, the speed, the seek bar with the position and the
// length, one tick on while paused, and back to live; then a line when the
// replay ends before the file does. Main thread, inside an ImGui frame.
#pragma once

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

void replay_bar(State& state, const GuiContext& ctx);

}  // namespace ui
