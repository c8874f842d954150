// The plots of live values on the panels: the GNSS panel's attitude and
// heading indicators beside its attitude plots, then its altitude and pressure
// plots; the receiver panel's plots of link statistics and channels; then the
// plots the user added with the plot mark beside a value. A pause and the
// span on each heading's line; hovering a plot reads the sample under the
// mouse. Main thread, inside an ImGui frame.
#pragma once

#include "src/ui/logic/history.h"
#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// Side of the attitude and heading indicators, in points.
inline constexpr float kInstrumentSize = 150.0f;

// The GNSS panel's indicators beside the attitude plots, then the altitude
// and pressure plots, then those added. Both tell `state` (plots_drawn) how
// long a pixel of the narrowest plot they drew stands for.
void gnss_motion(const GuiContext& ctx, State& state);
// The receiver panel's plots of link statistics and channels, then those added.
void rx_history(const GuiContext& ctx, State& state);

// The small plot mark beside a shown value, at the cursor: lit while the
// value is plotted; a click adds its plot under the others, or removes it.
// Values every node of its kind plots show it dim, and take no click. Centred
// on a line `line_height` high (0: a line of text).
void plot_mark(State& state, ui_history::Value v, float line_height = 0.0f);
// How wide plot_mark is.
float plot_mark_width();
// A toggle button with `text` doing the same for a value shown nowhere else.
void plot_toggle(State& state, ui_history::Value v, const char* text);

}  // namespace ui
