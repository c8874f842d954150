// The attitude indicator: sky and ground split by the horizon, the pitch
// ladder, the roll scale and its pointer, and the aircraft fixed to the case.
// Its geometry is ui_instruments'; this only paints it. Main thread, inside an
// ImGui frame.
#pragma once

namespace ui {

// A square of side `size` at the cursor, for a pitch and roll in degrees.
void attitude_indicator(float pitch, float roll, float size);

}  // namespace ui
