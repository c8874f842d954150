// The demo's simulated nodes: answers and their framing, saves and the
// calibration taking effect, data that moves, and the request log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/demo/demo_node.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace {

using demo::DemoNode;
using demo::Kind;
using usb_messages::MsgType;

std::vector<uint8_t> request(MsgType type, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> f{0x45, 0x00, usb_messages::val(type)};
    for (uint8_t b : payload) f.push_back(b);
    f.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, f, f.size()));
    return f;
}

bool crc_ok(const std::vector<uint8_t>& frame, size_t frame_len) {
    return usb_messages::calc_crc(usb_messages::CRC_TABLE, frame, frame_len - 1) == frame[frame_len - 1];
}

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

struct AnswerCase {
    Kind kind;
    MsgType req;
    size_t bytes;      // what the host reads; 0 = no answer
    size_t frame_len;  // the answer frame inside those bytes
    uint8_t code;
    MsgType type;
};

TEST(DemoNode, AnswersEachRequestWithOneWellFormedFrame) {
    const AnswerCase cases[] = {
        {Kind::Gnss, MsgType::ReqConfig, 16, 16, 2, MsgType::ConfigGnss},
        {Kind::Gnss, MsgType::ReqStatusGnss, 8, 8, 2, MsgType::StatusGnss},
        {Kind::Gnss, MsgType::ReqReadings, 44, 44, 2, MsgType::Readings},
        {Kind::Gnss, MsgType::ReqChannelData, 0, 0, 0, MsgType::ReqConfig},
        {Kind::Gnss, MsgType::CalImu, 0, 0, 0, MsgType::ReqConfig},
        {Kind::Rx, MsgType::ReqConfig, 16, 13, 3, MsgType::ConfigRx},
        {Kind::Rx, MsgType::ReqChannelData, 29, 29, 3, MsgType::ChannelData},
        {Kind::Rx, MsgType::ReqLinkStats, 9, 9, 3, MsgType::LinkStats},
        {Kind::Rx, MsgType::ReqReadings, 0, 0, 0, MsgType::ReqConfig},
        {Kind::Ostrel, MsgType::ReqConfig, 16, 13, 3, MsgType::ConfigRx},
        {Kind::Ostrel, MsgType::ReqLinkStats, 9, 9, 3, MsgType::LinkStats},
        {Kind::Adapter, MsgType::ReqConfig, 0, 0, 0, MsgType::ReqConfig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " request " << int(val(c.req)));
        DemoNode node(c.kind);
        const auto a = node.receive(request(c.req), 4.0);
        ASSERT_EQ(a.size(), c.bytes);
        if (c.bytes == 0) continue;
        EXPECT_EQ(a[0], 0x45);
        EXPECT_EQ(a[1], c.code);
        EXPECT_EQ(a[2], usb_messages::val(c.type));
        EXPECT_TRUE(crc_ok(a, c.frame_len));
        if (c.req == MsgType::ReqConfig) {
            std::array<uint8_t, 16> answer{};
            std::copy(a.begin(), a.end(), answer.begin());
            EXPECT_TRUE(std::holds_alternative<usb_messages::ConfigAnswer>(
                usb_messages::check_config_answer(answer)));
        }
    }
}

TEST(DemoNode, SavedConfigurationIsReportedByLaterReads) {
    DemoNode gnss(Kind::Gnss);
    ConfigGnss g = gnss.gnss_config();
    g.mag_rate = 77;
    g.common.node_id = 9;
    g.custom_fused_format = true;
    const auto gb = g.to_bytes();
    EXPECT_TRUE(gnss.receive(request(MsgType::SaveConfigGnss, {gb.begin(), gb.end()}), 1.0).empty());
    auto a = gnss.receive(request(MsgType::ReqConfig), 1.1);
    EXPECT_EQ(ConfigGnss::from_bytes(std::span(a).subspan(3)), g);

    DemoNode rx(Kind::Rx);
    ConfigRx r = rx.rx_config();
    r.aux_channel_count = 2;
    r.ostrel_mode = true;
    const auto rb = r.to_bytes();
    EXPECT_TRUE(rx.receive(request(MsgType::SaveConfigRx, {rb.begin(), rb.end()}), 1.0).empty());
    a = rx.receive(request(MsgType::ReqConfig), 1.1);
    EXPECT_EQ(ConfigRx::from_bytes(std::span(a).subspan(3)), r);
    // Ostrel mode switches control channel data off.
    a = rx.receive(request(MsgType::ReqChannelData), 1.2);
    EXPECT_FALSE(ChannelData::from_bytes(std::span(a).subspan(3)).has_value());

    // A save for the other kind of node changes nothing.
    EXPECT_TRUE(gnss.receive(request(MsgType::SaveConfigRx, {rb.begin(), rb.end()}), 2.0).empty());
    EXPECT_EQ(gnss.gnss_config(), g);
}

