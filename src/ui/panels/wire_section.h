// The Wire section at the foot of the window: the last frames on the wire,
// both ways, with the link's verdict on each answer. Closed by default; closed
// it costs nothing.
#pragma once

#include "src/ui/logic/state.h"

namespace ui {

void wire_section(State& state);

}  // namespace ui
