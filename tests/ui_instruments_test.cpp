// Where the attitude and heading indicators draw their parts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "src/ui/logic/instruments.h"

using namespace ui_instruments;

namespace {

constexpr Vec2 kCentre{100.0f, 100.0f};
constexpr float kHalf = 75.0f;  // 2.5 points per degree of pitch

float slope_degrees(const Segment& s) {
    // Positive when the right end is higher on screen (y grows downwards).
    return std::atan2(s.a.y - s.b.y, s.b.x - s.a.x) * 180.0f / 3.14159265f;
}

TEST(Instruments, HorizonFollowsPitchAndRollAsSeenFromTheCockpit) {
    struct Case {
        const char* what;
        float pitch, roll;
        bool visible;
        Vec2 middle;  // of the horizon across the face
        float slope;  // degrees, right end up
        int ground_corners;
    } cases[] = {
        {"level", 0, 0, true, {100, 100}, 0, 4},
        {"nose up: the horizon goes down", 10, 0, true, {100, 125}, 0, 4},
        {"nose down: it goes up", -10, 0, true, {100, 75}, 0, 4},
        {"right roll: it tilts left, right end up", 0, 20, true, {100, 100}, 20, 4},
        {"left roll: right end down", 0, -20, true, {100, 100}, -20, 4},
        {"on its right side, nose up: ground on the right", 10, 90, true, {125, 100}, 90, 4},
        {"steep climb: only sky", 45, 0, false, {}, 0, 0},
        {"steep dive: only ground", -45, 0, false, {}, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Attitude a = attitude(c.pitch, c.roll, kCentre, kHalf);
        ASSERT_EQ(a.horizon_visible, c.visible);
        EXPECT_EQ(a.ground_count, c.ground_corners);
        if (!c.visible) continue;
        EXPECT_NEAR((a.horizon.a.x + a.horizon.b.x) / 2, c.middle.x, 0.01f);
        EXPECT_NEAR((a.horizon.a.y + a.horizon.b.y) / 2, c.middle.y, 0.01f);
        // A vertical horizon has no left end: compare the slope's size only.
        if (c.roll == 90) {
            EXPECT_NEAR(std::fabs(slope_degrees(a.horizon)), c.slope, 0.01f);
        } else {
            EXPECT_NEAR(slope_degrees(a.horizon), c.slope, 0.01f);
        }
        // The ground lies on the far side of the horizon from the sky, within the face.
        for (int i = 0; i < a.ground_count; ++i) {
            const Vec2 p = a.ground[static_cast<size_t>(i)];
            EXPECT_LE(std::fabs(p.x - kCentre.x), kHalf + 0.01f);
            EXPECT_LE(std::fabs(p.y - kCentre.y), kHalf + 0.01f);
        }
    }
}

TEST(Instruments, LadderAndRollPointer) {
    const Attitude level = attitude(0, 0, kCentre, kHalf);
    std::string degrees;
    for (int i = 0; i < level.rung_count; ++i) {
        degrees += std::to_string(level.rungs[static_cast<size_t>(i)].degrees) + " ";
    }
    EXPECT_EQ(degrees, "-15 -10 -5 5 10 15 ");
    const Rung& ten = level.rungs[4];
    EXPECT_NEAR(ten.line.a.y, 75.0f, 0.01f);  // 10 degrees above the horizon
    EXPECT_NEAR(ten.line.b.x - ten.line.a.x, 2 * 0.28f * kHalf, 0.01f);
    EXPECT_LT(level.rungs[3].line.b.x - level.rungs[3].line.a.x, ten.line.b.x - ten.line.a.x);
    EXPECT_NEAR(level.roll_pointer[0].x, 100.0f, 0.01f);
    EXPECT_NEAR(level.roll_pointer[0].y, 40.0f, 0.01f);

    // Nose up 12: the ladder moves down with the horizon.
    const Attitude up = attitude(12, 0, kCentre, kHalf);
    EXPECT_EQ(up.rungs[0].degrees, -5);
    EXPECT_EQ(up.rungs[up.rung_count - 1].degrees, 30);
    // The pointer turns with the horizon: left of the top for a right roll.
    EXPECT_LT(attitude(0, 30, kCentre, kHalf).roll_pointer[0].x, 100.0f);
    EXPECT_GT(attitude(0, -30, kCentre, kHalf).roll_pointer[0].x, 100.0f);

    const Attitude none = attitude(std::numeric_limits<float>::quiet_NaN(), 0, kCentre, kHalf);
    EXPECT_FALSE(none.horizon_visible);
    EXPECT_EQ(none.ground_count + none.rung_count, 0);
}

TEST(Instruments, RollScaleMarks) {
    const Segment top = roll_mark(0, kCentre, kHalf);
    EXPECT_NEAR(top.a.x, 100.0f, 0.01f);
    EXPECT_LT(top.a.y, top.b.y);  // from the rim inwards
    const Segment right = roll_mark(30, kCentre, kHalf), small = roll_mark(20, kCentre, kHalf);
    EXPECT_GT(right.a.x, 100.0f);
    const auto length = [](const Segment& s) { return std::hypot(s.a.x - s.b.x, s.a.y - s.b.y); };
    EXPECT_GT(length(right), length(small));  // every 30 degrees a longer mark
}

TEST(Instruments, HeadingCardTurnsTheHeadingToTheTop) {
    struct Case {
        float heading;
        std::string_view at_top, at_right;
    } cases[] = {{0, "N", "E"}, {90, "E", "S"}, {270, "W", "N"}, {30, "3", "12"}};
    for (const Case& c : cases) {
        const auto card = heading_card(c.heading, kCentre, 70.0f);
        for (const HeadingMark& m : card) {
            if (m.label == c.at_top) {
                EXPECT_NEAR(m.label_at.x, 100.0f, 0.01f) << c.heading;
                EXPECT_NEAR(m.label_at.y, 100.0f - 49.0f, 0.01f) << c.heading;
            }
            if (m.label == c.at_right) {
                EXPECT_NEAR(m.label_at.x, 149.0f, 0.01f) << c.heading;
                EXPECT_NEAR(m.label_at.y, 100.0f, 0.01f) << c.heading;
            }
        }
    }
    int labelled = 0;
    for (const HeadingMark& m : heading_card(0, kCentre, 70.0f)) labelled += !m.label.empty();
    EXPECT_EQ(labelled, 12);

    struct Yaw {
        float yaw, heading;
    } yaws[] = {{0, 0},
                {-30, 330},
                {359.5f, 359.5f},
                {360, 0},
                {725, 5},
                {-720, 0},
                {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Yaw& y : yaws) EXPECT_FLOAT_EQ(heading_of(y.yaw), y.heading) << y.yaw;
}

}  // namespace