TEST(DemoNode, CalibrationShowsInTheImuStatusUntilItEnds) {
    DemoNode node(Kind::Gnss);
    const auto imu = [&](double t) {
        auto a = node.receive(request(MsgType::ReqStatusGnss), t);
        return SystemStatusGnss::from_bytes(std::span(a).subspan(3)).imu;
    };
    EXPECT_EQ(imu(10.0), SensorStatus::Pass);
    EXPECT_TRUE(node.receive(request(MsgType::CalImu), 10.0).empty());
    EXPECT_EQ(imu(10.5), SensorStatus::CalibrationProblem);
    EXPECT_EQ(imu(10.0 + DemoNode::kCalSeconds + 0.1), SensorStatus::Pass);
}

TEST(DemoNode, LiveDataMovesWithinPlausibleRanges) {
    DemoNode gnss(Kind::Gnss);
    DemoNode rx(Kind::Rx);
    const Readings start = Readings::from_bytes(gnss.readings_payload(0.0));
    bool moved = false, mag_changed = false;
    std::array<bool, 4> swept{};
    for (double t = 0.0; t < 60.0; t += 0.3) {
        const Readings r = Readings::from_bytes(gnss.readings_payload(t));
        const double dn = to_degrees(r.lat - start.lat) * 111320.0;
        EXPECT_LT(std::abs(dn), 300.0) << t;
        moved = moved || r.lat != start.lat || r.lon != start.lon;
        const auto q = r.attitude;
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-4f);
        mag_changed = mag_changed || gnss.status_payload(t)[3] != gnss.status_payload(0.5 + 3)[3];

        const auto ch = ChannelData::from_bytes(rx.channels_payload(t));
        ASSERT_TRUE(ch.has_value());
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_GE(ch->channels[i], 172) << i;
            EXPECT_LE(ch->channels[i], 1811) << i;
        }
        for (size_t i = 0; i < 4; ++i) swept[i] = swept[i] || ch->channels[i] < 400 || ch->channels[i] > 1600;
        const LinkStats ls = LinkStats::from_bytes(rx.link_stats_payload(t));
        EXPECT_LE(ls.uplink_link_quality, 100);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(mag_changed);
    EXPECT_EQ(swept, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_NE(rx.link_stats_payload(1.0), rx.link_stats_payload(7.0));
}

TEST(DemoNode, CutsFramesFromAByteStreamAndLogsEachRequest) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    DemoNode node(Kind::Gnss);
    node.set_log(log);
    std::vector<uint8_t> stream{0x00, 0x45, 0x00, 0x10};  // stray bytes, an invalid type
    const auto status = request(MsgType::ReqStatusGnss);
    stream.insert(stream.end(), status.begin(), status.end());
    const auto config = request(MsgType::ReqConfig);
    stream.insert(stream.end(), config.begin(), config.end());

    // Byte by byte: each answer comes when its request is complete.
    std::vector<size_t> answered_at;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (!node.receive({&stream[i], 1}, 2.5).empty()) answered_at.push_back(i);
    }
    EXPECT_EQ(answered_at, (std::vector<size_t>{7, 11}));
    EXPECT_EQ(read_all(log),
              "2.500 00\n2.500 45\n2.500 00\n2.500 10\n2.500 45 00 0A 1A\n2.500 45 00 00 45\n");
    std::fclose(log);
}

TEST(DemoNode, AdapterLogsItsFramesAndNeverAnswers) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    DemoNode node(Kind::Adapter);
    node.set_log(log);
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_TRUE(node.receive(bytes, 0.25).empty());
    EXPECT_EQ(read_all(log), "0.250 01 02 03 04 05 06\n");  // the last three wait for more
    std::fclose(log);
}

}  // namespace
