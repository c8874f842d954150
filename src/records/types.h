// Live records read from the nodes: sensor status, readings, channels, link
// stats, each with its decoder and, next to it, its encoder (the simulated
// nodes answer with them; the fuzz targets check the round trips).
//
// Plain values: decoders read the caller's bytes and keep no reference to
// them; nothing here does I/O or holds state. Callable from any thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "maths/quaternion.h"
#include "usb_messages/usb_messages.h"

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
    std::array<uint8_t, kSize> to_bytes() const;
    bool operator==(const SystemStatusGnss&) const = default;
};

// Latitude and longitude travel and are held as integers in 1e-8 degree.
inline constexpr double kUnitsPerDegree = 1e8;
inline double units_to_degrees(int64_t units) {
    return static_cast<double>(units) / kUnitsPerDegree;
}
inline int64_t degrees_to_units(double degrees) { return std::llround(degrees * kUnitsPerDegree); }

// The GNSS node's readings (the payload of MsgType::Readings); multi-byte
// fields are big-endian on the wire.
struct GnssReadings {
    Quaternion attitude = Quaternion::new_identity();
    int64_t lat = 0;  // 1e-8 degree, north positive
    int64_t lon = 0;  // 1e-8 degree, east positive
    float alt_msl = 0.0f;
    float pressure_static = 0.0f;  // Pa

    static constexpr size_t kSize = 40;
    static GnssReadings from_bytes(std::span<const uint8_t> b);  // needs 40 bytes
    std::array<uint8_t, kSize> to_bytes() const;                 // bit for bit, NaNs included
};

struct ChannelData {
    std::array<uint16_t, 16> channels{};  // index 0 = channel 1; 13..16 always 0

    static constexpr size_t kSize = 25;
    // Absent when the presence byte is 0. Needs 25 bytes.
    static std::optional<ChannelData> from_bytes(std::span<const uint8_t> b);
    // Presence byte 1 and channels 1 to 12; channels 13 to 16 are not sent.
    std::array<uint8_t, kSize> to_bytes() const;
    // The payload of a node that has no channel data.
    static constexpr std::array<uint8_t, kSize> kNoData{};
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
    // The five uplink fields the payload carries.
    std::array<uint8_t, kSize> to_bytes() const;
    bool operator==(const LinkStats&) const = default;
};

// Each record is exactly the payload of the message that carries it.
static_assert(SystemStatusGnss::kSize ==
              usb_messages::payload_size(usb_messages::MsgType::StatusGnss));
static_assert(GnssReadings::kSize == usb_messages::payload_size(usb_messages::MsgType::Readings));
static_assert(ChannelData::kSize == usb_messages::payload_size(usb_messages::MsgType::ChannelData));
static_assert(LinkStats::kSize == usb_messages::payload_size(usb_messages::MsgType::LinkStats));

// Display text of an uplink transmit power code.
std::string_view tx_power_text(uint8_t code);
