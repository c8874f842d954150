// Sample configurations, one place for the tests, the benchmarks and the demo.
// Plain values: each call returns a fresh copy that the caller may change.
#pragma once

#include "src/records/config.h"

namespace samples {

// For tests: a GNSS node's configuration with most settings away from their
// defaults, and a receiver's with CAN FD, 5 M and Ostrel mode on.
inline ConfigGnss sample_gnss() {
    return ConfigGnss{
        .common = {.node_id = 10,
                   .dynamic_id = false,
                   .can_fd = false,
                   .can_bitrate = CanBitrate::B1M},
        .gnss_ratio = 2,
        .fused_rate = 100,
        .baro_rate = 20,
        .mag_rate = 50,
        .imu_ratio = 10,
        .ahrs_ratio = 5,
        .custom_fused_format = false,
    };
}

inline ConfigRx sample_rx() {
    return ConfigRx{
        .common = {.node_id = 20,
                   .dynamic_id = true,
                   .can_fd = true,
                   .can_bitrate = CanBitrate::B5M},
        .broadcast_ratio = 1,
        .aux_channel_count = 4,
        .broadcast_link_stats = false,
        .uart_enabled = false,
        .ostrel_mode = true,
    };
}

// What the demo's nodes hold when first plugged in (the screenshots show
// them); the window benchmarks draw the same.
inline ConfigGnss demo_gnss() {
    return ConfigGnss{
        .common = {.node_id = 42,
                   .dynamic_id = false,
                   .can_fd = false,
                   .can_bitrate = CanBitrate::B1M},
        .gnss_ratio = 1,
        .fused_rate = 50,
        .baro_rate = 20,
        .mag_rate = 10,
        .imu_ratio = 2,
        .ahrs_ratio = 2,
        .custom_fused_format = false,
    };
}

inline ConfigRx demo_rx() {
    return ConfigRx{
        .common = {.node_id = 64,
                   .dynamic_id = true,
                   .can_fd = false,
                   .can_bitrate = CanBitrate::B1M},
        .broadcast_ratio = 1,
        .aux_channel_count = 4,
        .broadcast_link_stats = true,
        .uart_enabled = false,
        .ostrel_mode = false,
    };
}

}  // namespace samples
