// Replaying a recording: a simulated node recorded through the real link and
// recorder shows, at every time of the replay, the view the link had at that
// time, whether the replay got there by playing, seeking or stepping; the
// link's rules for its flags as pure functions; and recordings that are cut,
// go back in time, skip an hour, or are any bytes at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/core/wire_log.h"
#include "src/recording/reader.h"
#include "src/recording/recorder.h"
#include "src/replay/replay.h"
#include "tests/samples.h"
#include "tests/traffic.h"

using namespace std::chrono_literals;
using replay::Replay;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kUtcStart = 1714564800LL * kSecond + 123456789;

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the panels show of a view: everything but the window's own commands
// and the list of other ports, which a recording does not hold.
void expect_shown(const NodeView& replayed, const NodeView& live) {
    EXPECT_EQ(replayed.connected, live.connected);
    EXPECT_EQ(replayed.adapter, live.adapter);
    EXPECT_TRUE(replayed.config == live.config);
    EXPECT_TRUE(replayed.system_status == live.system_status);
    EXPECT_TRUE(replayed.attitude == live.attitude);
    EXPECT_EQ(replayed.lat, live.lat);
    EXPECT_EQ(replayed.lon, live.lon);
    EXPECT_EQ(replayed.alt_msl, live.alt_msl);
    EXPECT_EQ(replayed.pressure_static, live.pressure_static);
    EXPECT_TRUE(replayed.channel_data == live.channel_data);
    EXPECT_TRUE(replayed.link_stats == live.link_stats);
    EXPECT_TRUE(replayed.read_at == live.read_at);
    EXPECT_EQ(replayed.problem.kind, live.problem.kind);
    EXPECT_EQ(std::string(replayed.problem.port.data()), std::string(live.problem.port.data()));
    EXPECT_EQ(std::string(replayed.problem.reason.data()), std::string(live.problem.reason.data()));
    EXPECT_EQ(replayed.problem.arrived, live.problem.arrived);
    EXPECT_EQ(replayed.problem.asked, live.problem.asked);
}

// Which of the view's records each answer stored, and when: the samples a
// window takes from on_answer.
using Samples = std::vector<std::pair<int, Instant>>;

constexpr std::optional<Instant> ReadTimes::*kReadFields[] = {
    &ReadTimes::config, &ReadTimes::status, &ReadTimes::readings, &ReadTimes::channels,
    &ReadTimes::link_stats};

void add_samples(Samples& out, const ReadTimes& before, const ReadTimes& after) {
    for (int i = 0; i < 5; ++i)
        if (after.*kReadFields[i] && after.*kReadFields[i] != before.*kReadFields[i])
            out.emplace_back(i, *(after.*kReadFields[i]));
}

// The answers a replay hands on_answer.
struct Sampler {
    Samples samples;
    std::optional<ReadTimes> last;
    replay::OnAnswer fn() {
        return [this](const NodeView& v) {
            if (!last) {
                // The first view may hold records read before: the latest
                // read is the answer just taken.
                last = v.read_at;
                std::optional<Instant> newest;
                for (auto f : kReadFields)
                    if (v.read_at.*f && (!newest || *(v.read_at.*f) > *newest))
                        newest = v.read_at.*f;
                for (auto f : kReadFields)
                    if ((*last).*f == newest) ((*last).*f).reset();
            }
            add_samples(samples, *last, v.read_at);
            last = v.read_at;
        };
    }
};

// The link's wire, forwarded to the recorder; notes the ticks that failed.
struct Forward : FrameTap {
    FrameTap* to = nullptr;
    int failed = 0;
    WireLog log;
    std::vector<WireFrame> frames;  // the wire as the Wire section reads it live
    void on_event(const WireEvent& e) override {
        if (e.kind == WireEvent::Kind::TickFailed) ++failed;
        log.feed(e, [this](const WireFrame& f) { frames.push_back(f); });
        to->on_event(e);
    }
};

