/*
 * Folds wire events into a TickState one at a time and returns what each brought about as a
 * TickStep. A read answer is judged when it arrives but stored only at a later event, because a
 * BytesAfter event has its say first. Taken answers go through the store() overloads, which stamp
 * them with the instant they were read, and the one that ends a tick marks the node as answered.
 * reduce() brings `connected` up to date from that on Time events, through settle().
 */
#include "src/core/tick_state.h"

#include <algorithm>
#include <variant>

// ---- Storing answers in the view --------------------------------------------

void store(NodeView& view, const Config& config, Instant at) {
    view.config = config;
    view.read_at.config = at;
}

void store(NodeView& view, const SystemStatusGnss& status, Instant at) {
    view.system_status = status;
    view.read_at.status = at;
}

void store(NodeView& view, const GnssReadings& readings, Instant at) {
    view.attitude = readings.attitude;
    view.lat = readings.lat;
    view.lon = readings.lon;
    view.alt_msl = readings.alt_msl;
    view.pressure_static = readings.pressure_static;
    view.read_at.readings = at;
}

void store(NodeView& view, const std::optional<ChannelData>& channels, Instant at) {
    // An empty optional is stored too: it clears the channels held before, and the instant still
    // moves on.
    view.channel_data = channels;
    view.read_at.channels = at;
}

void store(NodeView& view, const LinkStats& stats, Instant at) {
    view.link_stats = stats;
    view.read_at.link_stats = at;
}

void store(NodeView& view, const NodeRecord& record, Instant at) {
    // The two configuration kinds are wrapped in Config by hand: passed on bare, they would pick
    // the deleted template instead of the Config overload.
    std::visit(Overloaded{
                   [&](const ConfigGnss& c) { store(view, Config{c}, at); },
                   [&](const ConfigRx& c) { store(view, Config{c}, at); },
                   [&](const auto& r) { store(view, r, at); },
               },
               record);
}

LinkProblem failed_tick_problem(std::string_view port, const AnswerVerdict& fault) {
    LinkProblem problem;
    problem.kind = fault.kind == AnswerVerdict::Kind::CutShort  ? LinkProblem::Kind::CutShort
                   : fault.kind == AnswerVerdict::Kind::Refused ? LinkProblem::Kind::Refused
                                                                : LinkProblem::Kind::Silent;
    problem.port = port;
    problem.reason = fault.why;
    if (problem.kind == LinkProblem::Kind::CutShort) {
        // Clamped to what a uint8_t holds: 300 bytes become 255, where a bare cast would give 44.
        problem.arrived = static_cast<uint8_t>(std::min<size_t>(fault.arrived, 255));
        problem.asked = static_cast<uint8_t>(std::min<size_t>(fault.asked, 255));
    }
    return problem;
}

// ---- The reducer -------------------------------------------------------------

namespace {

// A tick whose exchanges were all taken: the node counts as there.
void answered_tick(TickState& s, Instant at, TickStep& step) {
    // view.connected is left alone here; settle() derives it from these two fields.
    s.answered = true;
    s.last_response = at;
    s.answered_in_tick = false;
    s.view.problem = LinkProblem{};
    step.tick_end = true;
}

void take_answer(TickState& s, const NodeRecord& record, TickStep& step) {
    store(s.view, record, s.held_at);
    step.answer = true;
    step.config =
        std::holds_alternative<ConfigGnss>(record) || std::holds_alternative<ConfigRx>(record);
    // A tick ends with its last exchange: a GNSS node's one answer, or a
    // receiver's link statistics after its channels (after its configuration
    // too, on the tick that reads it).
    if (ends_tick(record)) {
        answered_tick(s, s.held_at, step);
    } else if (step.config) {
        // Notes a configuration that does not end its tick, so that a later exchange failing in
        // the same tick does not put up a problem for the port.
        s.answered_in_tick = true;
    }
}

}  // namespace

void settle(TickState& s, Instant now) {
    // With last_response at 5.0 s the node still counts as connected at exactly 6.0 s, but not at
    // 6.001 s. A `now` before last_response also keeps it connected.
    s.view.connected =
        s.answered && !(now > s.last_response && now - s.last_response > kAnswerTimeout);
}

TickStep reduce(TickState& s, const WireEvent& e) {
    using Kind = WireEvent::Kind;
    TickStep step;
    NodeView& v = s.view;
    // What the event after an answer or a lost port says of them.
    if (e.kind == Kind::BytesAfter) {
        s.pairing.bytes_after();
    } else {
        // Runs before the switch, because the cases below close the pairing or overwrite held_at,
        // which still belongs to the earlier answer. One step can therefore report that answer
        // along with the verdict on a new one.
        if (auto record = s.pairing.take()) take_answer(s, *record, step);
        // A loss followed directly by Connected keeps the problem on show; other events that get
        // here clear it and the adapter flag.
        if (s.lost && e.kind != Kind::Connected) {
            s.lost = false;
            v.problem = LinkProblem{};
            v.adapter = false;
        }
    }
    switch (e.kind) {
        case Kind::TickBegun: s.pairing.close(); break;
        case Kind::FrameWritten:
            s.pairing.written(e.bytes, e.written == WrittenFrame::Request, e.ok);
            if (e.written == WrittenFrame::AdapterFrame && e.ok) {
                // The adapter takes the place of the configuration: a
                // receiver's exchanges still follow it.
                s.answered_in_tick = true;
                // When the view's configuration calls for no phase 0 requests, nothing more is due
                // and the write itself ends the tick.
                if (phase_requests(0, v.config).empty()) answered_tick(s, e.at, step);
            }
            break;
        case Kind::AnswerRead:
            if (const auto verdict = s.pairing.read(e.bytes, e.asked, e.whole)) {
                step.answer_judged = true;
                step.verdict = verdict->kind;
                step.line = verdict->line;
            }
            s.held_at = e.at;
            break;
        case Kind::BytesAfter: break;
        case Kind::Connected:
            s.pairing.close();
            s.lost = false;
            s.port = e.port;
            v.adapter = e.reach.adapter;
            // A successful open disproves only OpenFailed. A Silent or Refused problem stays
            // through the reopening, so a mute port does not look fine each time it is opened.
            if (v.problem.kind == LinkProblem::Kind::OpenFailed) v.problem = LinkProblem{};
            break;
        case Kind::NoPort:
            s.pairing.close();
            v.problem = LinkProblem{};
            v.problem.wch_port = e.wch_port;
            v.adapter = false;
            if (!e.reason.empty()) {
                v.problem.kind = LinkProblem::Kind::OpenFailed;
                v.problem.port = e.port;
                v.problem.reason = e.reason;
            }
            break;
        case Kind::Disconnected:
            s.pairing.close();
            if (e.gone == PortGone::Lost) {
                // `answered` stays set, so after a loss the time-out in settle() decides when the
                // node counts as gone.
                s.lost = true;
            } else {
                // Let go of as asked: no node answers until a port opens again.
                s.answered = false;
                v.connected = false;
            }
            break;
        case Kind::TickFailed:
            s.pairing.close();
            step.tick_end = true;
            if (!e.port_open) {
                // No port to speak to: the tick's search found none.
                v.problem = LinkProblem{};
                v.adapter = false;
            } else if (!s.answered_in_tick) {
                v.problem = failed_tick_problem(s.port.view(), s.pairing.fault());
            }
            // Reset only after the test above has read it, so the next tick starts with no answer
            // to its name.
            s.answered_in_tick = false;
            break;
        case Kind::Time:
            s.pairing.close();
            settle(s, e.at);
            break;
    }
    return step;
}
