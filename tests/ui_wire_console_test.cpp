// The Wire section's frames: what it keeps, pauses and filters, with the
// link's thread filling it.
#include "src/ui/logic/wire_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "usb_messages/usb_messages.h"

namespace {

using namespace std::chrono_literals;
using usb_messages::MsgType;

// The console gets this same instant, so the times in the expected lines count from it.
const Instant kStart{};

// One exchange of a request and an answer of `answer` bytes (none: silent),
// with the tick it begins when `tick` is set.
void exchange(FrameTap& tap, Instant at, MsgType request, std::vector<uint8_t> answer,
              size_t asked) {
    const auto frame = usb_messages::frame<MsgType::ReqConfig>(usb_messages::kDeviceCodeHost, {});
    // ReqConfig and the requests used here carry no payload, so this 4-byte frame serves for each
    // of them once its type byte and CRC are replaced.
    std::array<uint8_t, 4> req = frame;
    req[2] = static_cast<uint8_t>(request);
    // Recomputed over the 3 bytes before it: for ReqStatusGnss, 45 00 0a gives 1a, as the first
    // test expects.
    req[3] = usb_messages::calc_crc(usb_messages::CRC_TABLE, req, 3);
    tap.on_event(WireEvent::frame_written(at, WrittenFrame::Request, req, true));
    tap.on_event(WireEvent::answer_read(at + 2ms, answer, asked, answer.size() == asked));
    tap.on_event(WireEvent::clock(at + 2ms));
}

std::vector<std::string> lines(WireConsole& c, const WireConsole::Filter& f = {}) {
    std::vector<std::string> out;
    for (const WireFrame& frame : c.shown(f)) out.push_back(c.line(frame));
    return out;
}

TEST(WireConsole, KeepsNothingClosedAndTheLastThousandFramesOpen) {
    WireConsole c(kStart);
    exchange(c, kStart + 1ms, MsgType::ReqStatusGnss, {}, 8);
    c.set_open(true);
    EXPECT_TRUE(c.shown({}).empty()) << "frames from before it opened";
    for (int i = 0; i < 600; ++i)
        exchange(c, kStart + std::chrono::milliseconds(100 * i), MsgType::ReqStatusGnss, {}, 8);
    const auto shown = lines(c);
    // 600 exchanges make 1200 frames, so the first 200 drop out: the oldest left is the request of
    // i = 100, at 10000 ms, and the newest the answer of i = 599, 2 ms after 59900. ASSERT stops
    // here on a wrong count, as front() needs a vector that is not empty.
    ASSERT_EQ(shown.size(), WireConsole::kShown);
    EXPECT_EQ(shown.front(),
              "10000.0 ms\tto the node\tReqStatusGnss\t4 B\t45 00 0a 1a\t\ttick 0\twritten");
    EXPECT_EQ(
        shown.back(),
        "59902.0 ms\tfrom the node\t?\t0 B\t\t2.0 ms\ttick 0\tnothing came back within the wait");
    c.set_open(false);
    c.set_open(true);
    EXPECT_TRUE(c.shown({}).empty()) << "closing gives the frames back";
}

TEST(WireConsole, PausedItShowsWhatItShowedAndCountsWhatCame) {
    WireConsole c(kStart);
    c.set_open(true);
    exchange(c, kStart, MsgType::ReqStatusGnss, {}, 8);
    const auto before = lines(c);
    c.set_paused(true);
    for (int i = 1; i <= 3; ++i)
        exchange(c, kStart + std::chrono::milliseconds(100 * i), MsgType::ReqReadings, {}, 44);
    EXPECT_EQ(lines(c), before);
    // Three exchanges of two frames each; with the 2 frames from before the pause they make the 8
    // below.
    EXPECT_EQ(c.came_while_paused(), 6u);
    c.set_paused(false);
    EXPECT_EQ(lines(c).size(), 8u) << "unpaused, it jumps to now";
    EXPECT_EQ(c.came_while_paused(), 0u);
    // A replay opened or sought while paused starts it afresh.
    c.set_paused(true);
    // Still paused here, so the empty list shows that a restart drops the held view too.
    c.restart(kStart);
    EXPECT_TRUE(lines(c).empty());
    EXPECT_EQ(c.came_while_paused(), 0u);
}

TEST(WireConsole, FiltersByTypeAndByVerdictAndCopiesWhatItShows) {
    WireConsole c(kStart);
    c.set_open(true);
    const auto status =
        usb_messages::frame<MsgType::StatusGnss>(2, std::array<uint8_t, 4>{1, 1, 1, 1});
    exchange(c, kStart, MsgType::ReqStatusGnss, {status.begin(), status.end()}, status.size());
    // Two bytes end before the type byte, so this answer's type shows as "?".
    exchange(c, kStart + 100ms, MsgType::ReqStatusGnss, {0x45, 0x02}, 8);
    using V = WireConsole::Filter::Verdicts;
    const auto by = [&](std::string type, V v) {
        std::vector<std::string> out;
        for (const WireFrame& f : c.shown({type, v})) out.push_back(verdict_text(f));
        return out;
    };
    EXPECT_EQ(by("", V::All).size(), 4u);
    // The type name must match whole: ReqStatusGnss contains it, yet the two requests stay out.
    EXPECT_EQ(by("StatusGnss", V::All), (std::vector<std::string>{"accepted"}));
    // Requests read "written" and fall under neither verdict, so this filter and the next give one
    // frame each out of four.
    EXPECT_EQ(by("", V::Accepted), (std::vector<std::string>{"accepted"}));
    EXPECT_EQ(by("", V::NotAccepted), (std::vector<std::string>{"cut short after 2 of 8 bytes"}));
    EXPECT_EQ(c.shown_text({"", V::NotAccepted}),
              "102.0 ms\tfrom the node\t?\t2 B\t45 02\t2.0 ms\ttick 0\tcut short after 2 "
              "of 8 bytes\n");
}

// The link's thread fills it while the window opens, reads and closes it.
TEST(WireConsole, TheLinksThreadAndTheWindowShareIt) {
    WireConsole c(kStart);
    std::atomic<bool> stop{false};
    std::thread link([&] {
        for (int i = 0; !stop.load(); ++i)
            exchange(c, kStart + std::chrono::milliseconds(i), MsgType::ReqLinkStats, {}, 9);
    });
    for (int round = 0; round < 200; ++round) {
        c.set_open(true);
        c.set_paused(round % 3 == 0);
        // EXPECT lets the loop go on after a failure; an ASSERT would return with the thread still
        // joinable, and destroying it then ends the program.
        for (const WireFrame& f : c.shown({})) EXPECT_LE(f.length, f.bytes.size());
        (void)c.came_while_paused();
        c.set_paused(false);
        if (round % 2) c.set_open(false);
    }
    stop = true;
    // The thread uses c and stop by reference, so it must end before they go out of scope.
    link.join();
}

}  // namespace
