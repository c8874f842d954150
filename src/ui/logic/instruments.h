// Where the attitude and heading indicators draw their parts, as pure
// geometry in screen points (x to the right, y downwards). The panel only
// paints what these return.
#pragma once

#include <array>
#include <string_view>

namespace ui_instruments {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Segment {
    Vec2 a;
    Vec2 b;
};

// ---- attitude indicator ----------------------------------------------------
// A square face of side 2 × `half` around `centre`. The horizon moves as seen
// from the cockpit: nose up moves it down, a roll to the right tilts it to
// the left (its left end lower), by the same angle.

// Degrees of pitch from the face's centre to its edge.
inline constexpr float kPitchToEdge = 30.0f;
// The bank angles marked on the fixed roll scale at the top of the face.
inline constexpr float kRollMarks[] = {-60.0f, -45.0f, -30.0f, -20.0f, -10.0f, 0.0f,
                                       10.0f,  20.0f,  30.0f,  45.0f,  60.0f};

struct Rung {
    Segment line;
    int degrees = 0;  // the pitch it marks, e.g. 10 or -5
};

struct Attitude {
    bool horizon_visible = false;  // false when the pitch takes it off the face
    Segment horizon;               // across the face, `a` at the left end when level
    std::array<Vec2, 8> ground{};  // the face below the horizon, a convex polygon
    int ground_count = 0;
    std::array<Rung, 12> rungs{};  // the pitch ladder, every 5 degrees near the centre
    int rung_count = 0;
    std::array<Vec2, 3> roll_pointer{};  // turns with the horizon; tip towards the scale
};

// Nothing but the empty face (no horizon, ground, ladder or pointer) when an
// angle is not finite.
Attitude attitude(float pitch_degrees, float roll_degrees, Vec2 centre, float half);
// A mark of the roll scale at `bank_degrees` (0 at the top, positive clockwise).
Segment roll_mark(float bank_degrees, Vec2 centre, float half);

// ---- heading indicator -----------------------------------------------------
// A compass card of `radius` that turns so that the heading is at the top.

struct HeadingMark {
    Segment tick;            // from the rim inwards
    Vec2 label_at;           // the centre of the label
    std::string_view label;  // "N", "3", "6", "E", ...; empty between labelled marks
};

// One mark every 10 degrees, labelled every 30.
std::array<HeadingMark, 36> heading_card(float heading_degrees, Vec2 centre, float radius);

// Yaw in degrees as a compass heading, 0 up to (not including) 360.
float heading_of(float yaw_degrees);

}  // namespace ui_instruments
