#include "src/core/state.h"

uint8_t PAYLOAD_SYNC = 0;

State::~State() {
    // Close the port first, then let the tile store stop its worker.
    common.interface = SerialInterface{};
    street_tiles.reset();
}
