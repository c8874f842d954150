// The link's rules on an in-memory wire and a synthetic clock: tick timing,
// phases, the `connected` flag, answer checks, reconnects and commands. No
// tty, no sleeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "can_protocol/can_protocol.h"
#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "tests/samples.h"

using namespace std::chrono_literals;
using usb_messages::MsgType;
using Types = std::vector<MsgType>;

namespace {

using samples::sample_gnss;
using samples::sample_rx;

GnssReadings sample_readings() {
    GnssReadings r;
    r.attitude = Quaternion{0.9238795f, 0.0f, 0.0f, 0.3826834f};
    r.lat = 4512345678;
    r.lon = -12345678900;
    r.alt_msl = 250.5f;
    r.pressure_static = 101325.0f;
    return r;
}

class Link : public testing::Test {
  protected:
    // The node on the wire; `adapter` marks the port as a serial CAN adapter.
    void node(sim::DeviceKind kind, bool adapter = false) {
        wire.node = sim::NodeModel{};
        wire.node.kind = kind;
        wire.node.config_gnss = sample_gnss();
        wire.node.config_rx = sample_rx();
        wire.node.readings = sample_readings();
        wire.node.status = {0, 1, 2, 0};
        ChannelData ch;
        ch.channels[0] = 992;
        wire.node.channels = ch;
        wire.node.link_stats.uplink_rssi_1 = 70;
        adapter_port = adapter;
    }

    // One poll that is due for a tick.
    void tick() {
        now += 101ms;
        ASSERT_TRUE(engine.poll(now));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    Types requests() const {
        Types t;
        for (const auto& r : wire.log)
            if (r.type) t.push_back(*r.type);
        return t;
    }

    Instant start = Clock::now();
    Instant now = start;
    sim::MemoryWire wire{now};
    bool adapter_port = false;
    int connects = 0;
    // Synthetic time each connect takes (listing and opening).
    std::chrono::milliseconds connect_cost{0};
    LinkEngine engine{[this] {
                          ++connects;
                          now += connect_cost;
                          SerialInterface si = wire.connect();
                          if (si.serial_port) si.adapter = adapter_port;
                          return si;
                      },
                      [this] { return now; }, start};
};

TEST_F(Link, GnssNodeIsAskedForConfigStatusAndReadingsInTurn) {
    node(sim::DeviceKind::GnssNode);
    tick();
    EXPECT_TRUE(engine.view().connected);
    EXPECT_EQ(engine.view().config, Config{sample_gnss()});
    ticks(6);
    EXPECT_EQ(requests(), (Types{MsgType::ReqConfig, MsgType::ReqStatusGnss, MsgType::ReqReadings,
                                 MsgType::ReqConfig, MsgType::ReqStatusGnss, MsgType::ReqReadings,
                                 MsgType::ReqConfig}));
    const NodeView& v = engine.view();
    EXPECT_EQ(v.system_status.baro, SensorStatus::CalibrationProblem);
    EXPECT_EQ(v.system_status.gnss, SensorStatus::NotConnected);
    EXPECT_EQ(v.attitude, sample_readings().attitude);
    EXPECT_EQ(v.lat, 4512345678);
    EXPECT_EQ(v.lon, -12345678900);
    EXPECT_EQ(v.alt_msl, 250.5f);
    EXPECT_EQ(v.pressure_static, 101325.0f);
    EXPECT_EQ(connects, 1);
}

TEST_F(Link, ReceiverIsAskedForChannelsAndLinkStatsEveryTick) {
    node(sim::DeviceKind::RxNode);
    ticks(4);
    EXPECT_EQ(requests(), (Types{MsgType::ReqConfig, MsgType::ReqChannelData, MsgType::ReqLinkStats,
                                 MsgType::ReqChannelData, MsgType::ReqLinkStats,
                                 MsgType::ReqChannelData, MsgType::ReqLinkStats, MsgType::ReqConfig,
                                 MsgType::ReqChannelData, MsgType::ReqLinkStats}));
    EXPECT_EQ(engine.view().config, Config{sample_rx()});
    ASSERT_TRUE(engine.view().channel_data);
    EXPECT_EQ(engine.view().channel_data->channels[0], 992);
    EXPECT_EQ(engine.view().link_stats.uplink_rssi_1, 70);

    // "No channel data" empties the record.
    wire.node.channels.reset();
    tick();
    EXPECT_FALSE(engine.view().channel_data);
    EXPECT_TRUE(engine.view().connected);
}

TEST_F(Link, AdapterGetsItsFrameEveryThirdTickAndCountsAsAnswered) {
    node(sim::DeviceKind::CanAdapter, /*adapter=*/true);
    tick();
    EXPECT_TRUE(engine.view().adapter);
    EXPECT_TRUE(engine.view().connected);  // the written frame counts
    ticks(5);
    ASSERT_EQ(wire.log.size(), 2u);
    const auto frame = protocol::adapter_frame();
    for (const auto& r : wire.log)
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), r.bytes.begin()));
    EXPECT_TRUE(is_none(engine.view().config));
}

