// The receiver node's panel: its settings, the control channel bars and the
// link statistics (its plots are drawn after it, by ui::rx_history). Main
// thread, inside an ImGui frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "src/records/config.h"
#include "src/records/types.h"
#include "src/ui/logic/mode.h"
#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui_rx {

// With what `mode` allows: the bars and statistics of the node in `state`,
// each with its plot mark, editing.
void draw(const GuiContext& ctx, const ConfigRx& stored, ConfigRx& edit, State& state, Mode mode);

// One channel, name then bar, at the current place in a row.
void add_control_disp(uint16_t value, std::string_view name, bool aux);

// The nine link statistics columns in one row; `beside`, when given, draws
// after the value of column `index` (0 to 8) on its line.
void add_link_stats(const LinkStats& link_stats, const std::function<void(int index)>& beside = {});

}  // namespace ui_rx
