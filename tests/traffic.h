// Live values of a simulated node that change with every tick `i`: readings,
// sensor states, channels (none on every tenth tick) and link statistics, for
// the tests that record, replay or watch a node through the real link.
#pragma once

#include <cmath>
#include <cstdint>

#include "sim/node_model.h"

namespace samples {

inline void vary(sim::NodeModel& node, int i) {
    const float a = 0.07f * static_cast<float>(i);
    node.readings.attitude =
        Quaternion{std::cos(a), 0.1f * std::sin(a), -0.2f * std::sin(a), 0.9f * std::sin(a)};
    node.readings.lat = 4512345678 + 1234 * i;
    node.readings.lon = -12345678900 - 77 * i;
    node.readings.alt_msl = 250.5f + 0.37f * static_cast<float>(i);
    node.readings.pressure_static = 101325.0f - 3.3f * static_cast<float>(i);
    node.status = {uint8_t(i % 3), uint8_t((i + 1) % 3), uint8_t((i + 2) % 4), uint8_t(i % 2)};
    if (i % 10 == 5) {
        node.channels.reset();
    } else {
        ChannelData ch;
        for (size_t k = 0; k < 12; ++k) ch.channels[k] = uint16_t(172 + 10 * i + k);
        node.channels = ch;
    }
    node.link_stats = LinkStats{uint8_t(40 + i % 50), uint8_t(60 + i % 30), uint8_t(100 - i % 40),
                                int8_t(i % 20 - 10),  uint8_t(i % 4),       uint8_t(i % 9)};
}

}  // namespace samples
