// The link's view rebuilt from what a recording says the link did. Each
// thing the link did that the view shows becomes an event, and each event
// changes the view as LinkEngine::tick and poll changed it live: answers are
// stored through the link's own store(), a tick counts as answered when its
// last exchange is taken, a failed tick on a port that never answered shows
// the port as silent, and `connected` turns false once more than
// kAnswerTimeout passes without an answered tick.
//
// Plain values and pure functions: the replay drives them, tests call them
// directly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "src/core/link.h"
#include "src/recording/answers.h"

namespace replay {

inline constexpr int64_t kAnswerTimeoutNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kAnswerTimeout).count();

// The instant on the replay's clock of time `t_ns` since the recording's
// start: the clock's zero plus that time. Read times in a replayed view, and
// the `now` a window hands its plots, are on this clock.
Instant instant_at(int64_t t_ns);

// What the link did, as far as its view is concerned, at `time_ns` since the
// recording's start.
struct Event {
    enum class Kind : uint8_t {
        Answer,        // an answer the link took: `answer`
        AdapterFrame,  // the frame a serial CAN adapter gets, written whole
        Connected,     // a port opened: `port`, `adapter`
        PortLost,      // a failed tick let go of its port and no other opened
        TickFailed,    // `port_open`: the tick had a port to speak to
    };
    Kind kind = Kind::Answer;
    int64_t time_ns = 0;
    recording::NodeRecord answer;
    bool port_open = false;
    bool adapter = false;
    FixedText<64> port;  // cut as the view's problem cuts it
    // TickFailed: why the link turned down the tick's last answer.
    recording::AnswerDecoder::Fault fault{};
};

Event connected_event(int64_t time_ns, std::string_view port, bool adapter);

// The view and what the link kept besides it to decide the view's flags.
struct Machine {
    NodeView view;
    bool answered = false;          // a tick was answered once
    int64_t last_response_ns = 0;   // when the latest answered tick ended
    bool answered_in_tick = false;  // the tick under way took its first exchange
    FixedText<64> port;             // the port open last
};

struct Applied {
    bool answer = false;    // an answer was stored in the view
    bool tick_end = false;  // a tick ended: answered in full, or failed
};

// Applies one event. `view.connected` is left to settle().
Applied apply(Machine& m, const Event& e);

// Sets `view.connected` for the instant `now_ns`: an answered tick, and no
// more than kAnswerTimeout since the latest one (a latest one after `now_ns`,
// which times that go back make, still counts).
void settle(Machine& m, int64_t now_ns);

}  // namespace replay
