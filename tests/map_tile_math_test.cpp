/*
 * Checks the arithmetic between longitude and latitude, tile numbers and screen points, with no
 * network or drawing. The TileMath tests cover the plain functions: positions to tiles, wrapping
 * of columns, the ancestor that can replace a tile, and which textures to keep for a view. The
 * Projector tests fix one screen rect and check that projecting, unprojecting and listing visible
 * tiles agree, above all at the antimeridian and the world's north edge. Spans and tile lists are
 * compared with each other, since texture keeping relies on both meaning the same tiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "slippy_map/tile_math.h"

using slippy_map::ancestor;
using slippy_map::GeoPos;
using slippy_map::Projector;
using slippy_map::ScreenPos;
using slippy_map::tile_at;
using slippy_map::TileCoord;

namespace {

// Latitude comes first here but GeoPos takes longitude first, so the test below swaps them.
struct KnownTile {
    const char* place;
    double lat, lon;
    int zoom, x, y;
};

// Expected values worked out independently of this code from the Web-Mercator formulas.
const KnownTile kKnownTiles[] = {
    {"null island z0", 0.0, 0.0, 0, 0, 0},
    {"null island z1", 0.0, 0.0, 1, 1, 1},
    {"null island z16", 0.0, 0.0, 16, 32768, 32768},
    {"null island z19", 0.0, 0.0, 19, 262144, 262144},
    {"Berlin z1", 52.5163, 13.3777, 1, 1, 0},
    {"Berlin z10", 52.5163, 13.3777, 10, 550, 335},
    {"Berlin z16", 52.5163, 13.3777, 16, 35203, 21493},
    {"Berlin z19", 52.5163, 13.3777, 19, 281626, 171951},
    {"Sydney z5", -33.8568, 151.2153, 5, 29, 19},
    {"Sydney z16", -33.8568, 151.2153, 16, 60295, 39325},
    {"Rio z1", -22.9519, -43.2105, 1, 0, 1},
    {"Rio z16", -22.9519, -43.2105, 16, 24901, 37062},
    {"Anchorage z10", 61.2181, -149.9003, 10, 85, 290},
    {"Anchorage z16", 61.2181, -149.9003, 16, 5479, 18579},
    {"north edge z16", 85.05, 0.0, 16, 32768, 2},
    {"south edge z10", -85.05, 0.0, 10, 512, 1023},
    {"south edge z16", -85.05, 0.0, 16, 32768, 65533},
    {"past the pole, clamped to row 0", 89.9, 10.0, 16, 34588, 0},
    {"south pole, clamped to last row", -90.0, 0.0, 5, 16, 31},
    {"just west of the date line", -16.5, -179.99, 16, 1, 35814},
    {"just east of the date line", -16.5, 179.99, 16, 65534, 35814},
    {"180 E is 180 W", 0.0, 180.0, 3, 0, 4},
    {"longitude past 180 wraps", 0.0, 190.0, 1, 0, 1},
    {"longitude past -180 wraps", 0.0, -190.0, 1, 1, 1},
};

// Zoom z has 2^z columns and rows, row 0 in the north. Position 0, 0 is the corner where four
// tiles meet and belongs to the south-eastern one: 65536 / 2 = 32768 at zoom 16.
TEST(TileMath, KnownPositionsFallInKnownTiles) {
    for (const auto& k : kKnownTiles) {
        SCOPED_TRACE(k.place);
        const TileCoord t = tile_at(GeoPos{k.lon, k.lat}, k.zoom);
        EXPECT_EQ(t, (TileCoord{k.zoom, k.x, k.y}));
    }
}

TEST(TileMath, FractionalTileCoordinatesRoundTrip) {
    for (int zoom : {0, 1, 7, 16, 19}) {
        for (double lon : {-180.0, -123.456, -0.001, 0.0, 45.5, 179.999}) {
            const double x = slippy_map::lon_to_tile_x(lon, zoom);
            EXPECT_NEAR(slippy_map::tile_x_to_lon(x, zoom), lon, 1e-9) << zoom << " " << lon;
        }
        for (double lat : {-85.0, -33.8568, -0.001, 0.0, 52.5163, 85.0}) {
            const double y = slippy_map::lat_to_tile_y(lat, zoom);
            EXPECT_NEAR(slippy_map::tile_y_to_lat(y, zoom), lat, 1e-9) << zoom << " " << lat;
        }
    }
    // The square world's corners.
    EXPECT_NEAR(slippy_map::lat_to_tile_y(slippy_map::kMaxLatitude, 4), 0.0, 1e-9);
    // Zoom 4 has 16 rows, so the southern limit is 16.0, the lower edge of row 15 and not a row of
    // its own.
    EXPECT_NEAR(slippy_map::lat_to_tile_y(-slippy_map::kMaxLatitude, 4), 16.0, 1e-9);
}

// Columns are taken modulo 2^zoom with a result that is not negative: at zoom 3, -17 + 24 = 7,
// where the % operator alone would give -1. Rows stay as they are.
TEST(TileMath, WrappedFoldsColumnsIntoTheWorld) {
    EXPECT_EQ(slippy_map::wrapped({3, -1, 2}), (TileCoord{3, 7, 2}));
    EXPECT_EQ(slippy_map::wrapped({3, 8, 2}), (TileCoord{3, 0, 2}));
    EXPECT_EQ(slippy_map::wrapped({3, -17, 2}), (TileCoord{3, 7, 2}));
    EXPECT_EQ(slippy_map::wrapped({0, 5, 0}), (TileCoord{0, 0, 0}));
    EXPECT_EQ(slippy_map::wrapped({19, 524288, 1}), (TileCoord{19, 0, 1}));
}

// Going up n levels divides column and row by 2^n, and the remainders say which part of the
// ancestor's picture the tile covers. Two levels up, 35203 is 8800 remainder 3 and 21493 is 5373
// remainder 1, so u0 = 3/4, v0 = 1/4 and the span is 1/4.
TEST(TileMath, AncestorCoversTheRightQuarter) {
    struct Case {
        TileCoord tile;
        int levels;
        TileCoord up;
        float u0, v0, span;
    };
    // In the last case nine levels are cut to the three that exist: 5/8 = 0.625, 6/8 = 0.75, span
    // 1/8.
    const Case cases[] = {
        {{16, 35203, 21493}, 0, {16, 35203, 21493}, 0.0f, 0.0f, 1.0f},
        {{1, 1, 0}, 1, {0, 0, 0}, 0.5f, 0.0f, 0.5f},
        {{2, 3, 2}, 1, {1, 1, 1}, 0.5f, 0.0f, 0.5f},
        {{16, 35203, 21493}, 2, {14, 8800, 5373}, 0.75f, 0.25f, 0.25f},
        {{3, 5, 6}, 9, {0, 0, 0}, 0.625f, 0.75f, 0.125f},  // cannot go above zoom 0
    };
    for (const auto& c : cases) {
        const auto a = ancestor(c.tile, c.levels);
        EXPECT_EQ(a.tile, c.up);
        EXPECT_FLOAT_EQ(a.u0, c.u0);
        EXPECT_FLOAT_EQ(a.v0, c.v0);
        EXPECT_FLOAT_EQ(a.u1 - a.u0, c.span);
        EXPECT_FLOAT_EQ(a.v1 - a.v0, c.span);
    }
}

// The tests below use this rect's middle, 470, 190, and its size as plain numbers, so a change
// here must be carried through to them.
constexpr ScreenPos kMin{20.0, 40.0};
constexpr ScreenPos kMax{920.0, 340.0};  // 900 × 300, as in the GNSS panel

TEST(Projector, CentreLandsMidRectAndOneTileIsTileSizeAway) {
    const GeoPos centre{-43.2105, -22.9519};
    const Projector p(centre, 16.0f, kMin, kMax);
    const ScreenPos c = p.project(centre);
    EXPECT_NEAR(c.x, 470.0, 1e-6);
    EXPECT_NEAR(c.y, 190.0, 1e-6);
    // One tile's width of longitude east is 256 points to the right.
    const ScreenPos east = p.project(GeoPos{centre.lon + 360.0 / 65536.0, centre.lat});
    EXPECT_NEAR(east.x - c.x, 256.0, 1e-6);
    EXPECT_NEAR(east.y, c.y, 1e-6);
    // North is up, south is down, whatever the hemisphere.
    EXPECT_LT(p.project(GeoPos{centre.lon, centre.lat + 0.001}).y, c.y);
    // Screen y grows downwards while latitude grows northwards, hence the opposite signs.
    EXPECT_GT(p.project(GeoPos{centre.lon, centre.lat - 0.001}).y, c.y);
}

TEST(Projector, ScreenPointsRoundTripWithinAPixel) {
    const GeoPos centres[] = {{0.0, 0.0},      {13.3777, 52.5163}, {-149.9, 61.2}, {151.2, -33.86},
                              {-43.2, -22.95}, {179.9, -16.5},     {-179.9, 80.0}};
    for (const GeoPos& centre : centres) {
        // From zoom 3 up the world is taller than the rect, so no point falls off its edge.
        for (float zoom : {3.0f, 10.0f, 16.0f, 19.0f}) {
            const Projector p(centre, zoom, kMin, kMax);
            for (const ScreenPos s : {ScreenPos{20, 40}, ScreenPos{470, 190}, ScreenPos{919, 339},
                                      ScreenPos{100.5, 300.25}}) {
                const GeoPos g = p.unproject(s);
                const ScreenPos back = p.project(g);
                SCOPED_TRACE(testing::Message() << centre.lon << "," << centre.lat << " z" << zoom);
                EXPECT_NEAR(back.x, s.x, 1.0);
                EXPECT_NEAR(back.y, s.y, 1.0);
                // Views near the antimeridian reach past it, yet unproject() must return a wrapped
                // longitude. At zoom 3 the world is 2048 points wide, so x = 919 with centre 179.9
                // lies about 78.9° further east, at -101.2 and not 258.8; project() must then
                // bring it back beside the view.
                EXPECT_GE(g.lon, -180.0);
                EXPECT_LT(g.lon, 180.0);
            }
        }
    }
}

TEST(Projector, PositionsAcrossTheAntimeridianAreDrawnBesideTheView) {
    const Projector p(GeoPos{179.999, 10.0}, 16.0f, kMin, kMax);
    const ScreenPos across = p.project(GeoPos{-179.999, 10.0});
    // 0.002° east at zoom 16 is about 93 points, not a world's width away.
    EXPECT_GT(across.x, 470.0);
    EXPECT_NEAR(across.x - 470.0, 0.002 / 360.0 * 65536.0 * 256.0, 0.5);

    // And the tiles there are the world's last column followed by its first.
    const auto tiles = p.visible_tiles();
    // The seam is 0.001° east of the centre, about 47 points. Tiles in one column share their left
    // and right edges, so it does not matter which row writes these last.
    double left_of_seam = 0, right_of_seam = 0;
    for (const auto& t : tiles) {
        EXPECT_GE(t.tile.x, 0);
        EXPECT_LT(t.tile.x, 65536);
        if (t.tile.x == 65535) left_of_seam = t.max.x;
        if (t.tile.x == 0) right_of_seam = t.min.x;
    }
    // Both start at 0.0, so without this check the comparison below would pass even if neither
    // column were listed.
    EXPECT_NE(left_of_seam, 0.0);
    EXPECT_DOUBLE_EQ(left_of_seam, right_of_seam);
}

TEST(Projector, VisibleTilesCoverTheRectNearestFirst) {
    struct Case {
        GeoPos centre;
        float zoom;
    };
    const Case cases[] = {{{13.3777, 52.5163}, 16.0f},
                          {{-43.2105, -22.9519}, 16.0f},
                          {{0.0, 0.0}, 19.0f},
                          {{151.2, -33.86}, 5.0f}};
    for (const auto& c : cases) {
        const Projector p(c.centre, c.zoom, kMin, kMax);
        const auto tiles = p.visible_tiles();
        ASSERT_FALSE(tiles.empty());
        // 900 × 300 needs 4–5 columns and 2–3 rows of 256-point tiles.
        EXPECT_GE(tiles.size(), 8u);
        EXPECT_LE(tiles.size(), 15u);
        // The first one holds the centre (at a tile corner, one of the four that meet there).
        EXPECT_LE(tiles.front().min.x, 470.0);
        EXPECT_GE(tiles.front().max.x, 470.0);
        EXPECT_LE(tiles.front().min.y, 190.0);
        EXPECT_GE(tiles.front().max.y, 190.0);
        // No tile may be listed twice. That holds here because even zoom 5, with 32 columns, is
        // far wider than the rect; at zoom 0 repeats are expected.
        std::set<TileCoord> distinct;
        for (const auto& t : tiles) {
            distinct.insert(t.tile);
            EXPECT_DOUBLE_EQ(t.max.x - t.min.x, 256.0);
            // Strict comparisons: a tile that merely touches the rect's edge must not be listed.
            EXPECT_LT(t.min.x, kMax.x);
            EXPECT_GT(t.max.x, kMin.x);
            EXPECT_LT(t.min.y, kMax.y);
            EXPECT_GT(t.max.y, kMin.y);
        }
        EXPECT_EQ(distinct.size(), tiles.size());
        // Every sampled point of the rect lies in some tile.
        for (double x = kMin.x; x < kMax.x; x += 37.0) {
            for (double y = kMin.y; y < kMax.y; y += 23.0) {
                // Half-open on both axes, so a point on a shared edge counts for the tile to its
                // right or below. The samples run to x = 908 and y = 339.
                const bool covered = std::any_of(tiles.begin(), tiles.end(), [&](const auto& t) {
                    return t.min.x <= x && x < t.max.x && t.min.y <= y && y < t.max.y;
                });
                EXPECT_TRUE(covered) << x << "," << y;
            }
        }
    }
}

TEST(Projector, WorldEdgesLeaveRowsOutAndRepeatColumns) {
    // Zoom 0 in a 900-point-wide rect: one row, the single tile repeated side by side.
    const auto world = Projector(GeoPos{0, 0}, 0.0f, kMin, kMax).visible_tiles();
    // The world is 256 points wide here and the middle copy spans x 342 to 598, so copies are
    // needed on both sides to fill 20 to 920.
    EXPECT_GE(world.size(), 4u);
    for (const auto& t : world) EXPECT_EQ(t.tile, (TileCoord{0, 0, 0}));

    // Near the north edge at zoom 2 there are no rows above the first.
    const auto north = Projector(GeoPos{0, 85.0}, 2.0f, kMin, kMax).visible_tiles();
    // An empty list would let the loop below pass unnoticed. The centre lies about 2 points below
    // the world's top edge, so row 0 reaches from roughly y = 188 to 444, past the rect's bottom
    // at 340.
    ASSERT_FALSE(north.empty());
    for (const auto& t : north) EXPECT_EQ(t.tile.y, 0);
}

TEST(Projector, EmptyRectHasNoTiles) {
    EXPECT_TRUE(Projector(GeoPos{}, 16.0f, kMin, kMin).visible_tiles().empty());
}

}  // namespace

TEST(Projector, VisibleSpanHoldsExactlyTheVisibleTiles) {
    // Berlin, and a view across the antimeridian whose span runs past the last column.
    for (const GeoPos centre : {GeoPos{13.3777, 52.5163}, GeoPos{179.999, -16.5}}) {
        const Projector p(centre, 16.0f, kMin, kMax);
        const slippy_map::TileSpan span = p.visible_span();
        const auto tiles = p.visible_tiles();
        EXPECT_EQ(span.zoom, 16);
        // Both ends of a span are inclusive, hence the + 1. Equal counts together with the loop
        // below show that the span holds these tiles and no others.
        EXPECT_EQ(static_cast<std::size_t>((span.x1 - span.x0 + 1) * (span.y1 - span.y0 + 1)),
                  tiles.size());
        for (const auto& t : tiles)
            EXPECT_TRUE(slippy_map::keeps_texture(t.tile, span, 0, 0))
                << t.tile.x << "," << t.tile.y;
    }
    const auto empty = Projector(GeoPos{}, 16.0f, kMin, kMin).visible_span();
    // Growing an empty span by a ring, or going up five zooms, must not bring tiles into being.
    EXPECT_FALSE(slippy_map::keeps_texture(TileCoord{16, 0, 0}, empty, 1, 5));
}

TEST(TileMath, TexturesKeptAreTheViewItsRingAndTheTilesStandingInForThem) {
    using slippy_map::TileSpan;
    // The fields are zoom, x0, y0, x1, y1. A ring of one grows this to columns 99 to 105 and rows
    // 199 to 203; one zoom up that is columns 49 to 52 and rows 99 to 101, so column 49 is kept
    // and 48 is not.
    const TileSpan view{16, 100, 200, 104, 202};  // 5 × 3 tiles
    // Zoom 3 has eight columns, so 8 and 9 mean 0 and 1. A ring of one makes it 5 to 10, which
    // adds columns 5 and 2. One zoom up, 6 to 9 becomes 3 to 4, and 4 wraps to 0.
    const TileSpan across{3, 6, 2, 9, 3};         // columns 6, 7, then 0 and 1 again
    const TileSpan whole{1, -1, 0, 2, 1};         // more than the world's width
    struct Case {
        const char* what;
        TileSpan view;
        TileCoord tile;
        int ring, levels;
        bool kept;
    };
    // Levels count towards zoom 0 only: a tile deeper than the view, as at zoom 17, is dropped
    // whatever its numbers. TileSpan{16} sets just the zoom, and its defaults must describe an
    // empty range.
    const Case cases[] = {
        {"a corner of the view", view, {16, 104, 202}, 0, 0, true},
        {"next to it, no ring", view, {16, 105, 202}, 0, 0, false},
        {"next to it, in the ring", view, {16, 105, 203}, 1, 0, true},
        {"before the first column, in the ring", view, {16, 99, 199}, 1, 0, true},
        {"two tiles off, ring of one", view, {16, 106, 201}, 1, 0, false},
        {"a row out of the ring", view, {16, 102, 204}, 1, 0, false},
        {"another zoom, same numbers", view, {17, 102, 201}, 1, 5, false},
        {"the parent of the view's first tile", view, {15, 50, 100}, 1, 5, true},
        {"the parent of a ring tile only", view, {15, 49, 99}, 1, 5, true},
        {"a parent beside the grown view", view, {15, 48, 100}, 1, 5, false},
        {"five zooms up", view, {11, 3, 6}, 1, 5, true},
        {"six zooms up, past the stand-ins", view, {10, 1, 3}, 1, 5, false},
        {"past the last column, wrapped", across, {3, 0, 2}, 0, 0, true},
        {"the ring past the last column", across, {3, 2, 3}, 1, 0, true},
        {"the ring before the first column", across, {3, 5, 3}, 1, 0, true},
        {"between the two ends", across, {3, 3, 2}, 0, 0, false},
        {"wrapped, one zoom up", across, {2, 0, 1}, 0, 1, true},
        {"a view wider than the world keeps every column", whole, {1, 1, 1}, 0, 0, true},
        {"an empty view keeps nothing", TileSpan{16}, {16, 0, 0}, 1, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slippy_map::keeps_texture(c.tile, c.view, c.ring, c.levels), c.kept) << c.what;
}