// The wire as a replay shows it.
struct ReplayedWire : FrameTap {
    WireLog log;
    std::vector<WireFrame> frames;
    void on_event(const WireEvent& e) override {
        log.feed(e, [this](const WireFrame& f) { frames.push_back(f); });
    }
};

// A frame as both read it: what a person sees of it but its time and tick.
std::string seen(const WireFrame& f) {
    return std::string(f.to_node ? "> " : "< ") + f.type + " " + hex_text(f) + " " +
           verdict_text(f) + (f.crc_mismatch ? " crc" : "");
}

// The live view after a tick, on the replay's clock.
struct Capture {
    int64_t t = 0;  // since the recording's start
    NodeView view;
    bool tick_ended = false;  // the tick was answered in full, or failed
};

// A simulated node recorded through the real link for `ticks` ticks of 101 ms,
// with `script(i)` run before tick i; the live view after every tick.
class Live {
  public:
    Live() {
        std::string tmpl = testing::TempDir() + "nodeward-replay-XXXXXX";
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        recording::Recorder::Options o;
        o.drain_every = 5ms;
        o.utc = [] {
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(kUtcStart)));
        };
        recorder = std::make_unique<recording::Recorder>(o);
        forward.to = recorder.get();
        engine.set_tap(&forward);
    }
    ~Live() {
        engine.set_tap(nullptr);
        recorder->stop();
        recorder->wait();
        std::filesystem::remove_all(dir);
    }

    template <class Script>
    std::vector<uint8_t> record(sim::DeviceKind kind, int ticks, Script&& script) {
        wire.node.kind = kind;
        wire.node.config_gnss = samples::sample_gnss();
        wire.node.config_rx = samples::sample_rx();
        const std::string file = dir + "/live.pcap";
        EXPECT_TRUE(recorder->start(file));
        // The first thing the link does (the first tick's connect) starts the clock.
        const Instant t0 = now + 101ms;
        for (int i = 1; i <= ticks; ++i) {
            script(i);
            const int failed = forward.failed;
            const Instant answered = engine.ticks().last_response;
            now += 101ms;
            EXPECT_TRUE(engine.poll(now));
            // Again at the tick's end, for `connected` at that instant.
            engine.poll(now);
            Capture c{(now - t0).count(), engine.view(),
                      forward.failed != failed || engine.ticks().last_response != answered};
            for (auto* at :
                 {&c.view.read_at.config, &c.view.read_at.status, &c.view.read_at.readings,
                  &c.view.read_at.channels, &c.view.read_at.link_stats})
                if (*at) *at = replay::instant_at((**at - t0).count());
            captures.push_back(c);
            if (i % 50 == 0) recorder->flush();
        }
        recorder->stop();
        recorder->wait();
        EXPECT_EQ(recorder->status().frames_dropped, 0u);
        return file_bytes(file);
    }

    // The samples the live view took, tick after tick.
    Samples samples() const {
        Samples out;
        ReadTimes last;
        for (const Capture& c : captures) {
            add_samples(out, last, c.view.read_at);
            last = c.view.read_at;
        }
        return out;
    }

    std::vector<Capture> captures;

    std::string dir;
    Instant now = Clock::now();
    sim::MemoryWire wire{now};
    LinkEngine engine{wire.connector(), [this] { return now; }, now};
    std::unique_ptr<recording::Recorder> recorder;
    Forward forward;
};

