/*
 * Converts between degrees, fractional tile coordinates and screen pixels in the Web Mercator tile
 * scheme. Projector rounds the zoom to a tile level and carries the remainder as a scale, so
 * positions are computed in that level's pixels relative to the centre and then scaled onto the
 * rectangle. visible_span() turns the rectangle into tile ranges, which visible_tiles() expands
 * into placed tiles and keeps_texture() can test textures against. Throughout, columns repeat
 * around the globe while rows end at the top and bottom edges.
 */
#include "slippy_map/tile_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace slippy_map {
namespace {

constexpr double kPi = std::numbers::pi;

double deg_to_rad(double d) { return d * kPi / 180.0; }
double rad_to_deg(double r) { return r * 180.0 / kPi; }

// Longitude folded into [-180, 180).
double wrap_lon(double lon) {
    // fmod keeps the sign of its first argument: -190 gives -10, is lifted to 350 and ends as 170.
    // Exactly 180 becomes -180.
    double w = std::fmod(lon + 180.0, 360.0);
    if (w < 0.0) w += 360.0;
    return w - 180.0;
}

int clamp_zoom(float zoom) {
    // Halves round up here, so zoom 16.5 uses level 17 tiles drawn smaller.
    const long z = std::lround(zoom);
    return static_cast<int>(std::clamp<long>(z, kMinTileZoom, kMaxTileZoom));
}

}  // namespace

double lon_to_tile_x(double lon, int zoom) {
    return (lon + 180.0) / 360.0 * static_cast<double>(tiles_per_side(zoom));
}

double lat_to_tile_y(double lat, int zoom) {
    // The clamp keeps tan() away from the poles, where the row would run off to infinity. Rows
    // count from the north, and latitude 0 gives n / 2.
    const double phi = deg_to_rad(std::clamp(lat, -kMaxLatitude, kMaxLatitude));
    const double n = static_cast<double>(tiles_per_side(zoom));
    return (1.0 - std::asinh(std::tan(phi)) / kPi) / 2.0 * n;
}

double tile_x_to_lon(double x, int zoom) {
    return x / static_cast<double>(tiles_per_side(zoom)) * 360.0 - 180.0;
}

double tile_y_to_lat(double y, int zoom) {
    const double n = static_cast<double>(tiles_per_side(zoom));
    // Inverse of lat_to_tile_y(): y = n / 2 gives sinh(0), hence latitude 0.
    return rad_to_deg(std::atan(std::sinh(kPi * (1.0 - 2.0 * y / n))));
}

TileCoord wrapped(TileCoord t) {
    const std::int64_t n = tiles_per_side(t.zoom);
    // The remainder can be negative: with four tiles per side, column -1 stays -1 and then becomes
    // 3.
    std::int64_t x = t.x % n;
    if (x < 0) x += n;
    t.x = static_cast<int>(x);
    return t;
}

TileCoord tile_at(GeoPos pos, int zoom) {
    const std::int64_t n = tiles_per_side(zoom);
    const auto x = static_cast<std::int64_t>(std::floor(lon_to_tile_x(wrap_lon(pos.lon), zoom)));
    const auto y = static_cast<std::int64_t>(std::floor(lat_to_tile_y(pos.lat, zoom)));
    // The clamped latitude can land a hair outside the first or last row.
    return wrapped(TileCoord{zoom, static_cast<int>(x),
                             static_cast<int>(std::clamp<std::int64_t>(y, 0, n - 1))});
}

Ancestor ancestor(TileCoord t, int levels) {
    // Capping at t.zoom keeps the ancestor's zoom from going below 0.
    levels = std::clamp(levels, 0, t.zoom);
    const TileCoord up{t.zoom - levels, t.x >> levels, t.y >> levels};
    // Each level up halves the share of the ancestor this tile covers. For x 13 and two levels,
    // the ancestor's column is 3, its first child column is 12, and u runs from 0.25 to 0.5.
    const float span = 1.0f / static_cast<float>(1 << levels);
    const float u0 = static_cast<float>(t.x - (up.x << levels)) * span;
    const float v0 = static_cast<float>(t.y - (up.y << levels)) * span;
    return Ancestor{up, u0, v0, u0 + span, v0 + span};
}

bool keeps_texture(TileCoord tile, const TileSpan& view, int ring, int levels) {
    const int up = view.zoom - tile.zoom;
    // Tiles finer than the view, more than `levels` coarser, or tested against an empty span are
    // not kept.
    if (up < 0 || up > levels || view.x1 < view.x0 || view.y1 < view.y0) return false;
    // The grown span seen from the tile's zoom: floor division, columns may be negative.
    auto coarse = [up](std::int64_t v) { return v >> up; };
    // The ring counts tiles at the view's zoom, so it is added before the shift.
    const std::int64_t x0 = coarse(std::int64_t{view.x0} - ring);
    const std::int64_t x1 = coarse(std::int64_t{view.x1} + ring);
    const std::int64_t y0 = coarse(std::int64_t{view.y0} - ring);
    const std::int64_t y1 = coarse(std::int64_t{view.y1} + ring);
    if (tile.y < y0 || tile.y > y1) return false;
    const std::int64_t n = tiles_per_side(tile.zoom);
    if (x1 - x0 + 1 >= n) return true;  // every column
    // The copy of the tile's column at or after x0.
    const std::int64_t x = x0 + (((tile.x - x0) % n) + n) % n;
    // With n = 4, x0 = -1 and tile.x = 3, x comes out as -1, so the tile matches across the date
    // line.
    return x <= x1;
}

