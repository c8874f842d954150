// Web-Mercator tile arithmetic: positions, tiles and screen points.
// Pure and GUI-free so the numbers can be checked by table; values and functions
// without shared state, so any thread may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "slippy_map/map_memory.h"

namespace slippy_map {

inline constexpr int kTileSize = 256;  // pixels of one tile at its own zoom
inline constexpr int kMinTileZoom = 0;
inline constexpr int kMaxTileZoom = 19;
// Beyond this latitude the square Mercator world has no more rows.
inline constexpr double kMaxLatitude = 85.0511287798066;

struct TileCoord {
    int zoom = 0;
    int x = 0;  // column, 0 at 180° W, growing east
    int y = 0;  // row, 0 at the top (north), growing south
    friend auto operator<=>(const TileCoord&, const TileCoord&) = default;
};

struct TileCoordHash {
    std::size_t operator()(const TileCoord& t) const noexcept {
        // zoom <= 19 keeps x and y below 2^19, so the three fit in 64 bits without overlap.
        const auto key = (static_cast<std::uint64_t>(t.zoom) << 40) ^
                         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.x)) << 20) ^
                         static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.y));
        return std::hash<std::uint64_t>{}(key);
    }
};

// Number of tiles along one side of the world at `zoom`.
inline std::int64_t tiles_per_side(int zoom) { return std::int64_t{1} << zoom; }

// Fractional tile coordinates; the integer part is the tile, the fraction the place in it.
// Longitude is not wrapped here (181° gives a column past the last), latitude is clamped.
double lon_to_tile_x(double lon, int zoom);
double lat_to_tile_y(double lat, int zoom);
double tile_x_to_lon(double x, int zoom);
double tile_y_to_lat(double y, int zoom);

// Same column taken modulo the world width, so tiles past the antimeridian name real tiles.
TileCoord wrapped(TileCoord t);
// The tile holding `pos` at `zoom` (longitude wrapped, latitude clamped).
TileCoord tile_at(GeoPos pos, int zoom);
// The tile `levels` zooms up that covers `t`, with the part of it that `t` covers in
// uv (0..1) coordinates: what a coarser tile must show to stand in for `t`.
struct Ancestor {
    TileCoord tile;
    float u0, v0, u1, v1;
};
Ancestor ancestor(TileCoord t, int levels);

// The tiles of one zoom a view covers: columns x0..x1 and rows y0..y1, inclusive.
// Columns are not wrapped: a view across the antimeridian runs past the last one.
struct TileSpan {
    int zoom = 0;
    int x0 = 0, y0 = 0;
    int x1 = -1, y1 = -1;  // below x0 or y0: no tiles
    friend bool operator==(const TileSpan&, const TileSpan&) = default;
};

// Whether a tile's texture is worth keeping while `view` is shown: the tile lies in
// the view grown by `ring` tiles on every side, or it is a coarser tile at most
// `levels` zooms up that covers part of that (one that stands in for a missing tile).
// Every other texture can go and be made again from its PNG when it comes back.
bool keeps_texture(TileCoord tile, const TileSpan& view, int ring, int levels);

struct ScreenPos {
    double x = 0.0;
    double y = 0.0;
};

// A tile as placed on the screen: which tile to fetch and where its corners fall.
struct TilePlacement {
    TileCoord tile;  // already wrapped
    ScreenPos min;
    ScreenPos max;
};

// The mapping between the world and a screen rectangle for one view: a centre,
// a (possibly fractional) zoom and the rectangle the map fills.
class Projector {
  public:
    Projector(GeoPos center, float zoom, ScreenPos rect_min, ScreenPos rect_max);

    // Screen point of `pos`. Of the world's horizontal copies the one nearest the
    // centre is chosen, so a marker just across the antimeridian is drawn beside the view.
    ScreenPos project(GeoPos pos) const;
    // Geographic position under a screen point (longitude wrapped into -180..180).
    GeoPos unproject(ScreenPos p) const;
    // Tiles covering the rectangle, nearest the centre first.
    std::vector<TilePlacement> visible_tiles() const;
    // The same tiles as a span of columns and rows, unwrapped.
    TileSpan visible_span() const;

    int tile_zoom() const { return tile_zoom_; }
    GeoPos center() const { return center_; }
    ScreenPos rect_min() const { return min_; }
    ScreenPos rect_max() const { return max_; }

  private:
    GeoPos center_;
    int tile_zoom_;
    double scale_;      // screen points per world pixel at tile_zoom_
    double world_px_;   // world width in pixels at tile_zoom_
    double center_wx_;  // centre in world pixels at tile_zoom_
    double center_wy_;
    ScreenPos min_, max_;
};

}  // namespace slippy_map
