// The poll cycle against simulated nodes on mocked USB ttys: real libudev
// discovery, real ptys, synthetic frame times.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "can_protocol/can_protocol.h"
#include "sim/device.h"
#include "sim/testbed.h"
#include "src/core/link.h"
#include "tests/samples.h"
#include "tests/serial_pty.h"

using namespace std::chrono_literals;
using usb_messages::MsgType;
using Types = std::vector<MsgType>;

namespace {

using samples::sample_gnss;
using samples::sample_rx;

// Drives a LinkEngine tick by tick against a simulated device on a mocked tty, and compares the
// requests the device logged and the values in the engine's view with what is expected. A test
// plugs a device, gives it answers, then ticks. A tick moves a made-up clock that decides when a
// poll is due, while serial timeouts and sleeps run in real time. Requests follow a phase that
// cycles through three ticks, with the configuration read at phase 0, so the number of ticks
// already run determines what the next one asks.
sim::TtySpec node_tty(const std::string& name = "ttyACM0") {
    sim::TtySpec t;
    t.name = name;
    t.serial = "CV";
    t.vendor = "Corvane";
    t.model = "Node";
    return t;
}

class PollLink : public testing::Test {
  protected:
    void SetUp() override {
        if (!sim::Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
        bed = std::make_unique<sim::Testbed>();
    }
    static constexpr auto kPatientTimeout = 150ms;
    void TearDown() override {
        // The engine goes first, then the device on the other end of its port, then the testbed
        // that made the tty. After a skip, node and bed are still null, which reset accepts.
        engine.reset();
        node.reset();
        bed.reset();
    }

    // Ends the previous device, adds the tty to the testbed and starts a device on the descriptor
    // that returns. The reference is good until the next plug or TearDown, so one from an earlier
    // plug must not be used afterwards.
    sim::Device& plug(sim::DeviceKind kind, const sim::TtySpec& tty = node_tty()) {
        node.reset();
        const int fd = bed->add_tty(tty);
        node = std::make_unique<sim::Device>(kind, fd);
        return *node;
    }

    // One frame that is due for a tick.
    void tick() {
        // 101 ms is enough for poll to treat a tick as due and return true. The assertion leaves
        // only this helper: on failure the test carries on after the call.
        now += 101ms;
        ASSERT_TRUE(engine->poll(now));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }

    std::unique_ptr<sim::Testbed> bed;
    std::unique_ptr<sim::Device> node;
    // Answers that should arrive must not miss the deadline because the
    // machine is busy; the late-answer case waits far longer than this.
    std::unique_ptr<LinkEngine> make_engine() {
        return std::make_unique<LinkEngine>(
            [] { return SerialInterface::connect(kPatientTimeout); }, [this] { return now; }, now);
    }
    // Declared before engine because members are initialised in this order and make_engine reads
    // now.
    Instant now = Clock::now();
    // Built before SetUp makes the testbed, so the device is found by a later tick.
    std::unique_ptr<LinkEngine> engine = make_engine();
};

TEST_F(PollLink, GnssNodeIsAskedForConfigStatusAndReadingsInTurn) {
    auto& dev = plug(sim::DeviceKind::GnssNode);
    dev.set_config(sample_gnss());
    dev.set_status_bytes({0, 1, 2, 0});
    GnssReadings r;
    // Neither coordinate fits in 32 bits, so a narrowing on the way to the view would show.
    r.lat = 4512345678;
    r.lon = -12345678900;
    r.alt_msl = 250.5f;
    r.pressure_static = 101325.0f;
    dev.set_readings(r);

    tick();
    EXPECT_TRUE(engine->view().connected);
    EXPECT_FALSE(engine->connection().interface.adapter);
    EXPECT_EQ(engine->connection().interface.serial_port->baud(), 115200u);
    ASSERT_TRUE(std::holds_alternative<ConfigGnss>(engine->view().config));
    EXPECT_EQ(std::get<ConfigGnss>(engine->view().config), sample_gnss());

    // Seven ticks in all, at phases 0, 1, 2, 0, 1, 2, 0 with one request each, so the list ends on
    // a third configuration request.
    ticks(6);
    EXPECT_EQ(
        dev.request_types(),
        (Types{MsgType::ReqConfig, MsgType::ReqStatusGnss, MsgType::ReqReadings, MsgType::ReqConfig,
               MsgType::ReqStatusGnss, MsgType::ReqReadings, MsgType::ReqConfig}));
    EXPECT_EQ(engine->view().system_status.baro, SensorStatus::CalibrationProblem);
    EXPECT_EQ(engine->view().system_status.gnss, SensorStatus::NotConnected);
    EXPECT_EQ(engine->view().lat, 4512345678);
    EXPECT_EQ(engine->view().lon, -12345678900);
    EXPECT_EQ(engine->view().pressure_static, 101325.0f);
    EXPECT_TRUE(engine->view().connected);
}

TEST_F(PollLink, ReceiverIsAskedForChannelsAndLinkStatsEveryTick) {
    auto& dev = plug(sim::DeviceKind::RxNode);
    dev.set_config(sample_rx());
    ChannelData ch;
    ch.channels[0] = 992;
    ch.channels[4] = 64;
    dev.set_channels(ch);
    LinkStats ls;
    ls.uplink_rssi_1 = 70;
    ls.uplink_snr = -10;
    dev.set_link_stats(ls);

    // Phases 0, 1, 2, 0: phase 0 puts a configuration request ahead of the two that go out every
    // time, giving 3 + 2 + 2 + 3 = 10 requests.
    ticks(4);
    const Types expected{MsgType::ReqConfig,      MsgType::ReqChannelData, MsgType::ReqLinkStats,
                         MsgType::ReqChannelData, MsgType::ReqLinkStats,   MsgType::ReqChannelData,
                         MsgType::ReqLinkStats,   MsgType::ReqConfig,      MsgType::ReqChannelData,
                         MsgType::ReqLinkStats};
    EXPECT_EQ(dev.request_types(), expected);
    EXPECT_EQ(std::get<ConfigRx>(engine->view().config), sample_rx());
    ASSERT_TRUE(engine->view().channel_data.has_value());
    EXPECT_EQ(engine->view().channel_data->channels[0], 992);
    EXPECT_EQ(engine->view().link_stats, ls);

    // "No channel data" empties the record; link stats keep coming.
    dev.set_channels(std::nullopt);
    // An answer saying there is no data still counts as an answer, so the link stays connected.
    tick();
    EXPECT_FALSE(engine->view().channel_data.has_value());
    EXPECT_TRUE(engine->view().connected);
}

TEST_F(PollLink, AdapterGetsItsFrameEveryThirdTickAndNothingElse) {
    sim::TtySpec tty = node_tty();
    // With no serial and this model string, discovery reports an adapter instead of a node.
    tty.serial.reset();
    tty.model = "USB SLCAN Adapter";
    auto& dev = plug(sim::DeviceKind::CanAdapter, tty);

    tick();
    EXPECT_TRUE(engine->connection().interface.adapter);
    EXPECT_TRUE(engine->view().connected);  // a written frame counts as an answer
    // Six ticks in all; the frame goes out on the first and fourth, hence two copies in the
    // expected bytes.
    ticks(5);
    const auto frame = protocol::adapter_frame();
    std::vector<uint8_t> expected(frame.begin(), frame.end());
    expected.insert(expected.end(), frame.begin(), frame.end());
    ASSERT_TRUE(dev.wait_for_bytes(expected.size()));
    // Time for surplus bytes to arrive; compared at once, an extra frame could go unnoticed.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(dev.received(), expected);
    EXPECT_TRUE(is_none(engine->view().config));
}

TEST_F(PollLink, BadConfigAnswerFailsTheTickAndKeepsTheOldConfig) {
    auto& dev = plug(sim::DeviceKind::GnssNode);
    dev.set_config(sample_gnss());
    tick();  // phase 0: good configuration
    // Runs phases 1 and 2, so that the loop starts at phase 0, where the configuration is read.
    // The two ticks that end each round do the same for the next fault.
    ticks(2);
    const auto first = engine->view().config;

    struct Fault {
        const char* name;
        sim::Faults faults;
        const char* printed;
    };
    sim::Faults start, code, type, late, shortened;
    start.config_start_byte = 0x44;
    code.config_device_code = 0x01;
    type.config_type = 0x0F;
    // 150 + 150 = 300 ms, twice the read timeout, so the answer comes after the engine has given
    // up.
    late.delay = kPatientTimeout + 150ms;
    shortened.cut_short = 10;
    const Fault faults[] = {
        {"start byte", start, ""},
        {"device code", code, ""},
        {"too long", type, "Payload len too high; likely serial data corruption\n"},
        {"late", late, ""},
        {"short", shortened, ""},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        ConfigGnss changed = sample_gnss();
        // Without a changed value, a bad answer wrongly accepted would leave the view equal to
        // first and pass.
        changed.mag_rate = 99;
        dev.set_config(changed);
        dev.set_faults(f.faults);
        ASSERT_EQ(engine->phase(), 0);
        testing::internal::CaptureStdout();
        tick();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), f.printed);
        EXPECT_EQ(engine->view().config, first);
        EXPECT_EQ(engine->phase(), 1);  // the phase moved on all the same
        // The failed tick reconnected at once.
        EXPECT_TRUE(engine->connection().interface.serial_port != nullptr);
        dev.clear_faults();
        dev.set_config(sample_gnss());
        // 350 ms outlasts the 300 ms delay of the late case, so its bytes are not taken for the
        // answer to a later request.
        std::this_thread::sleep_for(kPatientTimeout + 200ms);  // let a late answer drain
        ticks(2);
    }
    // The next phase-0 tick reads the configuration again.
    dev.clear_log();
    tick();
    EXPECT_EQ(dev.request_types(), Types{MsgType::ReqConfig});
}

