// The demo's node: data that moves with time, and a simulated device fed with
// it that keeps saves across replugs, shows a calibration and logs requests.
#include "sim/demo/demo_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "maths/angles.h"
#include "serialport/serialport.h"
#include "tests/serial_pty.h"
#include "usb_messages/usb_messages.h"

namespace {

using namespace std::chrono_literals;
using demo::DemoNode;
using demo::Kind;
using serialport::Port;
using usb_messages::MsgType;
using Bytes = std::vector<uint8_t>;

Bytes request(MsgType t, std::span<const uint8_t> payload = {}) {
    return sim::frame(0, t, payload);
}

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

// The demo's node on a pty, with the program's side open on the slave and a
// clock the test sets.
struct Rig {
    std::atomic<double> now{0.0};
    TestPty pty;
    DemoNode node;
    Port port;

    explicit Rig(Kind kind) : node(kind, [this] { return now.load(); }), port(plug_and_open()) {}

    Port plug_and_open() {
        node.plug(pty.master);
        return open(pty.path);
    }

    static Port open(const std::string& path) {
        auto r = Port::open(path, 115200, 500ms);
        if (!r) throw std::runtime_error(r.error().description);
        return std::move(r.value());
    }

    // Moves the clock and lets the node catch up, as its thread would.
    void at(double t) {
        now = t;
        node.update();
    }

