#include "src/replay/machine.h"

#include <algorithm>
#include <variant>

namespace replay {

namespace {

// A tick whose exchanges were all taken: the node counts as there.
void answered_tick(Machine& m, int64_t time_ns) {
    m.answered = true;
    m.last_response_ns = time_ns;
    m.answered_in_tick = false;
    m.view.problem = LinkProblem{};
}

}  // namespace

Instant instant_at(int64_t t_ns) {
    return Instant{} + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(t_ns));
}

Event connected_event(int64_t time_ns, std::string_view port, bool adapter) {
    Event e;
    e.kind = Event::Kind::Connected;
    e.time_ns = time_ns;
    e.adapter = adapter;
    e.port = port;
    return e;
}

Applied apply(Machine& m, const Event& e) {
    Applied out;
    NodeView& v = m.view;
    const Instant at = instant_at(e.time_ns);
    switch (e.kind) {
        case Event::Kind::Answer: {
            out.answer = true;
            // A tick ends with its last exchange: a GNSS node's one answer, or a
            // receiver's link statistics after its channels (after its
            // configuration too, on the tick that reads it).
            store(v, e.answer, at);
            const bool last = ends_tick(e.answer);
            if (last) {
                answered_tick(m, e.time_ns);
                out.tick_end = true;
            } else if (std::holds_alternative<ConfigRx>(e.answer)) {
                m.answered_in_tick = true;
            }
            break;
        }
        case Event::Kind::AdapterFrame:
            // The adapter takes the place of the configuration: a receiver's
            // exchanges still follow it.
            m.answered_in_tick = true;
            if (phase_requests(0, v.config).empty()) {
                answered_tick(m, e.time_ns);
                out.tick_end = true;
            }
            break;
        case Event::Kind::Connected:
            m.port = e.port;
            v.adapter = e.adapter;
            break;
        case Event::Kind::PortLost:
            v.problem = LinkProblem{};
            v.adapter = false;
            break;
        case Event::Kind::TickFailed:
            out.tick_end = true;
            if (!e.port_open) {
                // No port to speak to: the tick's search found none.
                v.problem = LinkProblem{};
                v.adapter = false;
            } else if (!m.answered_in_tick) {
                v.problem = failed_tick_problem(m.port.view(), e.fault);
            }
            m.answered_in_tick = false;
            break;
    }
    return out;
}

void settle(Machine& m, int64_t now_ns) {
    m.view.connected = m.answered && !(now_ns > m.last_response_ns &&
                                       now_ns - m.last_response_ns > kAnswerTimeoutNs);
}

}  // namespace replay
