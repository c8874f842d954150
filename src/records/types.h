// Live records read from the nodes: sensor status, readings, channels, link stats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "maths/quaternion.h"

enum class SensorStatus : uint8_t {
    Pass = 0,
    CalibrationProblem = 1,
    NotConnected = 2,
};

// 0 and 1 as named; every other byte means the sensor is not connected.
SensorStatus sensor_status_from_byte(uint8_t b);

struct SystemStatusGnss {
    SensorStatus imu = SensorStatus::NotConnected;
    SensorStatus baro = SensorStatus::NotConnected;
    SensorStatus gnss = SensorStatus::NotConnected;
    SensorStatus mag = SensorStatus::NotConnected;

    static constexpr size_t kSize = 4;
    static SystemStatusGnss from_bytes(std::span<const uint8_t> b);  // needs 4 bytes
    bool operator==(const SystemStatusGnss&) const = default;
};

// The GNSS node's readings; multi-byte fields are big-endian on the wire.
struct Readings {
    Quaternion attitude = Quaternion::new_identity();
    int64_t lat = 0;  // 1e-8 degree, north positive
    int64_t lon = 0;  // 1e-8 degree, east positive
    float alt_msl = 0.0f;
    float pressure_static = 0.0f;  // Pa

    static constexpr size_t kSize = 40;
    static Readings from_bytes(std::span<const uint8_t> b);  // needs 40 bytes
    std::array<uint8_t, kSize> to_bytes() const;              // for simulated nodes
};

// 1e-8 degree integer to degrees.
inline double to_degrees(int64_t v) { return static_cast<double>(v) / 100000000.0; }

struct ChannelData {
    std::array<uint16_t, 16> channels{};  // index 0 = channel 1; 13..16 always 0

    static constexpr size_t kSize = 25;
    // Absent when the presence byte is 0. Needs 25 bytes.
    static std::optional<ChannelData> from_bytes(std::span<const uint8_t> b);
    bool operator==(const ChannelData&) const = default;
};

struct LinkStats {
    uint8_t uplink_rssi_1 = 0;
    uint8_t uplink_rssi_2 = 0;
    uint8_t uplink_link_quality = 0;
    int8_t uplink_snr = 0;
    uint8_t rf_mode = 0;
    uint8_t uplink_tx_power = 0;
    uint8_t downlink_rssi = 0;
    uint8_t downlink_link_quality = 0;
    int8_t downlink_snr = 0;

    static constexpr size_t kSize = 5;
    // A whole record: fields the payload does not carry are 0. Needs 5 bytes.
    static LinkStats from_bytes(std::span<const uint8_t> b);
    bool operator==(const LinkStats&) const = default;
};

// Display text of an uplink transmit power code.
std::string_view tx_power_text(uint8_t code);
