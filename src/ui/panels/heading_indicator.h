// The heading indicator: a compass card turned to the node's heading under a
// fixed lubber line, with the node drawn nose up in the middle. Its geometry
// is ui_instruments'; this only paints it. Main thread, inside an ImGui frame.
#pragma once

namespace ui {

// A square of side `size` at the cursor, for a yaw in degrees.
void heading_indicator(float yaw, float size);

}  // namespace ui
