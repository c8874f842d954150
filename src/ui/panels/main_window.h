// The main window: the header, why no node answers, the node's panel, the save
// button and what goes with it. Main thread, inside an ImGui frame.
#pragma once

#include "src/core/link.h"
#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// The whole window for one frame: header, the node's panel, the save button.
void draw(State& state, const GuiContext& ctx);

// A line of its own under the header while no node answers on a port that
// was found: why, and what to do. Nothing when no port matched.
void connection_problem(const NodeView& node);

}  // namespace ui