TEST_F(Link, TickNeedsMoreThanHundredWholeMilliseconds) {
    struct Step {
        std::chrono::microseconds at;
        bool ticks;
    };
    // Whole milliseconds count: 100.9 ms is still 100.
    const Step steps[] = {{0us, false},     {100000us, false}, {100900us, false},
                          {101000us, true}, {201000us, false}, {202000us, true}};
    for (const auto& step : steps) {
        now = start + step.at;
        EXPECT_EQ(engine.poll(now), step.ticks) << step.at.count();
    }
    EXPECT_EQ(engine.last_poll_at(), start + 202000us);
    EXPECT_EQ(engine.next_wake(), start + 303000us);
}

// Under a real USB driver an open takes milliseconds of control transfers
// (tens of them on an emulated machine), and a busy machine can keep the
// link's thread from a core between a tick's start and its write. A tick that
// writes late must still be followed more than the interval later on the
// wire, as the node counts.
TEST_F(Link, TicksThatOpenTheirPortStayMoreThanTheIntervalApartOnTheWire) {
    node(sim::DeviceKind::GnssNode);
    connect_cost = 30ms;
    std::vector<Instant> sent;
    wire.on_request = [&](const sim::Request&) { sent.push_back(now); };
    // The first connect, then an unplug with a replug; the worker's own wake
    // schedule stands in for the frames.
    const Instant unplug_at = start + 1s, replug_at = start + 1700ms, end = start + 3s;
    while (now < end) {
        now = std::max(now + 1ms, std::min(engine.next_wake(), end));
        if (now >= unplug_at && now < replug_at && wire.plugged()) wire.unplug();
        if (now >= replug_at && !wire.plugged()) wire.plug_in();
        engine.poll(now);
    }
    ASSERT_GT(sent.size(), 15u);
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GT(sent[i] - sent[i - 1], 100ms) << "requests " << i - 1 << " and " << i;
    }
    EXPECT_TRUE(engine.view().connected);
}

TEST_F(Link, FailedTicksAdvanceThePhaseAndConnectTwice) {
    wire.unplug();
    const uint8_t expected[] = {1, 2, 0, 1, 2, 0, 1};
    for (uint8_t phase : expected) {
        testing::internal::CaptureStdout();
        tick();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(engine.phase(), phase);
        EXPECT_FALSE(engine.view().connected);
    }
    EXPECT_EQ(connects, 14);  // at the start of each tick and on its failure path
}

TEST_F(Link, ConnectedClearsMoreThanOneSecondAfterTheLastAnswer) {
    node(sim::DeviceKind::GnssNode);
    tick();
    const Instant answered = engine.ticks().last_response;
    EXPECT_EQ(answered, now);
    EXPECT_EQ(engine.next_wake(), now + 101ms);
    wire.node.kind = sim::DeviceKind::CanAdapter;  // still plugged in, but says nothing
    for (int i = 0; i < 9; ++i) {
        tick();
        EXPECT_TRUE(engine.view().connected) << i;
    }
    EXPECT_EQ(engine.ticks().last_response, answered);
    EXPECT_EQ(engine.next_wake(), answered + 1s + Clock::duration(1));
    now = answered + 1s;
    engine.poll(now);
    EXPECT_TRUE(engine.view().connected);
    now += Clock::duration(1);
    engine.poll(now);
    EXPECT_FALSE(engine.view().connected);

    // A last answer later than now (a clock that stepped back) counts as no
    // time passed.
    wire.node.kind = sim::DeviceKind::GnssNode;
    now += 5s;
    tick();
    ASSERT_TRUE(engine.view().connected);
    now -= 5s;
    engine.poll(now);
    EXPECT_TRUE(engine.view().connected);
}

