// The GNSS node's panel: sensor status, readings, the motion row, the street
// map, the node's settings and the accelerometer calibration. Main thread,
// inside an ImGui frame.
#pragma once

#include "src/records/config.h"
#include "src/ui/logic/state.h"
#include "window/gui_context.h"

namespace ui_gnss {

// Draws the panel for one frame from the node's view in `state`, with what
// `mode` allows (readings and calibration, editing). A click on "Calibrate
// accelerometer" calls State's calibrate().
void draw(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit, State& state,
          Mode mode);
// After the calibrate button, on its line: what became of the calibration.
void calibration_status(const GuiContext& ctx, const CalibrationLine& line);

}  // namespace ui_gnss
