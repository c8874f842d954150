/*
 * Pins down a map view's state with no drawing involved. While it follows, the centre is whatever
 * position the caller passes to center(); hold() fixes it at a given point until
 * follow_my_position() lets go. Zoom moves in whole steps and is kept apart from the centre.
 */
#include "slippy_map/map_memory.h"

#include <gtest/gtest.h>

using slippy_map::GeoPos;
using slippy_map::MapMemory;

namespace {

TEST(MapMemory, StartsFollowingAtZoom16) {
    const MapMemory m;
    EXPECT_TRUE(m.following());
    EXPECT_EQ(m.zoom(), 16.0f);
    const GeoPos me{-43.2, -22.9};
    EXPECT_EQ(m.center(me).lon, me.lon);
    EXPECT_EQ(m.center(me).lat, me.lat);
}

TEST(MapMemory, ZoomStepsStopAtTheLimits) {
    MapMemory m;
    // From 16 the steps to 17, 18 and 19 succeed; the loop ends when zoom_in() returns false.
    int steps_in = 0;
    while (m.zoom_in()) ++steps_in;
    EXPECT_EQ(steps_in, 3);
    EXPECT_EQ(m.zoom(), 19.0f);
    EXPECT_FALSE(m.zoom_in());
    EXPECT_EQ(m.zoom(), 19.0f);

    int steps_out = 0;
    while (m.zoom_out()) ++steps_out;
    EXPECT_EQ(steps_out, 19);
    EXPECT_EQ(m.zoom(), 0.0f);
    EXPECT_FALSE(m.zoom_out());
    EXPECT_EQ(m.zoom(), 0.0f);
    EXPECT_TRUE(m.zoom_in());
    EXPECT_EQ(m.zoom(), 1.0f);
}

TEST(MapMemory, HeldViewIgnoresNewPositionsUntilFollowingAgain) {
    MapMemory m;
    m.zoom_in();
    const GeoPos dragged_to{2.35, 48.85};
    m.hold(dragged_to);
    EXPECT_FALSE(m.following());
    for (const GeoPos me : {GeoPos{0, 0}, GeoPos{-70.6, -33.4}, GeoPos{151.2, -33.9}}) {
        EXPECT_EQ(m.center(me).lon, dragged_to.lon);
        EXPECT_EQ(m.center(me).lat, dragged_to.lat);
    }
    m.follow_my_position();
    EXPECT_TRUE(m.following());
    // The step taken before hold() survives: following again changes the centre, not the zoom.
    EXPECT_EQ(m.zoom(), 17.0f);
    const GeoPos me{-70.6, -33.4};
    EXPECT_EQ(m.center(me).lon, me.lon);
    EXPECT_EQ(m.center(me).lat, me.lat);
}

}  // namespace