TEST_F(Link, PortWhoseDeviceNeverAnswersIsNeverConnected) {
    // Phases 1 and 2 have nothing to ask before a configuration has arrived:
    // those ticks complete, but without an answer they prove nothing.
    node(sim::DeviceKind::GnssNode);
    wire.faults.silent = true;
    for (int i = 0; i < 30; ++i) {
        tick();
        EXPECT_FALSE(engine.view().connected) << i;
    }
    EXPECT_TRUE(is_none(engine.view().config));
}

TEST_F(Link, BadConfigAnswerFailsTheTickAndKeepsTheOldConfig) {
    node(sim::DeviceKind::GnssNode);
    ticks(3);
    const Config first = engine.view().config;
    struct Fault {
        const char* name;
        std::optional<uint8_t> start, code, type;
        const char* printed;
    };
    const Fault faults[] = {
        {"start byte", 0x44, {}, {}, ""},
        {"device code", {}, 0x01, {}, ""},
        {"too long", {}, {}, 0x0F, "Payload len too high; likely serial data corruption\n"},
        {"too short", {}, {}, 0x02, "PL size too low. Likely lserial data corruption.\n"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        wire.node.config_gnss.mag_rate = 99;
        wire.node.config_start_byte = f.start;
        wire.node.config_device_code = f.code;
        wire.node.config_type = f.type;
        const int before = connects;
        ASSERT_EQ(engine.phase(), 0);
        testing::internal::CaptureStdout();
        tick();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), f.printed);
        EXPECT_EQ(engine.view().config, first);
        EXPECT_EQ(engine.phase(), 1);     // the phase moved on all the same
        EXPECT_EQ(connects, before + 1);  // and the link reconnected at once
        wire.node.config_start_byte.reset();
        wire.node.config_device_code.reset();
        wire.node.config_type.reset();
        wire.node.config_gnss = sample_gnss();
        ticks(2);
    }
}

