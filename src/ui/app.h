// The application object the window shell drives: State and its frame.
// Main thread only; the link and the tile store run their own threads, which
// State stops before the shell tears the window down.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/ui/logic/state.h"
#include "window/gui_context.h"

// One frame: prepare the map's tile store and the link (first frame), take the
// link's latest view of the node, draw. Never waits on the port.
void update(State& state, const GuiContext& ctx);

// Hands `state` to the window shell (which owns it from then on, and destroys
// it before the window) and runs until the window is closed. Blocks.
// Returns the toolkit's error text when the window cannot be opened.
// On the heap: State is a few hundred kilobytes (two histories), too much to
// move through the stack.
std::optional<std::string> run(std::unique_ptr<State> state, const char* title, float width,
                               float height);
