/*
 * Moves the zoom in whole levels, testing the bound first: at 19 zoom_in() is refused.
 */
#include "slippy_map/map_memory.h"

namespace slippy_map {

bool MapMemory::zoom_in() {
    if (zoom_ + 1.0f > kMaxZoom) return false;
    zoom_ += 1.0f;
    return true;
}

bool MapMemory::zoom_out() {
    if (zoom_ - 1.0f < kMinZoom) return false;
    zoom_ -= 1.0f;
    return true;
}

}  // namespace slippy_map
