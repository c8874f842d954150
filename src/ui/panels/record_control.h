// The Record control: "Record…" on the right of the header's line (after the
// Replay control's button), the file it asks for (the desktop's dialog, else
// the path entry under the header), the recording under way with its "Stop",
// a recording that failed, and the finished one, beside which the Export CSV
// control stands. Shown only when State has a recorder (the program that
// records is the one that replays). Main thread, inside an ImGui frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// "1:05" for 65 s: minutes, then seconds in two digits.
std::string elapsed_text(std::chrono::nanoseconds elapsed);
// "0.5 KiB", "12.0 KiB", "3.4 MiB".
std::string size_text(uint64_t bytes);

// At the end of the header's line: "Replay…" and "Record…", or the recording
// under way and "Stop", right-aligned; on a line of its own when it does not
// fit there.
void record_header(State& state, const GuiContext& ctx);
// Lines of their own under the header: the path entry while a file is asked
// for (to record to, or to replay), a recording that could not be replayed, a
// recording that failed, or the last recording and the Export CSV control.
void record_lines(State& state, const GuiContext& ctx);

}  // namespace ui
