// The receiver node's panel: its settings, the control channel bars and the
// link statistics (its plots are drawn after it, by ui::rx_history). Main
// thread, inside an ImGui frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/records/config.h"
#include "src/records/types.h"
#include "src/ui/logic/mode.h"
#include "window/gui_context.h"

namespace ui_rx {

// With what `mode` allows: the bars and statistics, editing.
void draw(const GuiContext& ctx, const ConfigRx& stored, ConfigRx& edit,
          const std::optional<ChannelData>& channel_data, const LinkStats& link_stats, Mode mode);

// One channel, name then bar, at the current place in a row.
void add_control_disp(uint16_t value, std::string_view name, bool aux);

// The nine link statistics columns in one row.
void add_link_stats(const LinkStats& link_stats);

}  // namespace ui_rx
