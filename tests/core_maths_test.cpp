/*
 * Exercises Quaternion::to_euler, whose angles are in radians and are scaled by kDeg for
 * comparison. Simple rotations pin down axes and signs: a turn about x gives negative pitch, about
 * y negative roll, about z positive yaw. The other tests cover rounding at 90 degrees, non-unit
 * quaternions and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "maths/angles.h"
#include "maths/quaternion.h"

namespace {

constexpr float kDeg = kDegreesPerRadian;

TEST(ToEuler, IdentityGivesNegativeZeros) {
    const auto e = Quaternion::new_identity().to_euler();
    EXPECT_EQ(e.roll, 0.0f);
    // -0.0f equals 0.0f, so only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(e.roll));
    EXPECT_TRUE(std::signbit(e.pitch));
    EXPECT_FALSE(std::signbit(e.yaw));
}

struct AxisCase {
    const char* name;
    Quaternion q;
    float roll_deg, pitch_deg, yaw_deg;
};

TEST(ToEuler, SingleAxisRotations) {
    // A unit quaternion holds the cosine and sine of half the angle, hence 15 degrees for the 30
    // degree cases.
    const float c30 = std::cos(15.0f / kDeg), s30 = std::sin(15.0f / kDeg);
    const float c90 = std::cos(45.0f / kDeg), s90 = std::sin(45.0f / kDeg);
    const AxisCase cases[] = {
        {"30 about z", {c30, 0, 0, s30}, 0, 0, 30},
        {"30 about x", {c30, s30, 0, 0}, 0, -30, 0},
        {"30 about y", {c30, 0, s30, 0}, -30, 0, 0},
        {"90 about y", {c90, 0, s90, 0}, -90, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = c.q.to_euler();
        EXPECT_NEAR(e.roll * kDeg, c.roll_deg, 0.01f);
        EXPECT_NEAR(e.pitch * kDeg, c.pitch_deg, 0.01f);
        EXPECT_NEAR(e.yaw * kDeg, c.yaw_deg, 0.01f);
    }
}

TEST(ToEuler, RoundedNinetyAboutXStaysFinite) {
    // As a float, h squares to just under 0.5, where a tiny rounding error shifts the pitch by
    // about 0.02 degrees.
    const float h = static_cast<float>(std::sqrt(0.5));
    const auto e = Quaternion{h, h, 0, 0}.to_euler();
    ASSERT_FALSE(std::isnan(e.pitch));
    EXPECT_NEAR(e.pitch * kDeg, -90.0f, 0.02f);
}

TEST(ToEuler, NonUnitQuaternions) {
    // |e| > 0.5 gives a NaN pitch; roll still takes the ordinary branch.
    const auto big = Quaternion{1, 1, 0, 0}.to_euler();
    EXPECT_TRUE(std::isnan(big.pitch));
    EXPECT_FALSE(std::isnan(big.roll));
    // |e| >= 100 takes the other roll branch: r = yaw * sign(e) + 2 atan2(y, w).
    const Quaternion huge{20, 10, 1, 0};
    const auto h = huge.to_euler();
    const float yaw =
        std::atan2(huge.w * huge.z + huge.x * huge.y, 0.5f - (huge.x * huge.x + huge.z * huge.z));
    EXPECT_FLOAT_EQ(h.yaw, yaw);
    // w * x is 200 here, so sign(e) is 1 and the roll is r negated.
    EXPECT_FLOAT_EQ(h.roll, -(yaw + 2.0f * std::atan2(1.0f, 20.0f)));
    // A NaN component makes e NaN: the sign is NaN too.
    const auto n = Quaternion{NAN, 0, 0, 0}.to_euler();
    EXPECT_TRUE(std::isnan(n.roll));
}

}  // namespace
