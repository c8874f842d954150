// The link's bookkeeping of its ticks, event by event: the rules the link and
// a replay both follow.
#include "src/core/tick_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/node_model.h"
#include "src/core/wire_log.h"
#include "tests/samples.h"

namespace {

using namespace std::chrono_literals;
using usb_messages::MsgType;
using K = LinkProblem::Kind;

// Script times count from the clock's zero point and no real clock is read, so the results do not
// depend on how fast the test runs.
constexpr Instant at(std::chrono::milliseconds ms) { return Instant{} + ms; }

// Events over bytes the script owns, as a node would answer them.
class Wire {
  public:
    // Both configurations are loaded whatever the kind. The kind settles whether ReqConfig is
    // answered as ConfigGnss or as ConfigRx.
    explicit Wire(sim::DeviceKind kind) {
        node_.kind = kind;
        node_.config_gnss = samples::sample_gnss();
        node_.config_rx = samples::sample_rx();
    }

    // The request written and the node's whole answer read, `cut` bytes short.
    Wire& ask(std::chrono::milliseconds t, MsgType type, size_t cut = 0) {
        sim::Request r;
        r.type = type;
        r.bytes = sim::frame(0, type, {});
        // The request and the answer are stored before their events are made, because the events
        // point at the stored bytes and not at locals of this call.
        const auto& request = keep(r.bytes);
        const auto& answer = keep(node_.answer_for(r));
        events.push_back(WireEvent::frame_written(at(t), WrittenFrame::Request, request, true));
        // The size asked for stays that of the whole answer while the span is shorter: a 16-byte
        // configuration with a cut of 3 reads as 13 of 16 and is not whole. The cut must not
        // exceed the answer's size, or the subtraction wraps.
        events.push_back(WireEvent::answer_read(at(t), std::span(answer).first(answer.size() - cut),
                                                answer.size(), cut == 0));
        return *this;
    }
    // The same with the answer's first byte changed.
    Wire& ask_bad_start(std::chrono::milliseconds t, MsgType type) {
        ask(t, type);
        // ask() stores the request first and the answer second, so the back is the answer. Its
        // event is already queued, but it refers to these same bytes and sees the change.
        std::vector<uint8_t>& answer = kept_->back();
        answer[0] = 0x00;
        return *this;
    }
    // The request written and `answer` read after it: whole when it is as
    // long as `asked`.
    Wire& answer(std::chrono::milliseconds t, MsgType type, std::vector<uint8_t> answer,
                 size_t asked) {
        // The node model has no part in this answer, so it can hold bytes no node would send. An
        // empty one stands for silence: 0 of 16 bytes, not whole.
        const auto& request = keep(sim::frame(0, type, {}));
        const auto& bytes = keep(std::move(answer));
        events.push_back(WireEvent::frame_written(at(t), WrittenFrame::Request, request, true));
        events.push_back(WireEvent::answer_read(at(t), bytes, asked, bytes.size() == asked));
        return *this;
    }
    // The node's own answer to `type`, as the node model gives it.
    std::vector<uint8_t> answer_to(MsgType type) {
        // Queues no event and leaves the stored bytes alone. The caller gets an answer of its own
        // to alter and hand back through answer().
        sim::Request r;
        r.type = type;
        r.bytes = sim::frame(0, type, {});
        return node_.answer_for(r);
    }
    // For events that need no bytes stored here. Like the others it returns the same Wire, so a
    // script reads as one chain in time order.
    Wire& then(const WireEvent& e) {
        events.push_back(e);
        return *this;
    }
    Wire& open(std::chrono::milliseconds t, const char* port, bool adapter = false) {
        return then(WireEvent::connected(at(t), port, PortReach{adapter, false}, 115200));
    }
    Wire& adapter_frame(std::chrono::milliseconds t) {
        // Static because the event refers to it: the bytes outlive this call and the Wire itself.
        static const std::vector<uint8_t> frame(6, 0x35);
        return then(WireEvent::frame_written(at(t), WrittenFrame::AdapterFrame, frame, true));
    }

