// The Export CSV control, beside the finished recording: "Export CSV" writes
// the recording's records as CSV tables into "<name>-csv/" beside it, on a
// thread of its own, with its progress on the line and what became of it once
// it has ended. Closing the window during an export finishes it first and says
// so on standard output. Main thread, inside an ImGui frame.
#pragma once

#include <string>

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// After the line naming `recording`, on it: "Export CSV" (none while one
// runs); then the export's progress, or what became of the last one.
void export_control(State& state, const GuiContext& ctx, const std::string& recording);
// A new recording: what became of the last export is no longer news.
void forget_export(State& state);

}  // namespace ui