// A tick that fails with the port open says what came back, as the checks
// found it: nothing, an answer cut short after k of n bytes, or an answer
// refused, in the check's own words.
TEST_F(Link, AFailedTickSaysWhatCameBack) {
    struct Case {
        const char* name;
        std::function<void(sim::MemoryWire&)> fault;
        LinkProblem::Kind kind;
        const char* reason;
        uint8_t arrived, asked;
    };
    using K = LinkProblem::Kind;
    const Case cases[] = {
        {"nothing", [](auto& w) { w.faults.silent = true; }, K::Silent, "", 0, 0},
        {"cut short", [](auto& w) { w.faults.cut_short = 6; }, K::CutShort, "", 6, 16},
        {"a stray byte ahead", [](auto& w) { w.faults.stray = {0x00}; }, K::Refused,
         "Incorrect message start byte", 0, 0},
        {"a wrong device code", [](auto& w) { w.node.config_device_code = 0x01; }, K::Refused,
         "Incorrect device-specific code", 0, 0},
        {"a payload too long", [](auto& w) { w.node.config_type = 0x0F; }, K::Refused,
         "Incorrect payload size", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node(sim::DeviceKind::GnssNode);
        wire.faults = {};
        engine.release_port();
        while (engine.phase() != 0) tick();
        c.fault(wire);
        testing::internal::CaptureStdout();
        tick();  // the configuration exchange
        testing::internal::GetCapturedStdout();
        const LinkProblem& p = engine.view().problem;
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_STREQ(p.reason.data(), c.reason);
        EXPECT_EQ(p.arrived, c.arrived);
        EXPECT_EQ(p.asked, c.asked);
        EXPECT_STREQ(p.port.data(), "/dev/ttyMEM0");
    }
    // A start byte ahead of a readings answer: the answer read starts well,
    // and its last byte is left waiting after it.
    node(sim::DeviceKind::GnssNode);
    wire.faults = {};
    engine.release_port();
    while (engine.phase() != 0) tick();
    ticks(2);  // the configuration and the status taken
    ASSERT_EQ(engine.phase(), 2);
    wire.faults.stray = {0x45};
    tick();
    EXPECT_EQ(engine.view().problem.kind, LinkProblem::Kind::Refused);
    EXPECT_STREQ(engine.view().problem.reason.data(), "Bytes came after the answer");
}

// Whatever goes wrong on the wire, the view only ever holds what the node
// really reported: nothing decoded from shifted, cut or foreign bytes.
TEST_F(Link, AnswersOffTheirFramingAreNeverShown) {
    struct Fault {
        const char* name;
        sim::Faults faults;
    };
    auto with = [](auto set) {
        sim::Faults f;
        set(f);
        return f;
    };
    const Fault faults[] = {
        {"late past the time-out", with([](auto& f) { f.delay = 15ms; })},
        {"very late", with([](auto& f) { f.delay = 60ms; })},
        {"stray byte ahead", with([](auto& f) { f.stray = {0x00}; })},
        {"stray start byte ahead", with([](auto& f) { f.stray = {0x45}; })},
        {"byte dropped", with([](auto& f) { f.drop_byte = 2; })},
        {"cut short", with([](auto& f) { f.cut_short = 6; })},
        {"garbage", with([](auto& f) { f.garbage = std::vector<uint8_t>(44, 0x7F); })},
    };
    for (const auto kind : {sim::DeviceKind::GnssNode, sim::DeviceKind::RxNode}) {
        for (const auto& f : faults) {
            SCOPED_TRACE(f.name);
            node(kind);
            engine.release_port();
            ticks(3);  // good values first
            const NodeView good = engine.view();
            // Values the node never sent, so a decode of shifted bytes would show.
            wire.node.readings.lat = 1;
            wire.node.readings.pressure_static = -1.0f;
            wire.node.link_stats.uplink_rssi_1 = 1;
            wire.node.status = {2, 2, 2, 2};
            wire.faults = f.faults;
            for (int i = 0; i < 12; ++i) {
                tick();
                const NodeView& v = engine.view();
                EXPECT_EQ(v.config, good.config);
                EXPECT_EQ(v.lat, good.lat);
                EXPECT_EQ(v.lon, good.lon);
                EXPECT_EQ(v.attitude, good.attitude);
                EXPECT_EQ(v.alt_msl, good.alt_msl);
                EXPECT_EQ(v.pressure_static, good.pressure_static);
                EXPECT_EQ(v.system_status, good.system_status);
                EXPECT_EQ(v.link_stats, good.link_stats);
                EXPECT_EQ(v.channel_data, good.channel_data);
            }
            // Once the wire is healthy again the new values come through.
            wire.faults = {};
            ticks(3);
            if (kind == sim::DeviceKind::GnssNode) {
                EXPECT_EQ(engine.view().lat, 1);
            } else {
                EXPECT_EQ(engine.view().link_stats.uplink_rssi_1, 1);
            }
            EXPECT_TRUE(engine.view().connected);
        }
    }
}

TEST_F(Link, CommandsAreWrittenBetweenExchangesNeverInside) {
    node(sim::DeviceKind::RxNode);
    ticks(3);
    ConfigRx edit = sample_rx();
    edit.uart_enabled = true;
    // Queued while the link is idle: written at once.
    wire.log.clear();
    engine.commands().push({LinkCommand::Kind::SaveConfig, Config{edit}});
    engine.run_commands();
    ASSERT_EQ(wire.log.size(), 1u);
    EXPECT_EQ(wire.log[0].bytes.size(), 13u);
    EXPECT_EQ(wire.node.config_rx, edit);

    // Clicked while the channel request is on the wire: written after that
    // exchange and before the next request.
    wire.log.clear();
    wire.on_request = [this](const sim::Request& r) {
        if (r.type == MsgType::ReqChannelData) {
            engine.commands().push({LinkCommand::Kind::SaveConfig, Config{sample_rx()}});
            wire.on_request = nullptr;
        }
    };
    tick();
    EXPECT_EQ(requests(), (Types{MsgType::ReqConfig, MsgType::ReqChannelData, MsgType::SaveConfigRx,
                                 MsgType::ReqLinkStats}));

    // The calibration command on a GNSS node, and each save by its own kind.
    node(sim::DeviceKind::GnssNode);
    engine.commands().push({LinkCommand::Kind::CalibrateImu, {}});
    engine.commands().push({LinkCommand::Kind::CalibrateImu, {}});
    engine.commands().push({LinkCommand::Kind::SaveConfig, Config{}});  // nothing to send
    wire.log.clear();
    testing::internal::CaptureStdout();
    engine.run_commands();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(wire.log.size(), 2u);
    EXPECT_EQ(wire.log[0].bytes, (std::vector<uint8_t>{0x45, 0x00, 0x09, 0x4C}));
    EXPECT_EQ(wire.node.cal_imu, 2);
}

TEST_F(Link, CommandsWithoutAPortSaySo) {
    const struct {
        LinkCommand command;
        const char* printed;
    } cases[] = {
        {{LinkCommand::Kind::SaveConfig, Config{sample_gnss()}}, "Error saving config.\n"},
        {{LinkCommand::Kind::SaveConfig, Config{}}, ""},
        {{LinkCommand::Kind::CalibrateImu, {}}, "Error sending IMU Cal command.\n"},
    };
    for (const auto& c : cases) {
        engine.commands().push(c.command);
        testing::internal::CaptureStdout();
        engine.run_commands();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // The same for a command that never reached the link.
        testing::internal::CaptureStdout();
        window_outcomes().command_unsent(c.command);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    EXPECT_FALSE(engine.view().connected);
}

// The link alone says what became of a save: written, then confirmed or not
// taken by the node's own configuration answers; never written, never saving.
TEST_F(Link, SaveOutcomeFollowsTheNodesAnswers) {
    using Outcome = SaveReport::Outcome;
    ConfigGnss edit = sample_gnss();
    edit.mag_rate = 60;
    edit.common.node_id = 12;
    enum class Setup { Takes, Ignores, WriteFails, NoPort, Adapter };
    const struct {
        const char* name;
        Setup setup;
        const char* printed;
        // The outcome after the write, then after each of four configuration reads.
        std::array<Outcome, 5> outcomes;
    } cases[] = {
        {"the node takes it",
         Setup::Takes,
         "",
         {Outcome::Written, Outcome::Confirmed, Outcome::Confirmed, Outcome::Confirmed,
          Outcome::Confirmed}},
        {"the node keeps its old values",
         Setup::Ignores,
         "",
         {Outcome::Written, Outcome::Written, Outcome::Written, Outcome::NotTaken,
          Outcome::NotTaken}},
        {"the write fails",
         Setup::WriteFails,
         "Error saving config.\n",
         {Outcome::NotWritten, Outcome::NotWritten, Outcome::NotWritten, Outcome::NotWritten,
          Outcome::NotWritten}},
        {"no port",
         Setup::NoPort,
         "Error saving config.\n",
         {Outcome::NotWritten, Outcome::NotWritten, Outcome::NotWritten, Outcome::NotWritten,
          Outcome::NotWritten}},
        {"an adapter cannot read it back",
         Setup::Adapter,
         "",
         {Outcome::Written, Outcome::Written, Outcome::Written, Outcome::Written,
          Outcome::Written}},
    };
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool adapter = c.setup == Setup::Adapter;
        node(adapter ? sim::DeviceKind::CanAdapter : sim::DeviceKind::GnssNode, adapter);
        wire.node.ignores_saves = c.setup == Setup::Ignores;
        wire.plug_in();
        engine.release_port();
        ticks(3);
        if (c.setup == Setup::WriteFails) wire.unplug();
        if (c.setup == Setup::NoPort) engine.release_port();
        engine.commands().push({LinkCommand::Kind::SaveConfig, Config{edit}, ++id});
        testing::internal::CaptureStdout();
        engine.run_commands();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(engine.view().save.id, id);
        EXPECT_EQ(engine.view().save.sent, Config{edit});
        EXPECT_EQ(engine.view().save.adapter, adapter);
        EXPECT_EQ(engine.view().save.outcome, c.outcomes[0]);
        for (size_t read = 1; read < c.outcomes.size(); ++read) {
            ticks(3);  // one configuration exchange in every three ticks
            EXPECT_EQ(engine.view().save.outcome, c.outcomes[read]) << "read " << read;
        }
        if (c.setup == Setup::Ignores) {
            EXPECT_EQ(engine.view().save.reported, Config{sample_gnss()});
            EXPECT_EQ(engine.view().save.reads, kSaveReads);
        }
    }
}

TEST_F(Link, ASaveNotTakenIsFollowedOnUntilAnotherNodeAnswers) {
    using Outcome = SaveReport::Outcome;
    ConfigGnss edit = sample_gnss();
    edit.mag_rate = 60;
    enum class Then { TakesOnTheFourthRead, TakesAfterAReplug, OtherKindComesAndGoes };
    const struct {
        const char* name;
        Then then;
        Outcome outcome;
    } cases[] = {
        {"the node reports the new values on its fourth read", Then::TakesOnTheFourthRead,
         Outcome::Confirmed},
        {"the node replugged (restarted) reports them", Then::TakesAfterAReplug,
         Outcome::Confirmed},
        {"a receiver answered in between", Then::OtherKindComesAndGoes, Outcome::NotTaken},
    };
    uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node(sim::DeviceKind::GnssNode);
        wire.node.ignores_saves = true;
        engine.release_port();
        ticks(3);
        engine.commands().push({LinkCommand::Kind::SaveConfig, Config{edit}, ++id});
        engine.run_commands();
        ticks(9);  // three configuration reads
        ASSERT_EQ(engine.view().save.outcome, Outcome::NotTaken);
        switch (c.then) {
            case Then::TakesOnTheFourthRead: break;
            case Then::TakesAfterAReplug:
                wire.unplug();
                ticks(12);
                ASSERT_FALSE(engine.view().connected);
                wire.plug_in();
                break;
            case Then::OtherKindComesAndGoes:
                wire.node.kind = sim::DeviceKind::RxNode;
                ticks(6);
                ASSERT_TRUE(std::holds_alternative<ConfigRx>(engine.view().config));
                wire.node.kind = sim::DeviceKind::GnssNode;
                break;
        }
        wire.node.config_gnss = edit;
        ticks(6);
        EXPECT_EQ(engine.view().config, Config{edit});
        EXPECT_EQ(engine.view().save.id, id);
        EXPECT_EQ(engine.view().save.outcome, c.outcome);
    }
}

