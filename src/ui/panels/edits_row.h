// Beside and under the save button: unsaved edits and "Revert edits", what the
// node reported after the last save, and the settings through the clipboard.
// Main thread, inside an ImGui frame.
#pragma once

#include "src/ui/logic/state.h"

namespace ui {

// Beside and under the save button, for the settings shown in `mode` (the
// node's, or a settings file's with no node): the unsaved count with "Revert
// edits", what the node reported after the last save (where the mode writes
// to the node), and copying and pasting the settings.
void edits_and_clipboard(State& state, Mode mode);

}  // namespace ui
