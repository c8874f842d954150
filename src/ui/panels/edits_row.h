// Beside and under the save button: unsaved edits and "Revert edits", what the
// node reported after the last save, and the settings through the clipboard.
// Main thread, inside an ImGui frame.
#pragma once

#include "src/ui/logic/state.h"

namespace ui {

// Beside and under the save button: the unsaved count with "Revert edits",
// what the node reported after the last save, and copying and pasting the
// settings.
void edits_and_clipboard(State& state);
// The same for `stored` and `edit` of any source (a settings file with no
// node); `node_save`: the line on the last save to the node is shown.
void edits_and_clipboard(State& state, const Config& stored, Config& edit, bool node_save);

}  // namespace ui