// The values of samples::vary, and a node that misbehaves now and then: a
// stray byte, bytes after an answer, a configuration that fails its check, an
// answer cut short, unplugged for 1.6 s and silent for 1.6 s.
void ten_seconds(Live& live, int i) {
    sim::MemoryWire& wire = live.wire;
    wire.faults.stray.clear();
    wire.faults.garbage.reset();
    wire.faults.cut_short.reset();
    wire.node.config_device_code.reset();
    samples::vary(wire.node, i);
    if (i == 20) wire.faults.stray = {0x00};
    if (i == 28) {
        ConfigGnss gnss = samples::sample_gnss();
        gnss.gnss_ratio = 7;
        ConfigRx rx = samples::sample_rx();
        rx.broadcast_ratio = 9;
        live.engine.commands().push({LinkCommand::Kind::SaveConfig,
                                     wire.node.speaks_gnss() ? Config{gnss} : Config{rx}, 1});
    }
    // The answer to the tick's first request, with a byte after it.
    wire.on_request = [&wire, trailing = i == 34](const sim::Request& r) {
        if (!trailing || !r.type) return;
        auto answer = wire.node.answer_for(r);
        answer.push_back(0x45);
        wire.faults.garbage = answer;
    };
    if (i == 40) wire.unplug();
    if (i == 56) wire.plug_in();
    if (i == 61) wire.node.config_device_code = 9;
    if (i == 70) wire.faults.cut_short = 3;
    wire.faults.silent = i >= 75 && i < 91;
}

class RoundTrip : public testing::TestWithParam<sim::DeviceKind> {
  protected:
    void SetUp() override {
        bytes = live.record(GetParam(), 99, [this](int i) { ten_seconds(live, i); });
        ASSERT_EQ(live.captures.size(), 99u);
    }
    Replay open() {
        auto r = Replay::open_bytes(bytes, "ten.pcap");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return std::move(r.value());
    }

    Live live;
    std::vector<uint8_t> bytes;
};

// Ticks of the live run (from 1): before and after each fault, the node gone
// for longer than the time-out, silent and back again.
constexpr int kOffsets[] = {1,  2,  3,  4,  10, 21, 29, 32, 35, 36, 41, 47, 52, 55,
                            57, 58, 62, 63, 71, 76, 80, 86, 90, 91, 92, 95, 99};

TEST_P(RoundTrip, PlayingShowsTheLiveViewAtEachTime) {
    Replay replay = open();
    EXPECT_EQ(replay.file_name(), "ten.pcap");
    EXPECT_EQ(replay.start_utc_ns(), kUtcStart);
    EXPECT_EQ(replay.length_ns(), live.captures.back().t);
    EXPECT_EQ(replay.problem(), "");
    EXPECT_EQ(replay.position(), 0);
    // The first tick's connect and answer are the recording's start.
    ASSERT_EQ(live.captures[0].t, 0);
    expect_shown(replay.view(), live.captures[0].view);

    // The table holds the node gone and the node silent.
    int gone = 0, silent = 0;
    for (int tick : kOffsets) {
        const NodeView& v = live.captures[size_t(tick - 1)].view;
        gone += !v.connected && v.problem.kind == LinkProblem::Kind::None;
        silent += !v.connected && v.problem.kind == LinkProblem::Kind::Silent;
    }
    EXPECT_GE(gone, 2);
    EXPECT_GE(silent, 2);

    Sampler sampler;
    for (int tick : kOffsets) {
        const Capture& c = live.captures[size_t(tick - 1)];
        SCOPED_TRACE("tick " + std::to_string(tick));
        replay.advance_to(c.t, sampler.fn());
        EXPECT_EQ(replay.position(), c.t);
        expect_shown(replay.view(), c.view);
    }
    EXPECT_TRUE(replay.at_end());
    // Every answer the link took, once, at its time; the time-0 answer came
    // with opening.
    Samples expected = live.samples();
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const auto& s) { return s.second == replay::instant_at(0); }),
                   expected.end());
    EXPECT_EQ(sampler.samples, expected);
    EXPECT_GT(expected.size(), 50u);

    // A time before the position changes nothing; one past the end stops there.
    replay.advance_to(0);
    replay.advance_to(replay.length_ns() + 100 * kSecond);
    EXPECT_EQ(replay.position(), replay.length_ns());
    expect_shown(replay.view(), live.captures.back().view);
}