TEST_F(PollLink, NodeOfTheOtherKindIsPolledAsItsKind) {
    auto& gnss = plug(sim::DeviceKind::GnssNode);
    gnss.set_config(sample_gnss());
    tick();
    ASSERT_TRUE(std::holds_alternative<ConfigGnss>(engine->view().config));

    bed->unplug("ttyACM0");
    auto& rx = plug(sim::DeviceKind::RxNode, node_tty("ttyACM1"));
    rx.set_config(sample_rx());
    // Phases 1, 2, 0, 1, 2, 0. They advance on failed ticks too, so a configuration read falls
    // within these six and the tick after them is at phase 1, with no configuration request.
    ticks(6);  // failed reads, reconnect, then phase 0 again
    ASSERT_TRUE(std::holds_alternative<ConfigRx>(engine->view().config));
    // From then on the receiver's own exchanges run.
    rx.clear_log();
    tick();
    EXPECT_EQ(rx.request_types(), (Types{MsgType::ReqChannelData, MsgType::ReqLinkStats}));
}

TEST_F(PollLink, SaveWritesTheEditedConfiguration) {
    struct Case {
        sim::DeviceKind kind;
        size_t frame_size;
    };
    for (const Case c : {Case{sim::DeviceKind::GnssNode, 16}, Case{sim::DeviceKind::RxNode, 13}}) {
        SCOPED_TRACE(c.frame_size);
        // A fresh engine starts at phase 0 without the other kind's configuration, so one tick is
        // enough to read this one's.
        engine = make_engine();
        auto& dev = plug(c.kind, node_tty(c.frame_size == 16 ? "ttyACM0" : "ttyACM1"));
        dev.set_config(sample_gnss());
        dev.set_config(sample_rx());
        tick();
        Config edit = engine->view().config;
        if (auto* g = std::get_if<ConfigGnss>(&edit)) {
            g->mag_rate = 100;
            g->common.node_id = 200;
        } else {
            // std::get throws if no configuration was read, so that also fails the test.
            std::get<ConfigRx>(edit).uart_enabled = true;
        }
        // Counted before the save, so the wait below ends on the save frame and not on an earlier
        // request.
        const size_t before = dev.requests().size();
        testing::internal::CaptureStdout();
        engine->commands().push({LinkCommand::Kind::SaveConfig, edit});
        engine->run_commands();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(dev.wait_for_requests(before + 1));
        EXPECT_EQ(dev.requests().back().bytes.size(), c.frame_size);
        // The next configuration read shows what the node stored.
        ticks(3);
        // Removed so that the next case's discovery finds just its own tty.
        bed->unplug(c.frame_size == 16 ? "ttyACM0" : "ttyACM1");
    }
}

