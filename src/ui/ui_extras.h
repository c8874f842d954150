// What the window shows beyond the node's own texts and controls: why no node
// answers, the attitude and heading indicators, the last minute of live
// values, unsaved edits and save checks, and settings through the clipboard.
// Drawing functions: main thread, inside an ImGui frame.
#pragma once

#include "src/ui/state.h"
#include "window/gui_context.h"

namespace ui {

// Side of the attitude and heading indicators, in points.
inline constexpr float kInstrumentSize = 150.0f;

// A line of its own under the header while no node answers on a port that
// was found: why, and what to do. Nothing when no port matched.
void connection_problem(const NodeView& node);

// The GNSS panel's indicators beside the attitude plots, then the altitude
// and pressure plots.
void gnss_motion(const GuiContext& ctx, const State& state);
// The receiver panel's plots of link statistics and channels.
void rx_history(const GuiContext& ctx, const State& state);

// Beside and under the save button: the unsaved count with "Revert edits",
// what the node reported after the last save, and copying and pasting the
// settings. `saved` is true in the frame in which the save button was clicked.
void edits_and_clipboard(State& state);

// Adds the view in `state.node` to the histories, at `seconds` (steady clock).
void record_history(State& state, double seconds);

}  // namespace ui