TEST_P(RoundTrip, SeeksForwardAndBackShowTheSameViews) {
    Replay replay = open();
    std::vector<int> order(std::begin(kOffsets), std::end(kOffsets));
    std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + 7, order.end());
    const Samples all = live.samples();
    for (int tick : order) {
        const Capture& c = live.captures[size_t(tick - 1)];
        SCOPED_TRACE("tick " + std::to_string(tick));
        Sampler sampler;
        replay.seek(c.t, sampler.fn());
        EXPECT_EQ(replay.position(), c.t);
        expect_shown(replay.view(), c.view);
        // The minute before it: here, everything up to it.
        Samples expected;
        for (const auto& s : all)
            if (s.second <= replay::instant_at(c.t)) expected.push_back(s);
        EXPECT_EQ(sampler.samples, expected);
    }
    replay.seek(-5 * kSecond);
    EXPECT_EQ(replay.position(), 0);
    expect_shown(replay.view(), live.captures[0].view);
}

TEST_P(RoundTrip, TheWireReplayedReadsAsItDidLive) {
    Replay replay = open();
    ReplayedWire wire;
    replay.set_tap(&wire);
    replay.advance_to(replay.length_ns());
    std::vector<std::string> live_frames, replayed;
    for (const WireFrame& f : live.forward.frames) live_frames.push_back(seen(f));
    for (const WireFrame& f : wire.frames) replayed.push_back(seen(f));
    // The live run's first tick wrote before the recording began, and its
    // last answer is taken by the next event.
    ASSERT_GE(live_frames.size(), replayed.size());
    EXPECT_GT(replayed.size(), 100u);
    EXPECT_EQ(replayed,
              std::vector<std::string>(live_frames.end() - replayed.size(), live_frames.end()));
    // Frame by frame, the ticks they belonged to are counted as they were live.
    const size_t skipped = live_frames.size() - replayed.size();
    std::vector<uint32_t> live_ticks, replayed_ticks;
    for (size_t i = 0; i < wire.frames.size(); ++i) {
        live_ticks.push_back(live.forward.frames[skipped + i].tick -
                             live.forward.frames[skipped].tick);
        replayed_ticks.push_back(wire.frames[i].tick - wire.frames[0].tick);
    }
    EXPECT_EQ(replayed_ticks, live_ticks);
    EXPECT_GT(replayed_ticks.back(), 80u);
    const auto refused = std::count_if(replayed.begin(), replayed.end(), [](const std::string& s) {
        return s.find(" accepted") == std::string::npos && s.find(" written") == std::string::npos;
    });
    EXPECT_GT(refused, 0) << "the run's faults show in their own words";
}

TEST_P(RoundTrip, StepsGoTickByTick) {
    Replay replay = open();
    int steps = 0;
    for (const Capture& c : live.captures) {
        if (!c.tick_ended || c.t == 0) continue;
        SCOPED_TRACE("step " + std::to_string(++steps) + " at " + std::to_string(c.t));
        ASSERT_TRUE(replay.step());
        EXPECT_EQ(replay.position(), c.t);
        expect_shown(replay.view(), c.view);
    }
    EXPECT_GT(steps, 80);
    EXPECT_FALSE(replay.step());
    EXPECT_TRUE(replay.at_end());
    expect_shown(replay.view(), live.captures.back().view);
}

INSTANTIATE_TEST_SUITE_P(Nodes, RoundTrip,
                         testing::Values(sim::DeviceKind::GnssNode, sim::DeviceKind::RxNode),
                         [](const testing::TestParamInfo<sim::DeviceKind>& p) {
                             return p.param == sim::DeviceKind::GnssNode ? "Gnss" : "Receiver";
                         });