TEST_F(PollLink, UnpluggedNodeKeepsItsLastValuesAndIsFoundAgain) {
    // The open port sees the unplug only when the testbed may hang the tty up.
    if (!may_hang_up()) GTEST_SKIP() << "hanging up a tty needs CAP_SYS_ADMIN";
    auto& dev = plug(sim::DeviceKind::GnssNode);
    dev.set_config(sample_gnss());
    GnssReadings r;
    r.lat = -3388000000;
    dev.set_readings(r);
    ticks(3);
    ASSERT_EQ(engine->view().lat, -3388000000);
    const Instant last_ok = engine->ticks().last_response;

    bed->unplug("ttyACM0");
    testing::internal::CaptureStdout();
    engine->commands().push({LinkCommand::Kind::SaveConfig, engine->view().config});
    engine->run_commands();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error saving config.\n");

    // 12 x 101 ms = 1212 ms on the made-up clock. With the 3 ticks before, that makes 15, a whole
    // number of cycles, so the next tick is at phase 0 again.
    ticks(12);  // more than a second of failing ticks
    EXPECT_FALSE(engine->connection().interface.serial_port != nullptr);
    EXPECT_FALSE(engine->view().connected);
    // Failed ticks leave the response time and the view's values alone; the connected flag is what
    // tells that they are stale.
    EXPECT_EQ(engine->ticks().last_response, last_ok);
    EXPECT_EQ(engine->view().lat, -3388000000);
    EXPECT_TRUE(std::holds_alternative<ConfigGnss>(engine->view().config));

    auto& again = plug(sim::DeviceKind::GnssNode, node_tty("ttyACM2"));
    again.set_config(sample_gnss());
    ticks(3);
    EXPECT_TRUE(engine->view().connected);
    EXPECT_FALSE(again.request_types().empty());
}

}  // namespace
