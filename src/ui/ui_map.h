// The position map of the GNSS panel: view buttons, map and node marker.
#pragma once

#include <cstdint>

#include "shared/gui_context.h"
#include "slippy_map/map_memory.h"

namespace slippy_map {
class TileStore;
}

// Button row "➕" "➖" "Re-center" and the map under it, filling the area.
void map_view(const GuiContext& ctx, slippy_map::MapMemory& map_memory,
              slippy_map::TileStore* street_tiles, int64_t lat, int64_t lon);
