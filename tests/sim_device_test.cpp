// Simulated devices through real ptys, spoken to with our own serial port.
//
// Sections: what each kind of node answers (SimGnssNode, SimRxNode, SimNodes,
// SimCanAdapter); answers shaped by faults (SimFaults); the device's thread,
// request hook and hang-up (SimDevice).

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "serialport/baud.h"
#include "serialport/serialport.h"
#include "sim/device.h"
#include "sim/pty_node.h"
#include "tests/samples.h"
#include "tests/serial_pty.h"

using namespace std::chrono_literals;
using serialport::ErrorKind;
using serialport::Port;
using sim::Device;
using sim::DeviceKind;
using samples::sample_gnss;
using samples::sample_rx;
using usb_messages::MsgType;

namespace {

using Bytes = std::vector<uint8_t>;

// Host requests carry device code 0.
Bytes request(MsgType t, std::span<const uint8_t> payload = {}) {
    // With no payload the frame is four bytes, three of header and one CRC, which is why
    // SimCanAdapter waits for 6 + 4 = 10 bytes.
    return sim::frame(0, t, payload);
}

// A pty with a device on its master side and our port open on the slave.
struct Rig {
    // Order matters: the device needs pty.master and the port needs pty.path, so the pty is built
    // first. Destruction runs the other way, so the port closes first and the pty goes last.
    TestPty pty;
    Device device;
    Port port;

    // The timeout is the port's read timeout. Tests that expect silence pass a short one, since a
    // read that gets nothing has to sit it out.
    explicit Rig(DeviceKind kind, std::chrono::milliseconds timeout = 1000ms)
        : device(kind, pty.master), port(open(pty.path, timeout)) {}

    // Throws because a gtest ASSERT needs a void function and this one runs in a member
    // initialiser. gtest reports the exception as a failure of the test.
    static Port open(const std::string& path, std::chrono::milliseconds timeout) {
        auto r = Port::open(path, 115200, timeout);
        if (!r) throw std::runtime_error(r.error().description);
        return std::move(r.value());
    }

    // Sends a request without payload and waits for exactly answer_size bytes. The caller has to
    // know the size: three header bytes, the payload and a CRC, so four status bytes make 3 + 4 +
    // 1 = 8. A shorter answer comes back as the read's error, without the bytes that did arrive.
    serialport::Result<Bytes> exchange(MsgType t, size_t answer_size) {
        if (auto w = port.write_all(request(t)); !w) return w.error();
        Bytes answer(answer_size);
        if (auto r = port.read_exact(answer); !r) return r.error();
        return answer;
    }
};

// The CRC covers the first n bytes, header included, so in a whole frame it equals the byte at
// index n.
uint8_t crc_of(const Bytes& b, size_t n) {
    return usb_messages::calc_crc(usb_messages::CRC_TABLE, b, n);
}

TEST(SimGnssNode, AnswersEachRequestWithAFramedRecord) {
    // Both kinds must give the same bytes, device code 0x02 included. The trace tells which of
    // them failed.
    for (auto kind : {DeviceKind::GnssNode, DeviceKind::WchGnssNode}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Rig rig(kind);
        rig.device.set_config(sample_gnss());
        rig.device.set_status_bytes({0, 1, 2, 7});
        GnssReadings r;
        // Both coordinates lie outside the 32-bit range, one on each side of zero, so a field
        // narrowed or stripped of its sign on the way would not compare equal.
        r.lat = 4512345678;
        r.lon = -12345678900;
        r.pressure_static = 101325.0f;
        rig.device.set_readings(r);

        // 3 header bytes + 12 of payload + 1 CRC = 16, so the payload starts at index 3 and the
        // CRC sits at index 15.
        auto cfg = rig.exchange(MsgType::ReqConfig, 16);
        ASSERT_TRUE(cfg.ok());
        const Bytes& c = cfg.value();
        EXPECT_EQ(Bytes(c.begin(), c.begin() + 3), (Bytes{0x45, 0x02, 0x01}));
        auto payload = sample_gnss().to_bytes();
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), c.begin() + 3));
        EXPECT_EQ(c[15], crc_of(c, 15));
        // The span still ends in the CRC byte. Decoding works from the front, so the extra byte
        // does no harm.
        EXPECT_EQ(ConfigGnss::from_bytes(std::span(c).subspan(3)), sample_gnss());

        auto st = rig.exchange(MsgType::ReqStatusGnss, 8);
        ASSERT_TRUE(st.ok());
        // The expected CRC is worked out from the bytes received, so this compares the first seven
        // with fixed values and the eighth with those seven.
        EXPECT_EQ(st.value(), (Bytes{0x45, 0x02, 0x0B, 0, 1, 2, 7, crc_of(st.value(), 7)}));

        // 3 + 40 + 1 = 44, with the CRC at index 43.
        auto rd = rig.exchange(MsgType::ReqReadings, 44);
        ASSERT_TRUE(rd.ok());
        EXPECT_EQ(Bytes(rd.value().begin(), rd.value().begin() + 3), (Bytes{0x45, 0x02, 0x0F}));
        auto decoded = GnssReadings::from_bytes(std::span(rd.value()).subspan(3));
        EXPECT_EQ(decoded.lat, r.lat);
        EXPECT_EQ(decoded.lon, r.lon);
        EXPECT_EQ(decoded.pressure_static, r.pressure_static);
        EXPECT_EQ(rd.value()[43], crc_of(rd.value(), 43));

        EXPECT_EQ(rig.device.request_types(),
                  (std::vector{MsgType::ReqConfig, MsgType::ReqStatusGnss, MsgType::ReqReadings}));
    }
}

