// The last minute of live values on the panels: the GNSS panel's attitude and
// heading indicators beside its attitude plots, then its altitude and pressure
// plots; the receiver panel's plots of link statistics and channels. Main
// thread, inside an ImGui frame.
#pragma once

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// Side of the attitude and heading indicators, in points.
inline constexpr float kInstrumentSize = 150.0f;

// The GNSS panel's indicators beside the attitude plots, then the altitude
// and pressure plots. Both tell `state` (plots_drawn) how long a pixel of the
// narrowest plot they drew stands for.
void gnss_motion(const GuiContext& ctx, State& state);
// The receiver panel's plots of link statistics and channels.
void rx_history(const GuiContext& ctx, State& state);

}  // namespace ui
