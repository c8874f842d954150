// Settings as files: saving the edits to a file, comparing the node with a
// file and taking the values chosen, a copy of the node's settings before each
// save, and a file edited on its own while no node is connected. Main thread,
// inside an ImGui frame.
#pragma once

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui {

// Live, under the clipboard's row: "Save settings to file…", "Compare with a
// file…" (or with the file already open), the tick box for a copy before each
// save and its folder, the compare table, and what the last of them did.
void settings_files(State& state, const GuiContext& ctx);
// "Save config to device", after the copy of the node's settings when one is
// asked for; a copy that cannot be written stops the save, and says why.
void save_to_node(State& state);

// No node: "Open a settings file…" to edit one without a node.
void open_settings_offer(State& state, const GuiContext& ctx);
// Offline, under the header: which file is edited, that no node is
// connected, and "Close file".
void offline_lines(State& state, const GuiContext& ctx);
// Offline, at the bottom: "Save to file", "Save to another file…", the
// unsaved count and the clipboard.
void offline_save(State& state, const GuiContext& ctx);

}  // namespace ui