TEST(SimRxNode, AnswersConfigChannelsAndLinkStats) {
    Rig rig(DeviceKind::RxNode);
    rig.device.set_config(sample_rx());
    ChannelData ch;
    // Three different values at separate positions, so a swap or a shift while packing shows up in
    // the comparison.
    ch.channels[0] = 992;
    ch.channels[1] = 172;
    ch.channels[11] = 1811;
    rig.device.set_channels(ch);
    rig.device.set_link_stats(LinkStats{.uplink_rssi_1 = 70,
                                        .uplink_rssi_2 = 72,
                                        .uplink_link_quality = 100,
                                        .uplink_snr = -10,
                                        .uplink_tx_power = 3});

    // A receiver's configuration is read with the same 16 bytes as a GNSS node's. Its payload is 9
    // bytes, so the frame is 3 + 9 + 1 = 13 and three zeros fill it up. Without them the read
    // would time out.
    auto cfg = rig.exchange(MsgType::ReqConfig, 16);
    ASSERT_TRUE(cfg.ok());
    const Bytes& c = cfg.value();
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 3), (Bytes{0x45, 0x03, 0x02}));
    EXPECT_EQ(ConfigRx::from_bytes(std::span(c).subspan(3)), sample_rx());
    EXPECT_EQ(c[12], crc_of(c, 12));  // the 13-byte frame, then filler
    EXPECT_EQ(Bytes(c.begin() + 13, c.end()), (Bytes{0, 0, 0}));

    auto chans = rig.exchange(MsgType::ReqChannelData, 29);
    ASSERT_TRUE(chans.ok());
    EXPECT_EQ(Bytes(chans.value().begin(), chans.value().begin() + 3), (Bytes{0x45, 0x03, 0x05}));
    EXPECT_EQ(ChannelData::from_bytes(std::span(chans.value()).subspan(3)), ch);
    EXPECT_EQ(chans.value()[28], crc_of(chans.value(), 28));

    // Having no channels does not shorten the answer: it is still 29 bytes. The first payload
    // byte, at index 3, is 0 and from_bytes turns that into nullopt.
    rig.device.set_channels(std::nullopt);
    auto none = rig.exchange(MsgType::ReqChannelData, 29);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value()[3], 0);
    EXPECT_EQ(ChannelData::from_bytes(std::span(none.value()).subspan(3)), std::nullopt);

    auto ls = rig.exchange(MsgType::ReqLinkStats, 9);
    ASSERT_TRUE(ls.ok());
    // The SNR of -10 travels as a two's complement byte: 256 - 10 = 246, or 0xF6.
    EXPECT_EQ(ls.value(), (Bytes{0x45, 0x03, 0x07, 70, 72, 100, 0xF6, 3, crc_of(ls.value(), 8)}));
}

