/*
 * Turns the configuration payloads of the two kinds of node into values and back, and decides when
 * the copy being edited gives way to what a node reports. Both payloads open with the same four
 * CAN bytes, so each decoder hands its span to ConfigCommon first and reads its own fields from
 * byte 4 on. Decoders take any nonzero flag byte as true and encoders write 0 or 1, so decoding a
 * payload and encoding it again need not give back the same bytes.
 */
#include "src/records/config.h"

#include "base/contract.h"

// The range is checked before the cast, so no value without an enumerator leaves here: 6 gives
// B8M, 7 gives B1M, which to_bytes then writes back as 2.
CanBitrate can_bitrate_from_code(uint8_t code) {
    return code <= 6 ? static_cast<CanBitrate>(code) : CanBitrate::B1M;
}

std::string_view can_bitrate_label(CanBitrate rate) {
    switch (rate) {
        case CanBitrate::B250K: return "250 k";
        case CanBitrate::B500K: return "500 k";
        case CanBitrate::B1M: return "1 M";
        case CanBitrate::B2M: return "2 M";
        case CanBitrate::B4M: return "4 M";
        case CanBitrate::B5M: return "5 M";
        case CanBitrate::B8M: return "8 M";
    }
    // Reached only by a value that matches no enumerator. With no default case above, a compiler
    // can warn when a new rate has no label.
    return "1 M";
}

ConfigCommon ConfigCommon::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    return ConfigCommon{
        .node_id = b[0],
        .dynamic_id = b[1] != 0,
        .can_fd = b[2] != 0,
        .can_bitrate = can_bitrate_from_code(b[3]),
    };
}

std::array<uint8_t, ConfigCommon::kSize> ConfigCommon::to_bytes() const {
    return {node_id, static_cast<uint8_t>(dynamic_id ? 1 : 0), static_cast<uint8_t>(can_fd ? 1 : 0),
            static_cast<uint8_t>(can_bitrate)};
}

ConfigGnss ConfigGnss::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    // fused_rate comes low byte first: bytes 0x2C 0x01 give 0x2C | 0x100 = 300.
    return ConfigGnss{
        .common = ConfigCommon::from_bytes(b),
        .gnss_ratio = b[4],
        .fused_rate = static_cast<uint16_t>(b[5] | (b[6] << 8)),
        .baro_rate = b[7],
        .mag_rate = b[8],
        .imu_ratio = b[9],
        .ahrs_ratio = b[10],
        .custom_fused_format = b[11] != 0,
    };
}

std::array<uint8_t, ConfigGnss::kSize> ConfigGnss::to_bytes() const {
    std::array<uint8_t, kSize> out{};
    auto c = common.to_bytes();
    std::copy(c.begin(), c.end(), out.begin());
    out[4] = gnss_ratio;
    out[5] = static_cast<uint8_t>(fused_rate & 0xFF);
    out[6] = static_cast<uint8_t>(fused_rate >> 8);
    out[7] = baro_rate;
    out[8] = mag_rate;
    out[9] = imu_ratio;
    out[10] = ahrs_ratio;
    out[11] = custom_fused_format ? 1 : 0;
    return out;
}

ConfigRx ConfigRx::from_bytes(std::span<const uint8_t> b) {
    NW_REQUIRE(b.size() >= kSize);
    return ConfigRx{
        .common = ConfigCommon::from_bytes(b),
        .broadcast_ratio = b[4],
        .aux_channel_count = b[5],
        .broadcast_link_stats = b[6] != 0,
        .uart_enabled = b[7] != 0,
        .ostrel_mode = b[8] != 0,
    };
}

std::array<uint8_t, ConfigRx::kSize> ConfigRx::to_bytes() const {
    std::array<uint8_t, kSize> out{};
    auto c = common.to_bytes();
    std::copy(c.begin(), c.end(), out.begin());
    out[4] = broadcast_ratio;
    out[5] = aux_channel_count;
    out[6] = broadcast_link_stats ? 1 : 0;
    out[7] = uart_enabled ? 1 : 0;
    out[8] = ostrel_mode ? 1 : 0;
    return out;
}

Config config_from_answer(const usb_messages::ConfigAnswer& answer) {
    switch (answer.kind) {
        case usb_messages::NodeKind::Gnss: return ConfigGnss::from_bytes(answer.payload);
        case usb_messages::NodeKind::Rx: return ConfigRx::from_bytes(answer.payload);
    }
    return std::monostate{};
}

bool adopt_config(Config& config_edit, const Config& config) {
    if (is_none(config) || same_kind(config_edit, config)) return false;
    config_edit = config;
    return true;
}

// With GNSS edits G and a first answer R from a receiver, config_edit becomes R and aside G; when
// a GNSS node answers again, G returns and the receiver's edits go aside.
bool adopt_config(Config& config_edit, const Config& config, Config& aside) {
    if (is_none(config) || same_kind(config_edit, config)) return false;
    Config leaving = config_edit;
    // Must read aside before the next line overwrites it.
    config_edit = same_kind(aside, config) ? aside : config;
    // An empty config_edit is not put aside, as it would wipe edits already kept there.
    if (!is_none(leaving)) aside = std::move(leaving);
    return true;
}