TEST_F(Link, CalibrationReportsWhetherItWasWritten) {
    node(sim::DeviceKind::GnssNode);
    ticks(3);
    engine.commands().push({LinkCommand::Kind::CalibrateImu, {}, 7});
    engine.run_commands();
    EXPECT_EQ(engine.view().cal, (CalReport{7, CalReport::Outcome::Written}));
    wire.unplug();
    engine.commands().push({LinkCommand::Kind::CalibrateImu, {}, 8});
    testing::internal::CaptureStdout();
    engine.run_commands();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error sending IMU Cal command.\n");
    EXPECT_EQ(engine.view().cal, (CalReport{8, CalReport::Outcome::NotWritten}));
}

// Each record carries the instant it was read; a node that stops answering
// keeps its values and their old instants.
TEST_F(Link, RecordsCarryTheirReadInstants) {
    node(sim::DeviceKind::GnssNode);
    EXPECT_EQ(engine.view().read_at, ReadTimes{});
    tick();
    const Instant config_at = now;
    EXPECT_EQ(engine.view().read_at.config, config_at);
    EXPECT_FALSE(engine.view().read_at.readings);
    ticks(2);
    EXPECT_EQ(engine.view().read_at.status, now - 101ms);
    EXPECT_EQ(engine.view().read_at.readings, now);
    const ReadTimes before = engine.view().read_at;
    wire.unplug();
    ticks(4);
    EXPECT_EQ(engine.view().read_at, before);

    node(sim::DeviceKind::RxNode);
    wire.plug_in();
    while (engine.phase() != 0) tick();
    ticks(2);
    EXPECT_EQ(engine.view().read_at.channels, now);
    EXPECT_EQ(engine.view().read_at.link_stats, now);
}

