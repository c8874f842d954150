// Sample configurations for the tests: one of each kind of node.
#pragma once

#include "src/records/config.h"

namespace samples {

inline ConfigGnss sample_gnss() {
    ConfigGnss g;
    g.common = ConfigCommon{10, false, false, CanBitrate::B1M};
    g.gnss_ratio = 2;
    g.fused_rate = 100;
    g.baro_rate = 20;
    g.mag_rate = 50;
    g.imu_ratio = 10;
    g.ahrs_ratio = 5;
    g.custom_fused_format = false;
    return g;
}

inline ConfigRx sample_rx() {
    ConfigRx r;
    r.common = ConfigCommon{20, true, true, CanBitrate::B5M};
    r.broadcast_ratio = 1;
    r.aux_channel_count = 4;
    r.broadcast_link_stats = false;
    r.uart_enabled = false;
    r.ostrel_mode = true;
    return r;
}

}  // namespace samples
