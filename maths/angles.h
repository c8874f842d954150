// Angle units.
#pragma once

// Degrees in one radian, in single precision: the one factor every displayed
// angle is converted with, so the same radians always show the same degrees.
inline constexpr float kDegreesPerRadian = 57.2957764f;