    // The payload of the answer to `t` (answer_size bytes in all).
    Bytes ask(MsgType t, size_t answer_size, std::span<const uint8_t> payload = {}) {
        const auto req = request(t, payload);
        if (!port.write_all(req)) return {};
        Bytes answer(answer_size);
        if (!port.read_exact(answer)) return {};
        return Bytes(answer.begin() + 3, answer.begin() + static_cast<long>(answer_size) - 1);
    }
    void tell(MsgType t, std::span<const uint8_t> payload = {}) {
        const size_t before = node.device()->requests().size();
        ASSERT_TRUE(port.write_all(request(t, payload)));
        ASSERT_TRUE(node.device()->wait_for_requests(before + 1));
    }
};

TEST(DemoData, LiveDataMovesWithinPlausibleRanges) {
    const GnssReadings start = demo::readings_at(0.0);
    const ConfigRx rx = samples::demo_rx();
    bool moved = false, mag_changed = false;
    std::array<bool, 4> swept{};
    for (double t = 0.0; t < 60.0; t += 0.3) {
        const GnssReadings r = demo::readings_at(t);
        const double dn = units_to_degrees(r.lat - start.lat) * 111320.0;
        EXPECT_LT(std::abs(dn), 300.0) << t;
        moved = moved || r.lat != start.lat || r.lon != start.lon;
        const auto q = r.attitude;
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-4f);
        mag_changed =
            mag_changed || demo::status_at(t, false).mag != demo::status_at(3.5, false).mag;

        const auto ch = demo::channels_at(t, rx);
        ASSERT_TRUE(ch.has_value());
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_GE(ch->channels[i], 172) << i;
            EXPECT_LE(ch->channels[i], 1811) << i;
        }
        for (size_t i = 0; i < 4; ++i)
            swept[i] = swept[i] || ch->channels[i] < 400 || ch->channels[i] > 1600;
        EXPECT_LE(demo::link_stats_at(t).uplink_link_quality, 100);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(mag_changed);
    EXPECT_EQ(swept, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_NE(demo::link_stats_at(1.0), demo::link_stats_at(7.0));
}

// Degrees clockwise from north of the move from `from` to `to`.
double bearing(const GnssReadings& from, const GnssReadings& to) {
    const double lat = units_to_degrees(from.lat) * std::numbers::pi / 180.0;
    const double north = static_cast<double>(to.lat - from.lat);
    const double east = static_cast<double>(to.lon - from.lon) * std::cos(lat);
    return std::fmod(std::atan2(east, north) * 180.0 / std::numbers::pi + 360.0, 360.0);
}

// The yaw the window shows for `attitude`, in degrees from 0 up to 360.
double window_yaw(const Quaternion& attitude) {
    return std::fmod(attitude.to_euler().yaw * kDegreesPerRadian + 360.0, 360.0);
}

// How far apart two headings are, the short way round.
double heading_gap(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

TEST(DemoData, YawIsTheCompassBearingOfTravel) {
    // A quarter of a second apart for a little over a minute, so that every
    // instant of one whole circle has a reading on either side of it.
    constexpr double kStep = 0.25;
    std::vector<GnssReadings> r;
    for (int i = 0; i <= 242; ++i) r.push_back(demo::readings_at(i * kStep));
    const auto travel = [&](size_t i) { return bearing(r[i - 1], r[i + 1]); };

    size_t worst = 1;
    const auto gap = [&](size_t i) { return heading_gap(window_yaw(r[i].attitude), travel(i)); };
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        if (gap(i) > gap(worst)) worst = i;
    }
    EXPECT_LT(gap(worst), 5.0) << "at " << static_cast<double>(worst) * kStep << " s the yaw is "
                               << window_yaw(r[worst].attitude) << "° walking " << travel(worst)
                               << "°";

    // Those instants took in walking east, south, west and north again, so the
    // bearing above is a compass bearing and the circle turns clockwise.
    const struct {
        double t, bearing;
    } quarters[] = {{15.0, 90.0}, {30.0, 180.0}, {45.0, 270.0}, {60.0, 0.0}};
    for (const auto& q : quarters) {
        EXPECT_LT(heading_gap(travel(static_cast<size_t>(q.t / kStep)), q.bearing), 1.0) << q.t;
    }
}

TEST(DemoData, StatusShowsTheFixTheCalibrationAndOstrelMode) {
    EXPECT_EQ(demo::status_at(1.0, false).gnss, SensorStatus::NotConnected);
    EXPECT_EQ(demo::status_at(4.0, false),
              (SystemStatusGnss{SensorStatus::Pass, SensorStatus::Pass, SensorStatus::Pass,
                                SensorStatus::Pass}));
    EXPECT_EQ(demo::status_at(4.0, true).imu, SensorStatus::CalibrationProblem);

    ConfigRx ostrel = samples::demo_rx();
    ostrel.ostrel_mode = true;
    EXPECT_FALSE(demo::channels_at(4.0, ostrel).has_value());
}

TEST(DemoData, LogLineIsSecondsThenHexBytes) {
    EXPECT_EQ(demo::log_line(2.5, Bytes{0x45, 0x00, 0x0A, 0x1A}), "2.500 45 00 0A 1A");
    EXPECT_EQ(demo::log_line(0.0, Bytes{}), "0.000");
}

TEST(DemoNode, AnswersCarryTheDataOfTheMoment) {
    Rig gnss(Kind::Gnss);
    for (double t : {4.0, 21.5}) {
        gnss.at(t);
        const auto readings = gnss.ask(MsgType::ReqReadings, 44);
        const auto expected = demo::readings_at(t).to_bytes();
        EXPECT_EQ(readings, Bytes(expected.begin(), expected.end()));
        const auto status = gnss.ask(MsgType::ReqStatusGnss, 8);
        ASSERT_EQ(status.size(), 4u);
        EXPECT_EQ(SystemStatusGnss::from_bytes(status), demo::status_at(t, false));
    }

    Rig rx(Kind::Rx);
    rx.at(7.0);
    const auto channels = rx.ask(MsgType::ReqChannelData, 29);
    ASSERT_EQ(channels.size(), ChannelData::kSize);
    EXPECT_EQ(ChannelData::from_bytes(channels), demo::channels_at(7.0, samples::demo_rx()));
    const auto link = rx.ask(MsgType::ReqLinkStats, 9);
    ASSERT_EQ(link.size(), LinkStats::kSize);
    EXPECT_EQ(LinkStats::from_bytes(link), demo::link_stats_at(7.0));
}

TEST(DemoNode, CalibrationShowsInTheImuStatusUntilItEnds) {
    Rig rig(Kind::Gnss);
    const auto imu_at = [&](double t) {
        rig.at(t);
        return SystemStatusGnss::from_bytes(rig.ask(MsgType::ReqStatusGnss, 8)).imu;
    };
    EXPECT_EQ(imu_at(10.0), SensorStatus::Pass);
    rig.tell(MsgType::CalImu);
    EXPECT_EQ(imu_at(10.5), SensorStatus::CalibrationProblem);
    EXPECT_EQ(imu_at(10.5 + demo::kCalSeconds - 0.1), SensorStatus::CalibrationProblem);
    EXPECT_EQ(imu_at(10.5 + demo::kCalSeconds + 0.1), SensorStatus::Pass);
    // A second calibration starts the time again.
    rig.tell(MsgType::CalImu);
    EXPECT_EQ(imu_at(20.0), SensorStatus::CalibrationProblem);
}

TEST(DemoNode, SavesOutliveAReplug) {
    TestPty other;  // the port it is plugged back into; outlives the node
    Rig rig(Kind::Rx);
    ConfigRx saved = samples::demo_rx();
    saved.aux_channel_count = 2;
    saved.ostrel_mode = true;
    saved.common.node_id = 9;
    const auto bytes = saved.to_bytes();
    rig.tell(MsgType::SaveConfigRx, bytes);
    rig.at(1.0);
    // Ostrel mode switches control channel data off.
    EXPECT_FALSE(ChannelData::from_bytes(rig.ask(MsgType::ReqChannelData, 29)).has_value());

    rig.node.unplug();
    EXPECT_FALSE(rig.node.plugged());
    rig.node.plug(other.master);
    rig.port = Rig::open(other.path);
    rig.at(2.0);
    const auto config = rig.ask(MsgType::ReqConfig, 16);
    ASSERT_GE(config.size(), ConfigRx::kSize);
    EXPECT_EQ(ConfigRx::from_bytes(config), saved);
    EXPECT_FALSE(ChannelData::from_bytes(rig.ask(MsgType::ReqChannelData, 29)).has_value());
}

TEST(DemoNode, LogsEachRequestWithItsTimeAcrossReplugs) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    TestPty other;
    Rig rig(Kind::Gnss);
    rig.node.set_log(log);
    rig.at(2.5);
    // Byte by byte: a request is logged once, when it is complete. (An
    // answer goes out after its request is logged, so reading it is enough
    // to know the line is there.)
    for (uint8_t b : request(MsgType::ReqStatusGnss)) {
        ASSERT_TRUE(rig.port.write_all(Bytes{b}));
        std::this_thread::sleep_for(2ms);
    }
    Bytes status(8);
    ASSERT_TRUE(rig.port.read_exact(status));
    rig.at(3.25);
    ASSERT_FALSE(rig.ask(MsgType::ReqConfig, 16).empty());