    std::vector<WireEvent> events;

  private:
    // The reference stays good while more is kept, since adding at the end of a deque does not
    // move its elements. With a vector, the second keep() in ask() could leave `request` dangling.
    const std::vector<uint8_t>& keep(std::vector<uint8_t> bytes) {
        kept_->push_back(std::move(bytes));
        return kept_->back();
    }
    sim::NodeModel node_;
    // Shared by copies, whose events point into it.
    std::shared_ptr<std::deque<std::vector<uint8_t>>> kept_ =
        std::make_shared<std::deque<std::vector<uint8_t>>>();
};

// What a script leaves behind: the two flags and the problem in the view, and how many steps
// reported the end of a tick.
struct Outcome {
    bool connected;
    bool adapter;
    LinkProblem::Kind problem;
    int tick_ends;
};

// Feeds the script to reduce() one event at a time, then asks how things look at `now`. Pass `out`
// to get the final state as well.
Outcome run(const Wire& w, std::chrono::milliseconds now, TickState* out = nullptr) {
    TickState s;
    int ends = 0;
    for (const WireEvent& e : w.events) ends += reduce(s, e).tick_end ? 1 : 0;
    // The closing clock event does two jobs. It lets an answer still held from the last event be
    // taken, and it ages the connection to `now`. Its tick end counts too: a lone GNSS answer is
    // counted here.
    ends += reduce(s, WireEvent::clock(at(now))).tick_end ? 1 : 0;
    if (out) *out = s;
    return {s.view.connected, s.view.adapter, s.view.problem.kind, ends};
}

constexpr auto kGnss = sim::DeviceKind::GnssNode;
constexpr auto kRx = sim::DeviceKind::RxNode;

TEST(TickState, FlagsFollowTheLinksRules) {
    // port_open tells a tick that failed on an open port from one that had no port to ask.
    const auto failed = [](std::chrono::milliseconds t, bool port_open = true) {
        return WireEvent::tick_failed(at(t), 0, port_open);
    };
    struct Case {
        std::string name;
        // Held by value. The builder calls return a reference to a temporary, so the Wire is
        // copied into its case, and the shared byte store keeps the events' bytes alive after the
        // temporary is gone.
        Wire wire;
        std::chrono::milliseconds now;
        Outcome expected;
    };
    // Builds a fresh Wire on each call, so no events leak from one case into the next.
    const auto gnss = [] { return Wire(kGnss).open(0ms, "/dev/ttyACM0"); };
    const auto rx = [] { return Wire(kRx).open(0ms, "/dev/ttyACM0"); };
    std::vector<Case> cases;
    cases.push_back(
        {"a silent port", gnss().then(failed(1000ms)), 1000ms, {false, false, K::Silent, 1}});
    // Two tick ends: one for the failure at 1000 ms and one for the answer, which also removes the
    // Silent problem.
    cases.push_back({"an answer clears it",
                     gnss().then(failed(1000ms)).ask(2000ms, MsgType::ReqConfig),
                     2000ms,
                     {true, false, K::None, 2}});
    // The configuration keeps the failed tick from being called silent, but it does not make a
    // receiver connected. Answer and failure together count as one tick end.
    cases.push_back({"a receiver's configuration answers its tick",
                     rx().ask(1000ms, MsgType::ReqConfig).then(failed(1000ms)),
                     1000ms,
                     {false, false, K::None, 1}});
    // The failure is one tick end and the answers before it give the other. The last tick has
    // channels without link stats or a configuration, so it is reported as silent, while the
    // earlier answers keep the link connected.
    cases.push_back({"its channels alone do not",
                     rx().ask(0ms, MsgType::ReqConfig)
                         .ask(100ms, MsgType::ReqChannelData)
                         .ask(100ms, MsgType::ReqLinkStats)
                         .ask(200ms, MsgType::ReqChannelData)
                         .then(failed(200ms)),
                     200ms,
                     {true, false, K::Silent, 2}});
    // 13 of the 16 bytes came. That is told apart from silence although the tick fails in the same
    // way.
    cases.push_back({"an answer cut short",
                     gnss().ask(1000ms, MsgType::ReqConfig, 3).then(failed(1000ms)),
                     1000ms,
                     {false, false, K::CutShort, 1}});
    cases.push_back({"a wrong start byte",
                     gnss().ask_bad_start(1000ms, MsgType::ReqConfig).then(failed(1000ms)),
                     1000ms,
                     {false, false, K::Refused, 1}});
    // The answer would pass by itself. It is still held when the extra bytes are reported, so it
    // can be refused, and the one tick end is that of the failure.
    cases.push_back({"bytes after an answer turn it down",
                     gnss()
                         .ask(1000ms, MsgType::ReqConfig)
                         .then(WireEvent::bytes_after(at(1000ms), 2))
                         .then(failed(1000ms)),
                     1000ms,
                     {false, false, K::Refused, 1}});
    // With no port left there is nothing to call silent, so the problem goes away. The next case
    // opens the same port again and the problem is back.
    cases.push_back({"the port lost and none found",
                     gnss()
                         .then(failed(1000ms))
                         .then(WireEvent::disconnected(at(1000ms), "/dev/ttyACM0", PortGone::Lost)),
                     1000ms,
                     {false, false, K::None, 1}});
    cases.push_back({"the port lost and opened again: still silent",
                     gnss()
                         .then(failed(1000ms))
                         .then(WireEvent::disconnected(at(1000ms), "/dev/ttyACM0", PortGone::Lost))
                         .open(1000ms, "/dev/ttyACM0"),
                     1000ms,
                     {false, false, K::Silent, 1}});
    // No tick has run, so the count is 0: the problem comes from the failed opening alone.
    cases.push_back(
        {"a port that would not open",
         Wire(kGnss).then(WireEvent::no_port(at(0ms), "/dev/ttyACM0", "Permission denied", "")),
         0ms,
         {false, false, K::OpenFailed, 0}});
    // The adapter flag drops as well, although the port was opened as an adapter, because the tick
    // failed with no port open.
    cases.push_back({"no port",
                     Wire(kGnss).open(0ms, "/dev/ttyUSB0", true).then(failed(1000ms, false)),
                     1000ms,
                     {false, false, K::None, 1}});
    // Nothing is read back here. Writing the frame is enough to connect and to end the tick.
    cases.push_back({"an adapter's frame answers its tick",
                     Wire(kGnss).open(0ms, "/dev/ttyUSB0", true).adapter_frame(1000ms),
                     1000ms,
                     {true, true, K::None, 1}});
    // A receiver is not connected by a frame written to the adapter. The adapter flag still holds
    // because the port is open, and the configuration answer keeps the problem at None.
    cases.push_back({"but not a receiver's",
                     Wire(kRx)
                         .open(0ms, "/dev/ttyUSB0", true)
                         .ask(0ms, MsgType::ReqConfig)
                         .adapter_frame(1000ms)
                         .then(failed(1000ms)),
                     1000ms,
                     {false, true, K::None, 1}});
    // The limit includes its end point: 2000 - 1000 = 1000 ms is still connected, while the next
    // case, at 1001 ms, is not.
    cases.push_back({"answered a second ago",
                     gnss().ask(1000ms, MsgType::ReqConfig),
                     2000ms,
                     {true, false, K::None, 1}});
    cases.push_back({"a moment more",
                     gnss().ask(1000ms, MsgType::ReqConfig),
                     2001ms,
                     {false, false, K::None, 1}});
    // The answer's age is 1000 - 5000 = -4000 ms. A time earlier than the answer must count as
    // recent and not as expired.
    cases.push_back({"an answer after the time shown",
                     gnss().ask(5000ms, MsgType::ReqConfig),
                     1000ms,
                     {true, false, K::None, 1}});
    // The answer is 0 ms old and would still count as connected. A release overrides its age, yet
    // the tick it answered keeps its end.
    cases.push_back(
        {"a port let go of as asked shows no node at once",
         gnss()
             .ask(1000ms, MsgType::ReqConfig)
             .then(WireEvent::disconnected(at(1000ms), "/dev/ttyACM0", PortGone::Released)),
         1000ms,
         {false, false, K::None, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickState s;
        const Outcome o = run(c.wire, c.now, &s);
        EXPECT_EQ(o.connected, c.expected.connected);
        EXPECT_EQ(o.adapter, c.expected.adapter);
        EXPECT_EQ(o.problem, c.expected.problem);
        EXPECT_EQ(o.tick_ends, c.expected.tick_ends);
        // These three problems belong to an open port, so the view must name it. The scripts that
        // expect them all open /dev/ttyACM0.
        if (o.problem == K::Silent || o.problem == K::CutShort || o.problem == K::Refused) {
            EXPECT_EQ(s.view.problem.port.view(), "/dev/ttyACM0");
        }
    }
}

TEST(TickState, AnAnswerIsStoredAtItsReadInstantOnceNothingFollowsIt) {
    TickState s;
    Wire w(kGnss);
    w.open(0ms, "/dev/ttyACM0").ask(0ms, MsgType::ReqConfig).ask(3000ms, MsgType::ReqReadings);
    // Stops one event short, so that the step for the last answer can be looked at by itself.
    for (size_t i = 0; i + 1 < w.events.size(); ++i) reduce(s, w.events[i]);
    const TickStep last = reduce(s, w.events.back());
    EXPECT_TRUE(last.answer_judged);
    // The verdict is known as soon as the answer is read, but storing waits, since bytes reported
    // right after it would turn it down.
    EXPECT_EQ(last.verdict, AnswerVerdict::Kind::Accepted);
    EXPECT_FALSE(s.view.read_at.readings) << "held until the next event";
    const TickStep taken = reduce(s, WireEvent::clock(at(3001ms)));
    EXPECT_TRUE(taken.answer);
    EXPECT_TRUE(taken.tick_end);
    // Stored under 3000 ms, when it was read, and not under the 3001 ms of the event that released
    // it. Otherwise its age would depend on when the next event happened to come.
    EXPECT_EQ(s.view.read_at.readings, at(3000ms));
    EXPECT_EQ(s.last_response, at(3000ms));
}

// ---- The wire as the console and watch --frames show it ----------------------------

std::vector<WireFrame> frames_of(const Wire& w) {
    WireLog log;
    std::vector<WireFrame> out;
    const auto keep = [&](const WireFrame& f) { out.push_back(f); };
    for (const WireEvent& e : w.events) log.feed(e, keep);
    // The log also holds an answer until the next event, so without this late clock event the last
    // frame would be lost.
    log.feed(WireEvent::clock(at(10s)), keep);
    return out;
}

TEST(WireLog, EachAnswerHasTheLinksVerdictInItsChecksWords) {
    Wire gnss(kGnss);
    const std::vector<uint8_t> config = gnss.answer_to(MsgType::ReqConfig);
    // Changes one byte of a good configuration and leaves the CRC as it was.
    const auto with = [&](size_t at_byte, uint8_t value) {
        std::vector<uint8_t> b = config;
        b[at_byte] = value;
        return b;
    };
    std::vector<uint8_t> stray = {0x00};
    // The last byte is left off because the read stops at 16 bytes: one stray byte in front pushes
    // the final byte out.
    stray.insert(stray.end(), config.begin(), config.end() - 1);
    std::vector<uint8_t> bad_crc = config;
    // The CRC follows the payload, at 3 + 12 = 15. Flipping its bits is sure to give a different
    // value.
    bad_crc[usb_messages::kPayloadOffset + usb_messages::payload_size(MsgType::ConfigGnss)] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> answer;
        size_t asked;
        bool bytes_after;
        std::string verdict;
        // Bytes changed after their CRC was made no longer match it, where
        // their type says where the CRC is.
        bool crc_mismatch;
    };
    // The CRC is looked for where the type byte puts it. An unknown type gives no place, and
    // Readings would put it at 43, beyond the 16 bytes, so neither is marked. LinkStats puts it at
    // 8, within reach. With the stray byte ahead, the type position holds 0x02, a receiver's
    // configuration, whose CRC would be at 12.
    const Case cases[] = {
        {"taken", config, 16, false, "accepted", false},
        {"silent", {}, 16, false, "nothing came back within the wait", false},
        {"cut short", std::vector<uint8_t>(config.begin(), config.begin() + 5), 16, false,
         "cut short after 5 of 16 bytes", false},
        {"a stray byte ahead of it", stray, 16, false, "Incorrect message start byte", true},
        {"bytes after it", config, 16, true, "Bytes came after the answer", false},
        {"start byte", with(0, 0x44), 16, false, "Incorrect message start byte", true},
        {"no such type", with(2, 0x7F), 16, false, "Incorrect message type", false},
        {"payload too long", with(2, uint8_t(MsgType::Readings)), 16, false,
         "Incorrect payload size", false},
        {"payload too short", with(2, uint8_t(MsgType::LinkStats)), 16, false,
         "Incorrect payload size", true},
        {"device code", with(1, 0x09), 16, false, "Incorrect device-specific code", true},
        {"a CRC that does not match is marked, not refused", bad_crc, 16, false, "accepted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wire w(kGnss);
        w.then(WireEvent::tick_begun(at(0ms), 0))
            .answer(0ms, MsgType::ReqConfig, c.answer, c.asked);
        // Must come straight after the answer, while it is still held. It adds no frame of its
        // own, so two are expected either way.
        if (c.bytes_after) w.then(WireEvent::bytes_after(at(0ms), 3));
        const auto frames = frames_of(w);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(frames[0].to_node);
        EXPECT_STREQ(frames[0].type, "ReqConfig");
        EXPECT_EQ(verdict_text(frames[0]), "written");
        EXPECT_FALSE(frames[1].to_node);
        // Ticks count from 0 in the events and from 1 in the frames shown.
        EXPECT_EQ(frames[1].tick, 1u);
        // The length is what arrived, not what was asked for. Silence still yields a frame, of
        // length 0, to carry its verdict.
        EXPECT_EQ(frames[1].length, c.answer.size());
        EXPECT_EQ(verdict_text(frames[1]), c.verdict);
        EXPECT_EQ(frames[1].crc_mismatch, c.crc_mismatch);
    }
}

TEST(WireLog, AReceiversTickReadsAsItsFrames) {
    // The first tick asks for the configuration and channels, the second for channels and link
    // stats. The cut of 2 leaves 9 - 2 = 7 bytes of the link stats.
    Wire w(kRx);
    w.then(WireEvent::tick_begun(at(0ms), 0))
        .ask(0ms, MsgType::ReqConfig)
        .ask(2ms, MsgType::ReqChannelData)
        .then(WireEvent::tick_begun(at(101ms), 1))
        .ask(101ms, MsgType::ReqChannelData)
        .ask(103ms, MsgType::ReqLinkStats, 2)
        .then(WireEvent::tick_failed(at(103ms), 1, true));
    std::vector<std::string> seen;
    for (const WireFrame& f : frames_of(w))
        seen.push_back(std::to_string(f.tick) + (f.to_node ? " > " : " < ") + f.type + " " +
                       verdict_text(f));
    // Four requests give eight lines. The events that begin or fail a tick show no line and merely
    // move the number on the left.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "1 > ReqConfig written", "1 < ConfigRx accepted",
                        "1 > ReqChannelData written", "1 < ChannelData accepted",
                        "2 > ReqChannelData written", "2 < ChannelData accepted",
                        "2 > ReqLinkStats written", "2 < LinkStats cut short after 7 of 9 bytes"}));
}

}  // namespace