TEST(SimNodes, StoreASavedConfigAndReportItLater) {
    {
        Rig rig(DeviceKind::GnssNode);
        auto saved = sample_gnss();
        // A save gets no answer. If it did, those bytes would come ahead of the configuration read
        // next and the comparison would fail.
        ASSERT_TRUE(rig.port.write_all(request(MsgType::SaveConfigGnss, saved.to_bytes())).ok());
        // No wait is needed after the save: both requests travel down one stream and are handled
        // in order, so this answer shows that the save has been taken in.
        auto cfg = rig.exchange(MsgType::ReqConfig, 16);
        ASSERT_TRUE(cfg.ok());
        EXPECT_EQ(ConfigGnss::from_bytes(std::span(cfg.value()).subspan(3)), saved);
        EXPECT_EQ(rig.device.config_gnss(), saved);
        // Asserted before indexing, so a lost request fails here and does not read past the end of
        // the log.
        ASSERT_EQ(rig.device.requests().size(), 2u);
        EXPECT_EQ(rig.device.requests()[0].bytes.size(), 16u);
    }
    {
        Rig rig(DeviceKind::RxNode);
        auto saved = sample_rx();
        ASSERT_TRUE(rig.port.write_all(request(MsgType::SaveConfigRx, saved.to_bytes())).ok());
        auto cfg = rig.exchange(MsgType::ReqConfig, 16);
        ASSERT_TRUE(cfg.ok());
        EXPECT_EQ(ConfigRx::from_bytes(std::span(cfg.value()).subspan(3)), saved);
        // The receiver's save is 3 + 9 + 1 = 13 bytes, against 16 for the GNSS node. The filler
        // belongs to the device's answer and is not part of a save.
        EXPECT_EQ(rig.device.requests()[0].bytes.size(), 13u);
    }
}

TEST(SimNodes, CountCalibrationRequestsWithoutAnswering) {
    Rig rig(DeviceKind::GnssNode, 30ms);
    ASSERT_TRUE(rig.port.write_all(request(MsgType::CalImu)).ok());
    // The device works on its own thread and there is no answer to wait for, so reading the count
    // straight after the write would be a race.
    ASSERT_TRUE(rig.device.wait_for_requests(1));
    EXPECT_EQ(rig.device.cal_imu_count(), 1);
    Bytes b(1);
    // TimedOut means an open port with nothing to read, which is how silence is told from a port
    // that failed.
    EXPECT_EQ(rig.port.read_exact(b).error().kind, ErrorKind::TimedOut);
}

TEST(SimCanAdapter, RecordsBytesAndNeverAnswers) {
    Rig rig(DeviceKind::CanAdapter, 30ms);
    // The second byte, 0x45, is also the start byte of node frames. The device must keep it inside
    // this frame and not begin a new request there.
    const Bytes adapter_frame{0x35, 0x45, 0x26, 0x0C, 0x05, 0x00};
    ASSERT_TRUE(rig.port.write_all(adapter_frame).ok());
    ASSERT_TRUE(rig.port.write_all(request(MsgType::ReqConfig)).ok());
    ASSERT_TRUE(rig.device.wait_for_bytes(10));
    Bytes expected = adapter_frame;
    for (auto b : request(MsgType::ReqConfig)) expected.push_back(b);
    EXPECT_EQ(rig.device.received(), expected);
    auto reqs = rig.device.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].bytes, adapter_frame);
    // The adapter's frame is logged without a message type, while the node request after it keeps
    // its own. The log still splits the ten bytes into two entries.
    EXPECT_FALSE(reqs[0].type.has_value());
    EXPECT_EQ(reqs[1].type, MsgType::ReqConfig);
    Bytes b(1);
    EXPECT_EQ(rig.port.read_exact(b).error().kind, ErrorKind::TimedOut);
}

