/*
 * Decodes the payloads of the live records and encodes them again, byte by byte, so the result
 * does not depend on the host's byte order. The helpers at the top do the big-endian work and
 * check no bounds; each from_bytes checks the payload's length once before it reads at fixed
 * offsets. Encoders must keep the same offsets as their decoders.
 */
#include "src/records/types.h"

#include <bit>
#include <cstring>

#include "base/contract.h"

namespace {

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           uint32_t{b[at + 3]};
}

uint64_t be64(std::span<const uint8_t> b, size_t at) {
    return (uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}

// Reinterprets the bits and converts no number: 0x3F800000 gives 1.0f.
float be_float(std::span<const uint8_t> b, size_t at) { return std::bit_cast<float>(be32(b, at)); }

void put_be32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

void put_be64(uint8_t* out, uint64_t v) {
    put_be32(out, static_cast<uint32_t>(v >> 32));
    put_be32(out + 4, static_cast<uint32_t>(v));
}

}  // namespace

// The mapping loses the original byte: 7 reads as NotConnected, which to_bytes writes as 2.
SensorStatus sensor_status_from_byte(uint8_t b) {
    switch (b) {
        case 0: return SensorStatus::Pass;
        case 1: return SensorStatus::CalibrationProblem;
        default: return SensorStatus::NotConnected;
    }
}

std::array<uint8_t, SystemStatusGnss::kSize> SystemStatusGnss::to_bytes() const {
    return {static_cast<uint8_t>(imu), static_cast<uint8_t>(baro), static_cast<uint8_t>(gnss),
            static_cast<uint8_t>(mag)};
}

SystemStatusGnss SystemStatusGnss::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    return SystemStatusGnss{
        .imu = sensor_status_from_byte(b[0]),
        .baro = sensor_status_from_byte(b[1]),
        .gnss = sensor_status_from_byte(b[2]),
        .mag = sensor_status_from_byte(b[3]),
    };
}

// The offsets fill the 40 bytes without gaps: four floats at 0 to 15, two 64-bit integers at 16 to
// 31, two floats at 32 to 39.
GnssReadings GnssReadings::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    GnssReadings r;
    r.attitude = Quaternion{be_float(b, 0), be_float(b, 4), be_float(b, 8), be_float(b, 12)};
    // The cast keeps the two's complement bits, so eight bytes of 0xFF give -1, that is 1e-8
    // degree south.
    r.lat = static_cast<int64_t>(be64(b, 16));
    r.lon = static_cast<int64_t>(be64(b, 24));
    r.alt_msl = be_float(b, 32);
    r.pressure_static = be_float(b, 36);
    return r;
}

std::array<uint8_t, GnssReadings::kSize> GnssReadings::to_bytes() const {
    std::array<uint8_t, kSize> out{};
    put_be32(&out[0], std::bit_cast<uint32_t>(attitude.w));
    put_be32(&out[4], std::bit_cast<uint32_t>(attitude.x));
    put_be32(&out[8], std::bit_cast<uint32_t>(attitude.y));
    put_be32(&out[12], std::bit_cast<uint32_t>(attitude.z));
    put_be64(&out[16], static_cast<uint64_t>(lat));
    put_be64(&out[24], static_cast<uint64_t>(lon));
    put_be32(&out[32], std::bit_cast<uint32_t>(alt_msl));
    put_be32(&out[36], std::bit_cast<uint32_t>(pressure_static));
    return out;
}

std::optional<ChannelData> ChannelData::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    // Any other presence byte counts as data, even when all the channels are 0.
    if (b[0] == 0) return std::nullopt;
    ChannelData d;
    for (size_t i = 0; i < 12; ++i) {
        // High byte first, after the presence byte: 0x03 0xE8 gives 1000. The last channel sent, i
        // = 11, takes bytes 23 and 24, the end of the payload.
        d.channels[i] = static_cast<uint16_t>((b[1 + 2 * i] << 8) | b[2 + 2 * i]);
    }
    return d;
}

std::array<uint8_t, ChannelData::kSize> ChannelData::to_bytes() const {
    std::array<uint8_t, kSize> out{};
    out[0] = 1;
    for (size_t i = 0; i < 12; ++i) {
        out[1 + 2 * i] = static_cast<uint8_t>(channels[i] >> 8);
        out[2 + 2 * i] = static_cast<uint8_t>(channels[i] & 0xFF);
    }
    return out;
}

// The payload skips rf_mode, so byte 4 is the transmit power although rf_mode stands before it in
// the struct.
LinkStats LinkStats::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    LinkStats s;
    s.uplink_rssi_1 = b[0];
    s.uplink_rssi_2 = b[1];
    s.uplink_link_quality = b[2];
    // Signed on the wire: 0xF6 reads as -10.
    s.uplink_snr = static_cast<int8_t>(b[3]);
    s.uplink_tx_power = b[4];
    return s;
}

std::array<uint8_t, LinkStats::kSize> LinkStats::to_bytes() const {
    return {uplink_rssi_1, uplink_rssi_2, uplink_link_quality, static_cast<uint8_t>(uplink_snr),
            uplink_tx_power};
}

// The codes do not rise with power: 7 is 250mW and 8 is 50mW, so they must not be compared as
// amounts. The views point at literals and stay valid.
std::string_view tx_power_text(uint8_t code) {
    switch (code) {
        case 1: return "10mW";
        case 2: return "25mW";
        case 3: return "100mW";
        case 7: return "250mW";
        case 8: return "50mW";
        default: return "(Unknown)";
    }
}