// Four minutes, silent from the first minute's end to the third's: a seek
// starts from the state saved at a minute and still shows what the node said
// before it fell silent, as playing there does.
TEST(Replay, SeeksFromSavedStatesShowWhatPlayingShows) {
    Live live;
    const auto bytes = live.record(sim::DeviceKind::GnssNode, 2400, [&live](int i) {
        live.wire.node.readings.lat = 4512345678 + 1234 * i;
        live.wire.faults.silent = i >= 550 && i < 1800;
    });
    auto opened = Replay::open_bytes(bytes);
    ASSERT_TRUE(opened) << opened.error();
    Replay& replay = opened.value();
    EXPECT_EQ(replay.checkpoints(), 4u);
    Replay played = std::move(Replay::open_bytes(bytes).value());
    for (int tick : {100, 549, 560, 700, 1190, 1500, 1799, 1801, 1900, 2399}) {
        const Capture& c = live.captures[size_t(tick - 1)];
        SCOPED_TRACE("tick " + std::to_string(tick));
        played.advance_to(c.t);
        expect_shown(played.view(), c.view);
        Sampler sampler;
        replay.seek(c.t, sampler.fn());
        expect_shown(replay.view(), c.view);
        // The samples of the minute before, and none older.
        ASSERT_FALSE(sampler.samples.empty() && tick < 550);
        for (const auto& s : sampler.samples)
            EXPECT_GE(s.second, replay::instant_at(c.t - replay::kSeekHistoryNs));
    }
}

// ---- Recordings that are not as a link leaves them ----------------------------

// The pcap records of a file: where each header is, and its time.
struct PcapRecord {
    size_t at;  // offset of its 16-byte header
    int64_t utc_ns;
};

std::vector<PcapRecord> pcap_records(const std::vector<uint8_t>& b) {
    const auto u32 = [&b](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    std::vector<PcapRecord> out;
    for (size_t at = 24; at + 16 <= b.size(); at += 16 + u32(at + 8))
        out.push_back({at, int64_t(u32(at)) * kSecond + u32(at + 4)});
    return out;
}

void set_time(std::vector<uint8_t>& b, const PcapRecord& r, int64_t utc_ns) {
    const uint32_t v[2] = {uint32_t(utc_ns / kSecond), uint32_t(utc_ns % kSecond)};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) b[r.at + 4 * k + i] = uint8_t(v[k] >> (8 * i));
}

// Views equal to the bit: decoded from any bytes, a float may be NaN.
bool same(const NodeView& a, const NodeView& b) {
    const auto bits = [](const NodeView& v) {
        return std::array{
            std::bit_cast<uint32_t>(v.attitude.w), std::bit_cast<uint32_t>(v.attitude.x),
            std::bit_cast<uint32_t>(v.attitude.y), std::bit_cast<uint32_t>(v.attitude.z),
            std::bit_cast<uint32_t>(v.alt_msl),    std::bit_cast<uint32_t>(v.pressure_static)};
    };
    NodeView x = a, y = b;
    x.attitude = y.attitude = Quaternion::new_identity();
    x.alt_msl = y.alt_msl = x.pressure_static = y.pressure_static = 0;
    return bits(a) == bits(b) && x == y;
}

// Plays a replay every way there is and checks that each ends, and that
// playing, seeking and stepping agree at the end.
void play_every_way(Replay& replay, uint64_t records) {
    const int64_t length = replay.length_ns();
    EXPECT_GE(length, 0);
    for (int64_t t : {length / 3, length / 2, -kSecond, length, length / 4}) replay.seek(t);
    replay.seek(0);
    for (int i = 1; i <= 8; ++i) replay.advance_to(length / 8 * i);
    replay.advance_to(length);
    const NodeView played = replay.view();
    replay.seek(length);
    const NodeView sought = replay.view();
    replay.seek(0);
    uint64_t steps = 0;
    while (replay.step()) ASSERT_LE(++steps, records);
    EXPECT_TRUE(replay.at_end());
    EXPECT_EQ(replay.position(), length);
    EXPECT_TRUE(same(played, sought));
    EXPECT_TRUE(same(replay.view(), played));
}