TEST(SimFaults, ShapeTheAnswer) {
    // The status answer of a node with all sensors at code 0.
    const Bytes status = sim::frame(usb_messages::kDeviceCodeGnss, MsgType::StatusGnss, Bytes(4));
    // Puts stray bytes in front of the normal answer, which then follows whole.
    const auto ahead = [&](Bytes stray) {
        stray.insert(stray.end(), status.begin(), status.end());
        return stray;
    };
    // Index 1 is the device code, so the expected bytes run 0x45, 0x0B, then the four zeros and
    // the CRC: seven in place of eight.
    Bytes dropped = status;
    dropped.erase(dropped.begin() + 1);
    struct Case {
        const char* what;
        // A plain function pointer is enough since the lambdas capture nothing.
        void (*set)(sim::Faults&);
        Bytes expected_prefix;  // what arrives before the port times out
    };
    // The normal answer fills indexes 0 to 7. Dropping index 8 therefore takes nothing away, and a
    // garbage answer of 12 bytes arrives in full although it is longer than the 8 it replaces.
    const Case cases[] = {
        {"silent", [](sim::Faults& f) { f.silent = true; }, {}},
        {"cut short", [](sim::Faults& f) { f.cut_short = 5; }, {0x45, 0x02, 0x0B, 0x00, 0x00}},
        {"garbage",
         [](sim::Faults& f) {
             f.garbage = Bytes{0xDE, 0xAD};
         },
         {0xDE, 0xAD}},
        {"garbage, longer than the answer", [](sim::Faults& f) { f.garbage = Bytes(12, 0x55); },
         Bytes(12, 0x55)},
        {"stray bytes ahead",
         [](sim::Faults& f) {
             f.stray = {0x00, 0x45};
         },
         ahead({0x00, 0x45})},
        {"byte dropped", [](sim::Faults& f) { f.drop_byte = 1; }, dropped},
        {"dropped past the end", [](sim::Faults& f) { f.drop_byte = 8; }, status},
        // Garbage replaces the answer, loses its byte, is cut, then follows the stray bytes.
        {"all at once",
         [](sim::Faults& f) {
             // Traced: 1 2 3 4 5 loses index 0 and becomes 2 3 4 5, is cut to 2 3 4, then gets 9
             // in front. Another order of steps would give other bytes.
             f.garbage = Bytes{1, 2, 3, 4, 5};
             f.drop_byte = 0;
             f.cut_short = 3;
             f.stray = {9};
         },
         {9, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The read loop below ends on a timeout, so each case costs one full wait. It has to be
        // longer than the gaps between the bytes of an answer.
        Rig rig(DeviceKind::GnssNode, 200ms);
        sim::Faults faults;
        c.set(faults);
        rig.device.set_faults(faults);
        ASSERT_TRUE(rig.port.write_all(request(MsgType::ReqStatusGnss)).ok());
        Bytes got;
        for (;;) {
            // Reading one byte at a time keeps what did arrive. A larger read_exact would fail as
            // a whole on a short answer.
            Bytes one(1);
            if (!rig.port.read_exact(one)) break;
            got.push_back(one[0]);
        }
        EXPECT_EQ(got, c.expected_prefix);
        // Requests are still logged while misbehaving.
        EXPECT_EQ(rig.device.request_types(), std::vector{MsgType::ReqStatusGnss});
    }
}

TEST(SimFaults, LateAnswerMissesAShortTimeOut) {
    Rig rig(DeviceKind::GnssNode, 10ms);
    sim::Faults slow;
    slow.delay = 150ms;
    rig.device.set_faults(slow);
    auto late = rig.exchange(MsgType::ReqStatusGnss, 8);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, ErrorKind::TimedOut);
    // It does come, after the delay.
    Bytes b(8);
    Port& port = rig.port;
    bool arrived = false;
    // Each failed try waits about 10 ms, so the loop allows roughly a second for an answer due
    // after 150 ms.
    for (int i = 0; i < 100 && !arrived; ++i) arrived = port.read_exact(b).ok();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(b[2], 0x0B);
}

TEST(SimFaults, ConfigAnswerHeaderOverrides) {
    for (auto kind : {DeviceKind::GnssNode, DeviceKind::RxNode}) {
        Rig rig(kind);
        sim::Faults header;
        // The three values differ from both nodes' real headers, 0x45 0x02 0x01 and 0x45 0x03
        // 0x02, so an override that was not applied is noticed for either kind.
        header.config_start_byte = 0x46;
        header.config_device_code = 1;
        header.config_type = 0x20;
        rig.device.set_faults(header);
        auto cfg = rig.exchange(MsgType::ReqConfig, 16);
        ASSERT_TRUE(cfg.ok());
        EXPECT_EQ(Bytes(cfg.value().begin(), cfg.value().begin() + 3), (Bytes{0x46, 0x01, 0x20}));
        const size_t crc_at = kind == DeviceKind::GnssNode ? 15 : 12;
        // The CRC is made after the overrides and matches the changed header, so a host that turns
        // this answer down does so for its header and not for its CRC.
        EXPECT_EQ(cfg.value()[crc_at], crc_of(cfg.value(), crc_at));
        // Other answers keep their header.
        auto other = kind == DeviceKind::GnssNode ? rig.exchange(MsgType::ReqStatusGnss, 8)
                                                  : rig.exchange(MsgType::ReqLinkStats, 9);
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(other.value()[0], 0x45);
    }
}

TEST(SimDevice, WaitsWhileNoProgramHasThePortOpen) {
    TestPty pty;
    Device device(DeviceKind::GnssNode, pty.master);
    // The master side reports a hang-up until the port is opened.
    std::this_thread::sleep_for(50ms);
    // A round's port goes out of scope when the round ends, so the second round checks that the
    // device still answers after a program has come and gone.
    for (int round = 0; round < 2; ++round) {
        auto port = Port::open(pty.path, 115200, 1000ms);
        ASSERT_TRUE(port.ok());
        ASSERT_TRUE(port.value().write_all(request(MsgType::ReqStatusGnss)).ok());
        Bytes answer(8);
        ASSERT_TRUE(port.value().read_exact(answer).ok()) << "round " << round;
        std::this_thread::sleep_for(20ms);  // closed again in between
    }
}

TEST(SimDevice, RequestHookSeesEachRequestInOrderBeforeItsAnswer) {
    std::mutex mu;
    std::vector<Bytes> seen;
    std::vector<size_t> logged;  // the device's own log size at each call
    // Declared after the mutex and the vectors that the hook uses, so the device is destroyed
    // before them.
    Rig rig(DeviceKind::GnssNode);
    rig.device.on_request([&](const sim::Request& r) {
        // Uses the device: the hook must run without its lock held.
        const size_t n = rig.device.requests().size();
        std::lock_guard lock(mu);
        seen.push_back(r.bytes);
        logged.push_back(n);
    });
    const auto save = sample_gnss().to_bytes();
    // The leading 0x00 starts no frame. It is logged and passed to the hook as an entry of its
    // own, which makes four entries from three requests.
    Bytes stream{0x00};
    for (const Bytes& f : {request(MsgType::ReqStatusGnss), request(MsgType::SaveConfigGnss, save),
                           request(MsgType::ReqConfig)})
        stream.insert(stream.end(), f.begin(), f.end());
    ASSERT_TRUE(rig.port.write_all(stream).ok());
    // Eight bytes of status and sixteen of configuration. The stray byte and the save bring no
    // answer.
    Bytes answers(8 + 16);
    ASSERT_TRUE(rig.port.read_exact(answers).ok());

    // No waiting: the last answer went out after its request reached the hook.
    const auto expected = rig.device.requests();
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(expected.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], expected[i].bytes) << i;
        // A request is in the log before its hook call, so the size is at least i + 1. It may be
        // larger, because the burst can be logged ahead of the calls.
        EXPECT_GE(logged[i], i + 1) << i;
    }
}

