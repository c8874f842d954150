// The map widget: tiles from a TileStore, a view kept in MapMemory, and an overlay
// callback for whatever the program paints on top.
//
// A Map is built, shown and dropped within one ImGui frame, on the main thread
// (the store's thread). It holds references to the store and the memory, which
// must outlive it; it owns its overlay callback, which show() calls before it
// returns and never later.
#pragma once

#include <functional>

#include "slippy_map/map_memory.h"
#include "slippy_map/tile_math.h"
#include "slippy_map/tile_store.h"

struct ImDrawList;
struct ImVec2;

namespace slippy_map {

// Called after the tiles, clipped to the map's rectangle. The painter and the
// projector are valid only during the call.
using OverlayCallback = std::function<void(ImDrawList* painter, const Projector& projector)>;

// Attribution the tile servers' usage policy asks for.
inline constexpr const char* kOsmAttribution = "\xC2\xA9 OpenStreetMap contributors";

// Built and shown once per frame:
//   Map(tiles, memory, pos).with_overlay(cb).show("map", size);
class Map {
  public:
    Map(TileStore& tiles, MapMemory& memory, GeoPos my_position);
    Map& with_overlay(OverlayCallback overlay);
    Map& with_attribution(const char* text);
    // Adds the map at the ImGui cursor, tells the store which tiles the view needs,
    // and turns a left-button drag into MapMemory::hold. The store's pump() is the
    // caller's, once a frame, whether or not a map is shown.
    void show(const char* id, const ImVec2& size);

  private:
    TileStore& tiles_;
    MapMemory& memory_;
    GeoPos my_position_;
    OverlayCallback overlay_;
    const char* attribution_ = kOsmAttribution;
};

}  // namespace slippy_map