// A readings answer that comes after its time-out is still arriving when the
// next configuration is read: the configuration check names it, once, and the
// link starts afresh.
TEST_F(Link, LateReadingsAnswerIsNamedByTheConfigurationCheckOnce) {
    node(sim::DeviceKind::GnssNode);
    ticks(3);  // config, status, readings: the next tick reads the configuration
    const Config first = engine.view().config;
    wire.on_request = [this](const sim::Request& r) {
        if (r.type != MsgType::ReqConfig) return;
        // The readings answer of the tick before lands just as this request leaves.
        wire.chatter(now, sim::frame(2, MsgType::Readings, wire.node.readings.to_bytes()));
        wire.faults.silent = true;
        wire.on_request = nullptr;
    };
    testing::internal::CaptureStdout();
    tick();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Payload len too high; likely serial data corruption\n");
    EXPECT_EQ(engine.view().config, first);
    wire.faults = {};
    testing::internal::CaptureStdout();
    ticks(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(engine.view().connected);
}

TEST_F(Link, UnpluggedNodeKeepsItsLastValuesAndIsFoundAgainAsTheOtherKind) {
    node(sim::DeviceKind::GnssNode);
    ticks(3);
    ASSERT_EQ(engine.view().lat, 4512345678);
    const Instant last_ok = engine.ticks().last_response;
    wire.unplug();
    ticks(11);  // more than a second of failing ticks
    EXPECT_FALSE(engine.connection().interface.serial_port);
    EXPECT_FALSE(engine.view().connected);
    EXPECT_EQ(engine.ticks().last_response, last_ok);
    EXPECT_EQ(engine.view().lat, 4512345678);
    EXPECT_EQ(engine.view().config, Config{sample_gnss()});

    node(sim::DeviceKind::RxNode);
    wire.plug_in();
    wire.log.clear();
    while (engine.phase() != 0) tick();
    tick();  // the first tick that can reach it reconnects and reads the configuration
    EXPECT_TRUE(engine.view().connected);
    EXPECT_EQ(engine.view().config, Config{sample_rx()});
    // From then on the receiver's own exchanges run.
    EXPECT_EQ(requests().back(), MsgType::ReqLinkStats);
}

TEST(AdoptConfig, FirstConfigAndKindChangesReplaceTheEditsNothingElseDoes) {
    ConfigGnss edited = sample_gnss();
    edited.mag_rate = 1;
    ConfigGnss reported = sample_gnss();
    reported.baro_rate = 7;
    const struct {
        const char* name;
        Config edit, reported, expected;
    } cases[] = {
        {"first configuration", Config{}, Config{sample_rx()}, Config{sample_rx()}},
        {"same kind keeps the edits", Config{edited}, Config{reported}, Config{edited}},
        {"other kind replaces them", Config{edited}, Config{sample_rx()}, Config{sample_rx()}},
        {"nothing reported yet", Config{edited}, Config{}, Config{edited}},
    };
    for (const auto& c : cases) {
        Config edit = c.edit;
        const bool changed = adopt_config(edit, c.reported);
        EXPECT_EQ(changed, edit != c.edit) << c.name;
        EXPECT_EQ(edit, c.expected) << c.name;
    }
}

TEST(AdoptConfig, TheEditsOfAKindThatLeftComeBackWithIt) {
    ConfigGnss gnss_edit = sample_gnss();
    gnss_edit.mag_rate = 1;
    ConfigRx rx_edit = sample_rx();
    rx_edit.common.node_id = 99;
    Config edit{gnss_edit};
    Config aside;
    // A receiver answers: its own settings to edit, the GNSS edits aside.
    EXPECT_TRUE(adopt_config(edit, Config{sample_rx()}, aside));
    EXPECT_EQ(edit, Config{sample_rx()});
    edit = rx_edit;
    // The GNSS node again: its edits back, the receiver's aside.
    EXPECT_TRUE(adopt_config(edit, Config{sample_gnss()}, aside));
    EXPECT_EQ(edit, Config{gnss_edit});
    EXPECT_EQ(aside, Config{rx_edit});
    // Answers of the same kind, or none, change nothing.
    EXPECT_FALSE(adopt_config(edit, Config{sample_gnss()}, aside));
    EXPECT_FALSE(adopt_config(edit, Config{}, aside));
    EXPECT_EQ(edit, Config{gnss_edit});
}

}  // namespace