// Paced answers keep to the line at every rate a port can be opened at.
TEST(SimDevice, CharacterTimeAtEveryRateAPortCanBeOpenedAt) {
    for (const auto& rate : serialport::kBaudRates) {
        SCOPED_TRACE(rate.baud);
        TestPty pty;
        Device device(DeviceKind::GnssNode, pty.master);
        auto port = Port::open(pty.path, rate.baud, 1000ms);
        ASSERT_TRUE(port.ok());
        // 8N1: ten bits a byte.
        const std::chrono::duration<double> per_byte = device.char_time();
        EXPECT_NEAR(per_byte.count(), 10.0 / rate.baud, 1e-9);
    }
}

TEST(SimDevice, HangUpFailsTheOpenPort) {
    if (!may_hang_up()) GTEST_SKIP() << "hanging up a tty needs CAP_SYS_ADMIN";
    Rig rig(DeviceKind::GnssNode, 2000ms);
    // A good exchange first, so that the failure below can be put down to the hang-up.
    ASSERT_TRUE(rig.exchange(MsgType::ReqStatusGnss, 8).ok());
    rig.device.hang_up();
    auto after = rig.exchange(MsgType::ReqStatusGnss, 8);
    ASSERT_FALSE(after.ok());
    // Io and not TimedOut: a hang-up must be told apart from a node that has gone quiet. The
    // failure may come from the write or from the read, as exchange passes on either.
    EXPECT_EQ(after.error().kind, ErrorKind::Io);
}

TEST(SimDevice, HangUpWithAnOwnedFd) {
    // This node brings its own pty, so there is no TestPty to build and the port is opened by the
    // path the node reports.
    const auto device = sim::PtyNode::start(DeviceKind::RxNode);
    ASSERT_TRUE(device);
    auto port = Port::open(device->path(), 115200, 2000ms);
    ASSERT_TRUE(port.ok());
    device->hang_up();
    Bytes b(1);
    auto r = port.value().read_exact(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
}

}  // namespace