TEST(Replay, DamagedRecordingsPlayToTheirEnd) {
    Live gnss_live;
    const auto gnss = gnss_live.record(sim::DeviceKind::GnssNode, 99,
                                       [&gnss_live](int i) { ten_seconds(gnss_live, i); });
    Live rx_live;
    const auto rx =
        rx_live.record(sim::DeviceKind::RxNode, 99, [&rx_live](int i) { ten_seconds(rx_live, i); });
    const auto records = pcap_records(gnss);
    const size_t half = records.size() / 2;
    const int64_t gap_at = records[half].utc_ns - kUtcStart;

    auto back = gnss;  // the second half five seconds earlier, each record
    int64_t back_length = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const int64_t utc = records[i].utc_ns - (i >= half ? 5 * kSecond : 0);
        set_time(back, records[i], utc);
        back_length = std::max(back_length, utc - kUtcStart);
    }
    auto gap = gnss;  // an hour between the halves
    for (size_t i = half; i < records.size(); ++i)
        set_time(gap, records[i], records[i].utc_ns + 3600 * kSecond);
    auto cut = gnss;  // killed while writing a record
    cut.resize(records[half].at + 20);
    auto no_end = gnss;  // killed between two records: whole, without its end record
    no_end.resize(records.back().at);

    struct Case {
        std::string name;
        const std::vector<uint8_t>& bytes;
        int64_t length;
        bool problem;
        bool gnss;  // a GNSS node's configuration at the end, else a receiver's
    };
    const int64_t ten = gnss_live.captures.back().t;
    const Case cases[] = {
        {"as recorded", gnss, ten, false, true},
        {"a receiver", rx, rx_live.captures.back().t, false, false},
        {"times going back", back, back_length, false, true},
        {"an hour's gap", gap, ten + 3600 * kSecond, false, true},
        {"cut mid-record", cut, records[half - 1].utc_ns - kUtcStart, true, true},
        {"no end record", no_end, records[records.size() - 2].utc_ns - kUtcStart, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Replay::open_bytes(c.bytes);
        ASSERT_TRUE(opened) << opened.error();
        Replay& replay = opened.value();
        EXPECT_EQ(replay.length_ns(), c.length);
        EXPECT_EQ(!replay.problem().empty(), c.problem) << replay.problem();
        play_every_way(replay, records.size());
        EXPECT_EQ(std::holds_alternative<ConfigGnss>(replay.view().config), c.gnss);
        EXPECT_EQ(std::holds_alternative<ConfigRx>(replay.view().config), !c.gnss);
    }

    // In the hour's gap the node shows as gone, with what it said last.
    auto opened = Replay::open_bytes(gap);
    ASSERT_TRUE(opened);
    Replay& replay = opened.value();
    replay.seek(gap_at - 1);
    const NodeView before = replay.view();
    EXPECT_TRUE(before.connected);
    replay.seek(gap_at + 1800 * kSecond);
    EXPECT_FALSE(replay.view().connected);
    EXPECT_TRUE(replay.view().read_at == before.read_at);
    EXPECT_EQ(replay.view().lat, before.lat);
    replay.advance_to(gap_at + 3600 * kSecond + 2 * kSecond);
    EXPECT_TRUE(replay.view().connected);
}

// Whatever the reader's fuzzing found or started from opens and plays, or
// says why not.
TEST(Replay, FuzzCorpusNeverCrashesOrHangs) {
    const std::filesystem::path corpus = NODEWARD_SOURCE_DIR "/fuzz/corpus/recording";
    size_t opened = 0, files = 0;
    for (const auto& f : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(f.path().filename().string());
        const auto bytes = file_bytes(f.path());
        ++files;
        auto replay = Replay::open_bytes(bytes);
        if (!replay) {
            EXPECT_FALSE(replay.error().empty());
            continue;
        }
        ++opened;
        auto reader = recording::Reader::open_bytes(bytes);
        ASSERT_TRUE(reader);
        play_every_way(replay.value(), reader.value().record_count());
    }
    EXPECT_GT(files, 100u);
    EXPECT_GT(opened, 10u);
}

TEST(Replay, OpenSaysWhyNot) {
    auto missing = Replay::open("/nonexistent/x.pcap");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos);
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    auto not_one = Replay::open_bytes(text);
    ASSERT_FALSE(not_one);
    EXPECT_NE(not_one.error().find("Not a Nodeward recording"), std::string::npos);
}

}  // namespace
