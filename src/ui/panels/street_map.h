// The street map of the GNSS panel: view buttons, the map over the street tile
// store, and the node marker; and the program's tile store.
// Main thread only; the drawing functions inside an ImGui frame.
#pragma once

#include <cstdint>
#include <memory>

#include "slippy_map/map_memory.h"
#include "window/gui_context.h"

namespace slippy_map {
class TileStore;
class Projector;
struct TileStoreOptions;
}  // namespace slippy_map
struct ImDrawList;

// The street tile store of the program, over the public OpenStreetMap server; every
// tile that arrives asks the window for a repaint through `ctx`. Call on the main
// thread once a GL context exists (textures are made there). The store's worker
// calls ctx.request_repaint until the store is destroyed, so its one owner lets
// it go before the shell's app is gone (State does, in its destructor).
std::unique_ptr<slippy_map::TileStore> make_street_tiles(const GuiContext& ctx);
// The same over another tile server (a local one in end-to-end tests and demos, so
// they never reach the public server).
std::unique_ptr<slippy_map::TileStore> make_street_tiles(
    const GuiContext& ctx, const slippy_map::TileStoreOptions& options);

// Button row "➕" "➖" "Re-center" and the map under it, filling the available width
// and the height left in the area. Without a tile store only the buttons are drawn.
// lat, lon: the node's position in 1e-8 degree.
void map_view(const GuiContext& ctx, slippy_map::MapMemory& map_memory,
              slippy_map::TileStore* street_tiles, int64_t lat, int64_t lon);

// The node marker, painted by the map after its tiles, with the painter and
// projector of that call.
void draw_posits(const GuiContext& ctx, ImDrawList* painter, const slippy_map::Projector& projector,
                 int64_t lat, int64_t lon);
