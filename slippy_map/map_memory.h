// The map's view memory: where the view is centred and at which zoom.
// Pure data, no GUI and no threads of its own: the window keeps one for the whole
// run, on the main thread.
#pragma once

#include <optional>

namespace slippy_map {

struct GeoPos {
    double lon = 0.0;  // degrees, east positive
    double lat = 0.0;  // degrees, north positive
};

class MapMemory {
  public:
    static constexpr float kMinZoom = 0.0f;
    static constexpr float kMaxZoom = 19.0f;
    static constexpr float kDefaultZoom = 16.0f;

    // Each returns false (and changes nothing) when it would leave 0..19.
    bool zoom_in();
    bool zoom_out();
    float zoom() const { return zoom_; }

    // Back to following the node's position; the zoom stays.
    void follow_my_position() { held_.reset(); }
    // Hold the view at a place (what dragging does).
    void hold(GeoPos center) { held_ = center; }
    bool following() const { return !held_.has_value(); }
    // The centre to draw: the held place, or `my_position` while following.
    GeoPos center(GeoPos my_position) const { return held_ ? *held_ : my_position; }

  private:
    std::optional<GeoPos> held_;
    float zoom_ = kDefaultZoom;
};

}  // namespace slippy_map
