/*
 * Checks the payload records against fixed byte vectors: from_bytes decodes a payload that has no
 * frame around it, and to_bytes writes it back. Decoding is lenient, so unknown codes fall back to
 * a set value and a non-zero flag counts as true. Writing is strict, so such bytes come back in
 * one normal form and a round trip need not reproduce the input. Byte order differs between
 * records: the configuration's 16-bit rate is little-endian, while readings and channels are
 * big-endian.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/records/config.h"
#include "src/records/types.h"

using Bytes = std::vector<uint8_t>;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

TEST(ConfigCommon, DecodesAnyBytesAndWritesFlagsAsOneOrZero) {
    // The order is node id, dynamic id flag, CAN FD flag, bitrate code. Code 9 is unknown and
    // decodes as 1 M, so it is written back as 2, the code for 1 M.
    const Bytes block = {0x05, 0x02, 0xFF, 0x09};
    const auto c = ConfigCommon::from_bytes(block);
    EXPECT_EQ(c.node_id, 5);
    EXPECT_TRUE(c.dynamic_id);
    EXPECT_TRUE(c.can_fd);
    EXPECT_EQ(c.can_bitrate, CanBitrate::B1M);
    EXPECT_THAT(c.to_bytes(), ElementsAre(0x05, 0x01, 0x01, 0x02));

    const Bytes high_id = {200, 0, 0, 6};
    const auto h = ConfigCommon::from_bytes(high_id);
    EXPECT_EQ(h.node_id, 200);  // taken as it comes, written back unchanged
    EXPECT_FALSE(h.dynamic_id);
    EXPECT_EQ(h.can_bitrate, CanBitrate::B8M);
    EXPECT_THAT(h.to_bytes(), ElementsAre(200, 0, 0, 6));
}

TEST(CanBitrate, CodesAndLabels) {
    const char* labels[] = {"250 k", "500 k", "1 M", "2 M", "4 M", "5 M", "8 M"};
    for (unsigned code = 0; code < 256; ++code) {
        const auto rate = can_bitrate_from_code(static_cast<uint8_t>(code));
        // Codes 0 to 6 are the known rates and keep their number; the rest become 1 M.
        if (code <= 6) {
            EXPECT_EQ(static_cast<unsigned>(rate), code);
            EXPECT_EQ(can_bitrate_label(rate), labels[code]);
        } else {
            EXPECT_EQ(rate, CanBitrate::B1M) << code;
        }
    }
}

TEST(ConfigGnss, DecodeAndRoundTrip) {
    // The first four bytes are the common block. The fused rate is low byte first, so 0xF4, 0x01
    // is 0x01F4 = 500, and the magnetometer rate 0x9B is unsigned, giving 155.
    const Bytes payload = {0x7F, 0x01, 0x01, 0x02, 0x02, 0xF4, 0x01, 0x20, 0x9B, 0x0A, 0x05, 0x02};
    const auto g = ConfigGnss::from_bytes(payload);
    EXPECT_EQ(g.common.node_id, 127);
    EXPECT_TRUE(g.common.dynamic_id);
    EXPECT_TRUE(g.common.can_fd);
    EXPECT_EQ(g.common.can_bitrate, CanBitrate::B1M);
    EXPECT_EQ(g.gnss_ratio, 2);
    EXPECT_EQ(g.fused_rate, 500);
    EXPECT_EQ(g.baro_rate, 32);
    EXPECT_EQ(g.mag_rate, 155);
    EXPECT_EQ(g.imu_ratio, 10);
    EXPECT_EQ(g.ahrs_ratio, 5);
    EXPECT_TRUE(g.custom_fused_format);
    Bytes again = payload;
    again[11] = 0x01;  // a non-zero flag comes back as 1
    EXPECT_THAT(g.to_bytes(), ElementsAreArray(again));
    // Bytes after the twelfth are ignored.
    Bytes longer = payload;
    longer.push_back(0xEE);
    EXPECT_EQ(ConfigGnss::from_bytes(longer), g);
}

TEST(ConfigRx, DecodeAndRoundTrip) {
    // Nine bytes, the common block first. The last one, 0x05, is a flag that reads as true and is
    // written back as 1.
    const Bytes payload = {0x0A, 0x00, 0x01, 0x03, 0x02, 0x06, 0x01, 0x00, 0x05};
    const auto r = ConfigRx::from_bytes(payload);
    EXPECT_EQ(r.common.node_id, 10);
    EXPECT_FALSE(r.common.dynamic_id);
    EXPECT_TRUE(r.common.can_fd);
    EXPECT_EQ(r.common.can_bitrate, CanBitrate::B2M);
    EXPECT_EQ(r.broadcast_ratio, 2);
    EXPECT_EQ(r.aux_channel_count, 6);
    EXPECT_TRUE(r.broadcast_link_stats);
    EXPECT_FALSE(r.uart_enabled);
    EXPECT_TRUE(r.ostrel_mode);
    EXPECT_THAT(r.to_bytes(), ElementsAre(0x0A, 0x00, 0x01, 0x03, 0x02, 0x06, 0x01, 0x00, 0x01));
}

TEST(SystemStatusGnss, StatusBytes) {
    // 7 is no known status and reads as NotConnected, which is written back as 2.
    const auto s = SystemStatusGnss::from_bytes(Bytes{0x00, 0x01, 0x02, 0x07});
    EXPECT_EQ(s.imu, SensorStatus::Pass);
    EXPECT_EQ(s.baro, SensorStatus::CalibrationProblem);
    EXPECT_EQ(s.gnss, SensorStatus::NotConnected);
    EXPECT_EQ(s.mag, SensorStatus::NotConnected);
    EXPECT_THAT(s.to_bytes(), ElementsAre(0x00, 0x01, 0x02, 0x02));  // as a node would send it
    EXPECT_EQ(sensor_status_from_byte(255), SensorStatus::NotConnected);
    // Before any answer, every sensor is shown as not connected.
    EXPECT_EQ(SystemStatusGnss{}.imu, SensorStatus::NotConnected);
}

TEST(GnssReadings, BigEndianVectors) {
    // Four attitude floats fill bytes 0 to 15, then come latitude at 16, longitude at 24, altitude
    // at 32 and pressure at 36. The zeros leave the last three attitude components at 0.
    Bytes p(40, 0);
    const uint8_t w[] = {0x3F, 0x80, 0x00, 0x00};  // 1.0f
    std::copy(std::begin(w), std::end(w), p.begin());
    // Positions are signed 64-bit counts of 1e-8 degree. This one is 0x10CF4EE4E = 4512345678, or
    // 45.12345678 degrees, which would not fit in 32 bits.
    const uint8_t lat[] = {0x00, 0x00, 0x00, 0x01, 0x0C, 0xF4, 0xEE, 0x4E};
    const uint8_t lon[] = {0xFF, 0xFF, 0xFF, 0xFD, 0x20, 0x23, 0xE3, 0xCC};
    const uint8_t alt[] = {0x42, 0xF6, 0xE6, 0x66};  // 123.45f
    const uint8_t pressure[] = {0x47, 0xC5, 0xE6, 0x80};
    std::copy(std::begin(lat), std::end(lat), p.begin() + 16);
    std::copy(std::begin(lon), std::end(lon), p.begin() + 24);
    std::copy(std::begin(alt), std::end(alt), p.begin() + 32);
    std::copy(std::begin(pressure), std::end(pressure), p.begin() + 36);
    const auto r = GnssReadings::from_bytes(p);
    EXPECT_EQ(r.attitude, (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r.lat, 4512345678);
    EXPECT_EQ(r.lon, -12345678900);
    EXPECT_DOUBLE_EQ(units_to_degrees(r.lat), 45.12345678);
    EXPECT_DOUBLE_EQ(units_to_degrees(r.lon), -123.456789);
    // Converting back has to land on the exact integer, not merely near it.
    EXPECT_EQ(degrees_to_units(-123.456789), r.lon);
    EXPECT_FLOAT_EQ(r.alt_msl, 123.45f);
    EXPECT_EQ(r.pressure_static, 101325.0f);
    EXPECT_THAT(r.to_bytes(), ElementsAreArray(p));
}

TEST(GnssReadings, NanAndInfinityPassThrough) {
    Bytes p(40, 0);
    const uint8_t nan[] = {0x7F, 0xC0, 0x00, 0x00};
    const uint8_t inf[] = {0xFF, 0x80, 0x00, 0x00};
    std::copy(std::begin(nan), std::end(nan), p.begin() + 32);
    std::copy(std::begin(inf), std::end(inf), p.begin() + 36);
    const auto r = GnssReadings::from_bytes(p);
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(r.alt_msl));
    EXPECT_TRUE(std::isinf(r.pressure_static) && r.pressure_static < 0);
}

TEST(ChannelData, PresenceAndBigEndianChannels) {
    Bytes p(25, 0);
    // Byte 0 is the presence flag, then each channel takes two bytes: 0x03E0 = 992, 0x00AC = 172,
    // 0x0713 = 1811.
    const uint8_t head[] = {0x01, 0x03, 0xE0, 0x00, 0xAC, 0x07, 0x13};
    std::copy(std::begin(head), std::end(head), p.begin());
    // Channel index i starts at byte 1 + 2 * i, so index 11 takes the last two bytes.
    p[23] = 0xFF;
    p[24] = 0xFF;  // channel 12
    const auto d = ChannelData::from_bytes(p);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->channels[0], 992);
    EXPECT_EQ(d->channels[1], 172);
    EXPECT_EQ(d->channels[2], 1811);
    EXPECT_EQ(d->channels[11], 65535);
    // The payload carries twelve channels; the other four entries of the array stay 0.
    for (size_t i = 12; i < 16; ++i) EXPECT_EQ(d->channels[i], 0);
    EXPECT_THAT(d->to_bytes(), ElementsAreArray(p));

    p[0] = 0x00;  // no channel data, whatever follows
    EXPECT_FALSE(ChannelData::from_bytes(p).has_value());
    EXPECT_FALSE(ChannelData::from_bytes(ChannelData::kNoData).has_value());
    // Any non-zero first byte counts as present, not just 1.
    p[0] = 0x80;
    ASSERT_TRUE(ChannelData::from_bytes(p).has_value());
    EXPECT_EQ(ChannelData::from_bytes(p)->to_bytes()[0], 0x01);  // presence is written as 1
}

TEST(LinkStats, WholeRecordFromFiveBytes) {
    // The signal-to-noise byte is signed: 0xF6 is 246 - 256 = -10.
    const auto s = LinkStats::from_bytes(Bytes{0x46, 0x48, 0x64, 0xF6, 0x03});
    LinkStats expected;
    expected.uplink_rssi_1 = 70;
    expected.uplink_rssi_2 = 72;
    expected.uplink_link_quality = 100;
    expected.uplink_snr = -10;
    expected.uplink_tx_power = 3;
    // Comparing whole records also covers fields not set above, which must keep their defaults.
    EXPECT_EQ(s, expected);
    EXPECT_EQ(tx_power_text(s.uplink_tx_power), "100mW");
    EXPECT_THAT(s.to_bytes(), ElementsAre(0x46, 0x48, 0x64, 0xF6, 0x03));
}

TEST(TxPower, Texts) {
    const std::pair<uint8_t, const char*> known[] = {
        {1, "10mW"}, {2, "25mW"}, {3, "100mW"}, {7, "250mW"}, {8, "50mW"}};
    // Tries every byte value, so the gap from 4 to 6 and everything above 8 must give the unknown
    // text. The codes don't rise with power: 8 is 50mW, below the 250mW of 7.
    for (unsigned code = 0; code < 256; ++code) {
        const char* expected = "(Unknown)";
        for (const auto& [c, text] : known) {
            if (c == code) expected = text;
        }
        EXPECT_EQ(tx_power_text(static_cast<uint8_t>(code)), expected) << code;
    }
}

}  // namespace
