// The link's bookkeeping of its ticks, as a pure reducer over the wire's
// events (frame_tap.h): which answers go into the view, when a tick counts as
// answered, why a port shows as silent, and when `connected` turns false.
//
// The link feeds it every event as it happens; a replay feeds it the events a
// recording kept. So the two build their views by the same rules, and what
// shows a view cannot tell a replay from a node.
//
// An answer is taken only once the next event shows that nothing was waiting
// after it, and a port let go of after a failed tick shows as gone only once
// the next event shows that no other opened in its place: the link sends
// those next events at once (a clock event ends each of its polls), and a
// replay hands such a pair over together.
//
// Plain values and pure functions; never allocates.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/fixed_text.h"
#include "src/core/frame_tap.h"
#include "src/core/node_view.h"
#include "src/records/exchanges.h"

struct TickState {
    // The link's saves, calibrations and other ports are its own; the reducer
    // keeps the rest of the view.
    NodeView view;
    // A tick was answered since the link started or let go of its port as asked.
    bool answered = false;
    // When the last answer of the latest answered tick was read.
    Instant last_response{};
    bool answered_in_tick = false;  // the tick under way took its first exchange
    FixedText<64> port;             // the port open last
    AnswerPairing pairing;
    Instant held_at{};  // when the answer the pairing holds was read
    // A failed tick let go of its port, and no other has opened yet.
    bool lost = false;
};

// What one event did.
struct TickStep {
    bool answer = false;         // an answer was stored in the view
    bool config = false;         // that answer was the node's configuration
    bool tick_end = false;       // a tick ended: answered in full, or failed
    bool answer_judged = false;  // the event was an answer to a request
    // The answer's verdict, in its checks' words (answer_judged).
    AnswerVerdict::Kind verdict = AnswerVerdict::Kind::NothingCame;
    // Turned down by the configuration check: the line the link prints.
    const char* line = nullptr;
};

TickStep reduce(TickState& state, const WireEvent& event);

// Sets `view.connected` for the instant `now` and nothing else: an answered
// tick, and no more than kAnswerTimeout since the latest one (a latest one
// after `now`, which times that go back make, still counts). A clock event
// does this too, after it ends what the events before it left open.
void settle(TickState& state, Instant now);
