/*
 * Computes yaw, pitch and roll in radians straight from the quaternion's components, without
 * normalising them first.
 */
#include "maths/quaternion.h"

#include <cmath>
#include <limits>

EulerAngles Quaternion::to_euler() const {
    const float yaw = std::atan2(w * z + x * y, 0.5f - (x * x + z * z));
    const float e = w * x - y * z;
    // atan form of asin(2e): exact at |e| = 0.5 and NaN beyond it.
    const float p = std::atan(e / std::sqrt(0.25f - e * e));
    float r;
    if (std::fabs(e) < 100.0f) {
        r = std::atan2(w * y + x * z, 0.5f - (x * x + y * y));
    } else {
        // A NaN e fails the comparison above and lands here, where s carries it into roll.
        const float s =
            std::isnan(e) ? std::numeric_limits<float>::quiet_NaN() : (e > 0.0f ? 1.0f : -1.0f);
        r = yaw * s + 2.0f * std::atan2(y, w);
    }
    return EulerAngles{-r, -p, yaw};
}