// Later initialisers read center_, tile_zoom_ and scale_'s inputs, so the class must declare those
// members first. Zoom 16.5 gives level 17 and a scale of about 0.71.
Projector::Projector(GeoPos center, float zoom, ScreenPos rect_min, ScreenPos rect_max)
    : center_{wrap_lon(center.lon), std::clamp(center.lat, -kMaxLatitude, kMaxLatitude)},
      tile_zoom_(clamp_zoom(zoom)),
      scale_(std::exp2(static_cast<double>(zoom) - tile_zoom_)),
      world_px_(static_cast<double>(kTileSize) * static_cast<double>(tiles_per_side(tile_zoom_))),
      center_wx_(lon_to_tile_x(center_.lon, tile_zoom_) * kTileSize),
      center_wy_(lat_to_tile_y(center_.lat, tile_zoom_) * kTileSize),
      min_(rect_min),
      max_(rect_max) {}

ScreenPos Projector::project(GeoPos pos) const {
    double dx = lon_to_tile_x(wrap_lon(pos.lon), tile_zoom_) * kTileSize - center_wx_;
    // Picks the copy of the place nearest the centre: in a world 1000 px wide, dx 900 becomes
    // -100.
    dx -= world_px_ * std::round(dx / world_px_);
    const double dy = lat_to_tile_y(pos.lat, tile_zoom_) * kTileSize - center_wy_;
    return ScreenPos{(min_.x + max_.x) / 2.0 + dx * scale_, (min_.y + max_.y) / 2.0 + dy * scale_};
}

GeoPos Projector::unproject(ScreenPos p) const {
    const double wx = center_wx_ + (p.x - (min_.x + max_.x) / 2.0) / scale_;
    // Points above or below the world land on its edge, so a drag cannot carry the centre past it.
    const double wy =
        std::clamp(center_wy_ + (p.y - (min_.y + max_.y) / 2.0) / scale_, 0.0, world_px_);
    return GeoPos{wrap_lon(tile_x_to_lon(wx / kTileSize, tile_zoom_)),
                  tile_y_to_lat(wy / kTileSize, tile_zoom_)};
}

TileSpan Projector::visible_span() const {
    const double width = max_.x - min_.x;
    const double height = max_.y - min_.y;
    // Written as negations so that a NaN size also counts as empty.
    if (!(width > 0.0) || !(height > 0.0)) return TileSpan{tile_zoom_};

    const double x0 = center_wx_ - width / 2.0 / scale_;
    const double x1 = center_wx_ + width / 2.0 / scale_;
    const double y0 = center_wy_ - height / 2.0 / scale_;
    const double y1 = center_wy_ + height / 2.0 / scale_;
    const auto n = tiles_per_side(tile_zoom_);
    const auto tx0 = static_cast<std::int64_t>(std::floor(x0 / kTileSize));
    // A right edge exactly on a tile border excludes the next tile: 3.0 gives 2, while 3.2 gives
    // 3. Columns are left unwrapped and may be negative or beyond n - 1; rows are cut to the
    // world.
    const auto tx1 = static_cast<std::int64_t>(std::ceil(x1 / kTileSize)) - 1;
    const auto ty0 =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(y0 / kTileSize)));
    const auto ty1 =
        std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(std::ceil(y1 / kTileSize)) - 1);
    return TileSpan{tile_zoom_, static_cast<int>(tx0), static_cast<int>(ty0), static_cast<int>(tx1),
                    static_cast<int>(ty1)};
}

std::vector<TilePlacement> Projector::visible_tiles() const {
    std::vector<TilePlacement> out;
    const TileSpan span = visible_span();
    const auto tx0 = span.x0, tx1 = span.x1, ty0 = span.y0, ty1 = span.y1;

    const double mid_x = (min_.x + max_.x) / 2.0;
    const double mid_y = (min_.y + max_.y) / 2.0;
    const double side = kTileSize * scale_;
    for (auto ty = ty0; ty <= ty1; ++ty) {
        for (auto tx = tx0; tx <= tx1; ++tx) {
            // The position uses the unwrapped column, so column -1 is drawn left of column 0
            // although its image is that of the last column.
            const ScreenPos lo{mid_x + (static_cast<double>(tx) * kTileSize - center_wx_) * scale_,
                               mid_y + (static_cast<double>(ty) * kTileSize - center_wy_) * scale_};
            const TileCoord t =
                wrapped(TileCoord{tile_zoom_, static_cast<int>(tx), static_cast<int>(ty)});
            out.push_back(TilePlacement{t, lo, ScreenPos{lo.x + side, lo.y + side}});
        }
    }
    auto distance = [&](const TilePlacement& p) {
        const double cx = (p.min.x + p.max.x) / 2.0 - mid_x;
        const double cy = (p.min.y + p.max.y) / 2.0 - mid_y;
        return cx * cx + cy * cy;
    };
    // Squared distances order the same as real ones. Equal distances keep their row by row order,
    // so the result does not vary between identical views.
    std::stable_sort(out.begin(), out.end(), [&](const TilePlacement& a, const TilePlacement& b) {
        return distance(a) < distance(b);
    });
    return out;
}

}  // namespace slippy_map
