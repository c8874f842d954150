// The GNSS node's panel: sensor status, readings, map, rates and calibration.
#pragma once

#include <cstdint>

#include "maths/quaternion.h"
#include "shared/gui_context.h"
#include "shared/serial_interface.h"
#include "slippy_map/map_memory.h"
#include "src/core/state.h"
#include "src/records/config.h"
#include "src/records/types.h"

namespace slippy_map {
class TileStore;
}

namespace ui_gnss {

// The live values the panel shows, as State holds them.
struct Readings {
    const Quaternion& attitude;
    int64_t lat;
    int64_t lon;
    float alt_msl;
    float pressure_static;
};

// Draws the panel for one frame. A click on "Calibrate accelerometer" writes the
// calibration command on the open port of `common` and sets `cal_status`.
void draw(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit,
          const Readings& readings, const SystemStatusGnss& system_status,
          slippy_map::MapMemory& map_memory, slippy_map::TileStore* street_tiles,
          CalStatus& cal_status, StateCommon& common);

}  // namespace ui_gnss