    rig.node.unplug();
    rig.node.plug(other.master);
    rig.port = Rig::open(other.path);
    rig.at(9.0);
    rig.tell(MsgType::CalImu);
    ASSERT_FALSE(rig.ask(MsgType::ReqConfig, 16).empty());
    const std::string cal = demo::log_line(9.0, request(MsgType::CalImu));
    EXPECT_EQ(read_all(log),
              "2.500 45 00 0A 1A\n3.250 45 00 00 45\n" + cal + "\n9.000 45 00 00 45\n");
    rig.node.unplug();
    rig.node.set_log(nullptr);
    std::fclose(log);
}

struct KindCase {
    Kind kind;
    std::optional<MsgType> config_answer;  // nullopt: never answers
    uint8_t device_code;
};

TEST(DemoNode, EachKindSpeaksAsItsDevice) {
    const KindCase cases[] = {
        {Kind::Gnss, MsgType::ConfigGnss, usb_messages::kDeviceCodeGnss},
        {Kind::Rx, MsgType::ConfigRx, usb_messages::kDeviceCodeRx},
        // A receiver behind a WCH bridge speaks as any receiver node.
        {Kind::WchRx, MsgType::ConfigRx, usb_messages::kDeviceCodeRx},
        {Kind::Adapter, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Rig rig(c.kind);
        ASSERT_TRUE(rig.port.write_all(request(MsgType::ReqConfig)));
        Bytes answer(usb_messages::kConfigAnswerSize);
        const auto got = rig.port.read_exact(answer);
        if (!c.config_answer) {
            EXPECT_FALSE(got);
            EXPECT_EQ(rig.node.device()->requests().size(), 1u);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(answer[1], c.device_code);
        EXPECT_EQ(answer[2], usb_messages::val(*c.config_answer));
        std::array<uint8_t, usb_messages::kConfigAnswerSize> a{};
        std::copy(answer.begin(), answer.end(), a.begin());
        EXPECT_TRUE(usb_messages::check_config_answer(a).ok());
    }
}

}  // namespace
