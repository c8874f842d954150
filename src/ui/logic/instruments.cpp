#include "src/ui/logic/instruments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui_instruments {

namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// The point at `radius` from `centre` in the direction `degrees` clockwise
// from straight up.
Vec2 polar(Vec2 centre, float radius, float degrees) {
    const float a = degrees * kDegree;
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

}  // namespace

Attitude attitude(float pitch_degrees, float roll_degrees, Vec2 centre, float half) {
    Attitude out;
    // Without a finite attitude there is no horizon to show.
    if (!std::isfinite(pitch_degrees) || !std::isfinite(roll_degrees)) return out;
    pitch_degrees = std::clamp(pitch_degrees, -90.0f, 90.0f);
    const float per_degree = half / kPitchToEdge;
    const float roll = roll_degrees * kDegree;
    // Along the horizon to the right, and from it towards the ground, both in
    // the aircraft's frame: a roll to the right turns them counter-clockwise.
    const Vec2 along{std::cos(roll), -std::sin(roll)};
    const Vec2 down{std::sin(roll), std::cos(roll)};
    const Vec2 on_horizon = centre + down * (pitch_degrees * per_degree);

    const Vec2 corners[4] = {{centre.x - half, centre.y - half},
                             {centre.x + half, centre.y - half},
                             {centre.x + half, centre.y + half},
                             {centre.x - half, centre.y + half}};

    // The ground: the face clipped to the half-plane below the horizon.
    const auto below = [&](Vec2 p) { return dot(p - on_horizon, down); };
    for (int i = 0; i < 4; ++i) {
        const Vec2 p = corners[i], q = corners[(i + 1) % 4];
        const float dp = below(p), dq = below(q);
        if (dp >= 0.0f) out.ground[out.ground_count++] = p;
        if ((dp < 0.0f) != (dq < 0.0f)) {
            out.ground[out.ground_count++] = p + (q - p) * (dp / (dp - dq));
        }
    }

    // The horizon: the part of its line that crosses the face.
    float lo = -1e30f, hi = 1e30f;
    const float from[2] = {on_horizon.x, on_horizon.y};
    const float dir[2] = {along.x, along.y};
    const float mins[2] = {centre.x - half, centre.y - half};
    const float maxs[2] = {centre.x + half, centre.y + half};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(dir[k]) < 1e-6f) {
            if (from[k] < mins[k] || from[k] > maxs[k]) lo = hi + 1.0f;
            continue;
        }
        const float t0 = (mins[k] - from[k]) / dir[k], t1 = (maxs[k] - from[k]) / dir[k];
        lo = std::max(lo, std::min(t0, t1));
        hi = std::min(hi, std::max(t0, t1));
    }
    out.horizon_visible = lo < hi;
    if (out.horizon_visible) out.horizon = {on_horizon + along * lo, on_horizon + along * hi};

    // The ladder: rungs every 5 degrees that fall within the middle of the face.
    const float reach = 0.62f * half / per_degree;
    const int first = static_cast<int>(std::ceil((pitch_degrees - reach) / 5.0f)) * 5;
    for (int deg = first; deg <= pitch_degrees + reach && out.rung_count < 12; deg += 5) {
        if (deg == 0 || deg < -90 || deg > 90) continue;
        const Vec2 mid = centre + down * ((pitch_degrees - static_cast<float>(deg)) * per_degree);
        const float len = (deg % 10 == 0 ? 0.28f : 0.14f) * half;
        out.rungs[out.rung_count++] = {{mid - along * len, mid + along * len}, deg};
    }

    // The sky pointer turns with the horizon, under the fixed roll scale.
    const float pointer = -roll_degrees;
    const Vec2 tip = polar(centre, 0.80f * half, pointer);
    out.roll_pointer = {tip, polar(centre, 0.70f * half, pointer - 4.0f),
                        polar(centre, 0.70f * half, pointer + 4.0f)};
    return out;
}

Segment roll_mark(float bank_degrees, Vec2 centre, float half) {
    const bool major = std::fmod(std::fabs(bank_degrees), 30.0f) == 0.0f;
    return {polar(centre, 0.94f * half, bank_degrees),
            polar(centre, (major ? 0.82f : 0.87f) * half, bank_degrees)};
}

std::array<HeadingMark, 36> heading_card(float heading_degrees, Vec2 centre, float radius) {
    static constexpr std::string_view kLabels[12] = {"N", "3",  "6",  "E", "12", "15",
                                                     "S", "21", "24", "W", "30", "33"};
    std::array<HeadingMark, 36> marks;
    for (int i = 0; i < 36; ++i) {
        const float on_card = static_cast<float>(i * 10);
        const float at = on_card - heading_degrees;  // the heading itself sits at the top
        const bool labelled = i % 3 == 0;
        marks[static_cast<size_t>(i)] = {
            {polar(centre, radius, at), polar(centre, (labelled ? 0.84f : 0.90f) * radius, at)},
            polar(centre, 0.70f * radius, at),
            labelled ? kLabels[i / 3] : std::string_view{}};
    }
    return marks;
}

float heading_of(float yaw_degrees) {
    if (!std::isfinite(yaw_degrees)) return 0.0f;
    float h = std::fmod(yaw_degrees, 360.0f);
    if (h < 0.0f) h += 360.0f;
    return h >= 360.0f ? 0.0f : h;
}

}  // namespace ui_instruments
