#include "src/core/link.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

#include "can_protocol/can_protocol.h"
#include "shared/send_payload.h"

using usb_messages::MsgType;

// ---- CommandQueue ----------------------------------------------------------

bool CommandQueue::push(const LinkCommand& command) {
    std::lock_guard lock(mu_);
    if (count_ == kCapacity) return false;
    ring_[(head_ + count_) % kCapacity] = command;
    ++count_;
    return true;
}

bool CommandQueue::pop(LinkCommand& out) {
    std::lock_guard lock(mu_);
    if (count_ == 0) return false;
    out = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

bool CommandQueue::empty() const {
    std::lock_guard lock(mu_);
    return count_ == 0;
}

// ---- Writes the window asks for --------------------------------------------

namespace {

// A port as a write sees it: the frame also goes to the tap, if there is one.
struct TappedPort {
    NodePort& port;
    FrameTap* tap;
    Instant at;
    WrittenFrame what;

    serialport::Status write_all(std::span<const uint8_t> frame) {
        serialport::Status status = port.write_all(frame);
        if (tap) tap->on_event(WireEvent::frame_written(at, what, frame, status.ok()));
        return status;
    }
};

}  // namespace

bool save_config(const Config& config_edit, StateCommon& common, FrameTap* tap, Instant at) {
    if (is_none(config_edit)) return false;
    bool ok = false;
    if (auto port = common.get_port()) {
        TappedPort p{*port.value(), tap, at, WrittenFrame::SaveConfig};
        ok = std::visit(Overloaded{
                            [](std::monostate) { return false; },
                            [&p](const ConfigGnss& g) {
                                return send_payload<MsgType::SaveConfigGnss>(g.to_bytes(), p).ok();
                            },
                            [&p](const ConfigRx& r) {
                                return send_payload<MsgType::SaveConfigRx>(r.to_bytes(), p).ok();
                            },
                        },
                        config_edit);
    }
    return ok;
}

bool send_cal_imu(StateCommon& common, FrameTap* tap, Instant at) {
    auto port = common.get_port();
    if (!port) return false;
    TappedPort p{*port.value(), tap, at, WrittenFrame::CalibrateImu};
    return send_payload<MsgType::CalImu>({}, p).ok();
}

// ---- LinkEngine ------------------------------------------------------------

LinkEngine::LinkEngine(Connector connect, ClockFn clock, Instant start)
    : ports_(std::move(connect)), last_poll(start), clock_(std::move(clock)) {
    ticks_.last_response = start;
}

TickStep LinkEngine::emit(const WireEvent& event) {
    const TickStep step = reduce(ticks_, event);
    if (step.config) follow_save();
    if (tap_) tap_->on_event(event);
    return step;
}

void LinkEngine::run_commands() {
    // A switch asked for during a tick waits for its end; what came after waits too.
    if (pending_switch_ && !in_tick_) {
        const PortAddress target = *pending_switch_;
        pending_switch_.reset();
        switch_port(target);
    }
    if (pending_switch_) return;
    LinkCommand command;
    while (commands_.pop(command)) {
        switch (command.kind) {
            case LinkCommand::Kind::SaveConfig: {
                // A save of nothing writes nothing and reports nothing.
                if (is_none(command.config)) break;
                const bool written = save_config(command.config, common, &emitter_, clock_());
                SaveReport& save = ticks_.view.save;
                save = SaveReport{};
                save.id = command.id;
                save.outcome =
                    written ? SaveReport::Outcome::Written : SaveReport::Outcome::NotWritten;
                save.adapter = written && common.interface.adapter;
                save.sent = command.config;
                follow_on_ = written;
                if (written) saved_port_ = ports_.socket_of(common.interface.serial_port->name());
                outcomes_->save_written(save);
                break;
            }
            case LinkCommand::Kind::CalibrateImu: {
                const bool written = send_cal_imu(common, &emitter_, clock_());
                ticks_.view.cal = CalReport{command.id, written ? CalReport::Outcome::Written
                                                                : CalReport::Outcome::NotWritten};
                outcomes_->calibration_written(ticks_.view.cal);
                break;
            }
            case LinkCommand::Kind::SwitchPort: {
                if (in_tick_) {
                    pending_switch_ = command.port;
                    return;
                }
                switch_port(command.port);
                break;
            }
        }
    }
}

// Writes a request without payload and reads exactly its answer's size. A node
// answers each request with exactly one frame and sends nothing unasked, so
// anything else on the line means the stream has shifted: input that arrived
// unasked (an answer that came after its time-out) is dropped before the
// request, and an answer that fails the exchange table's checks, or that is
// followed by more bytes than were asked for, fails the exchange rather than
// be decoded from the wrong bytes.
bool LinkEngine::exchange(const Exchange& ex) {
    run_commands();
    auto port = common.get_port();
    if (!port) return false;
    NodePort& p = *port.value();
    if (!p.discard_input().ok()) return false;
    mark_tick_sent();
    TappedPort tapped{p, &emitter_, clock_(), WrittenFrame::Request};
    if (!send_payload<usb_messages::kRequestFrameSize>(ex.request, {}, tapped).ok()) return false;
    std::array<uint8_t, kMaxAnswerSize> buffer{};
    const auto answer = std::span(buffer).first(ex.answer_size);
    size_t arrived = 0;
    const bool whole = p.read_exact(answer, arrived).ok();
    const TickStep step =
        emit(WireEvent::answer_read(clock_(), answer.first(arrived), answer.size(), whole));
    if (step.verdict != AnswerVerdict::Kind::Accepted) {
        if (step.line) outcomes_->answer_refused(step.line);
        return false;
    }
    if (!nothing_after(p)) return false;
    // Nothing waiting after it: the answer is taken now.
    emit(WireEvent::clock(clock_()));
    return true;
}

// A port that cannot count what is waiting (some emulated ttys) is taken at
// its word.
bool LinkEngine::nothing_after(NodePort& port) {
    const auto extra = port.bytes_waiting();
    if (!extra.ok() || extra.value() == 0) return true;
    emit(WireEvent::bytes_after(clock_(), extra.value()));
    return false;
}

void LinkEngine::follow_save() {
    NodeView& view = ticks_.view;
    SaveReport& save = view.save;
    if (save.adapter) return;
    if (save.outcome == SaveReport::Outcome::NotTaken) {
        // Followed on until the next save, or until another node answers: one
        // of the other kind, or on another port (the same node replugged,
        // perhaps restarted to take its settings, is still followed).
        if (!follow_on_) return;
        if (view.config.index() != save.sent.index() || !on_saved_port()) {
            follow_on_ = false;
            return;
        }
        if (view.config == save.sent) save.outcome = SaveReport::Outcome::Confirmed;
        return;
    }
    if (save.outcome != SaveReport::Outcome::Written) return;
    ++save.reads;
    if (view.config == save.sent) {
        save.outcome = SaveReport::Outcome::Confirmed;
    } else if (save.reads >= kSaveReads) {
        save.outcome = SaveReport::Outcome::NotTaken;
        save.reported = view.config;
    }
}

bool LinkEngine::on_saved_port() const {
    const NodePort* port = common.interface.serial_port.get();
    return port && ports_.socket_of(port->name()) == saved_port_;
}

bool LinkEngine::adapter_frame_write() {
    run_commands();
    auto port = common.get_port();
    if (!port) return false;
    static constexpr auto frame = protocol::adapter_frame();
    mark_tick_sent();
    TappedPort p{*port.value(), &emitter_, clock_(), WrittenFrame::AdapterFrame};
    return p.write_all(frame).ok();
}

bool LinkEngine::run_exchanges(uint8_t phase, bool& answered) {
    if (phase == 0) {
        const bool ok = common.interface.adapter ? adapter_frame_write()
                                                 : exchange(*exchange_of(MsgType::ReqConfig));
        if (!ok) return false;
        answered = true;
    }
    // The window keeps its edited copy of the same kind as the last
    // configuration the node reported, so that kind decides what to ask.
    const auto requests = phase_requests(phase, ticks_.view.config);
    for (const MsgType request : requests) {
        if (!exchange(*exchange_of(request))) return false;
    }
    if (!requests.empty()) answered = true;
    return true;
}

// The node counts the interval between the requests it sees, so the next tick
// is due 100 ms after this one's first request goes out, not after the tick
// began: whatever came between (an open, which on a USB device means control
// transfers; the thread waiting for a core) would otherwise bring the next
// request closer than that.
void LinkEngine::mark_tick_sent() {
    if (!tick_unsent_) return;
    tick_unsent_ = false;
    last_poll = clock_();
}

void LinkEngine::release_port() {
    // With no port, no node answers: the view says so at once.
    if (common.interface.serial_port) {
        tap_disconnected(PortGone::Released);
    } else {
        reduce(ticks_, WireEvent::disconnected(clock_(), {}, PortGone::Released));
    }
    common.interface = SerialInterface{};
}

void LinkEngine::connect_now() {
    if (common.interface.serial_port) return;
    common.interface = ports_.open(clock_());
    note_connect();
}

void LinkEngine::reconnect() {
    // Release our own handle before reopening: the port is opened exclusively,
    // so a second open of the same tty while we still hold it would fail.
    tap_disconnected(PortGone::Lost);
    common.interface = SerialInterface{};
    common.interface = ports_.open(clock_());
    note_connect();
}

// A port that failed to open says so until the next attempt; a port that
// opened stays silent in the view until it answers or a tick fails.
void LinkEngine::note_connect() {
    outcomes_->port_tried(common.interface.report);
    ports_.note(tried_port());
    if (common.interface.serial_port) {
        tap_connected();
        return;
    }
    const ConnectReport& report = common.interface.report;
    // A port that vanished between listing and opening is as good as none.
    const bool failed =
        report.open_error && report.open_error->kind != serialport::ErrorKind::NoDevice;
    emit(WireEvent::no_port(clock_(), report.port_name,
                            failed ? std::string_view(report.open_error->description) : "",
                            report.unclaimed_wch));
}

void LinkEngine::tick(Instant now) {
    last_poll = now;
    in_tick_ = true;
    tick_unsent_ = true;
    const uint8_t phase = PAYLOAD_SYNC;
    PAYLOAD_SYNC = (phase + 1 == 3) ? 0 : static_cast<uint8_t>(phase + 1);
    emit(WireEvent::tick_begun(now, phase));
    connect_now();

    bool answered = false;
    if (!common.interface.serial_port || !run_exchanges(phase, answered)) {
        emit(WireEvent::tick_failed(clock_(), phase, common.interface.serial_port != nullptr));
        reconnect();
    }
    in_tick_ = false;
    tick_unsent_ = false;
    if (pending_switch_) run_commands();
    list_again(now);
}

std::string_view LinkEngine::port_name() const {
    const NodePort* port = common.interface.serial_port.get();
    return port ? std::string_view(port->name()) : std::string_view();
}

void LinkEngine::set_tap(FrameTap* tap) {
    tap_ = tap;
    // A port already open: the tap is told, the view knows it already.
    if (tap_ && common.interface.serial_port) tap_->on_event(connected_event());
}

WireEvent LinkEngine::connected_event() const {
    const NodePort& port = *common.interface.serial_port;
    const PortReach reach{common.interface.adapter, common.interface.wch_bridge};
    return WireEvent::connected(clock_(), port.name(), reach, port.baud());
}

void LinkEngine::tap_connected() {
    if (common.interface.serial_port) emit(connected_event());
}

void LinkEngine::tap_disconnected(PortGone why) {
    const NodePort* port = common.interface.serial_port.get();
    if (port) emit(WireEvent::disconnected(clock_(), port->name(), why));
}

bool LinkEngine::poll(Instant now) {
    bool ticked = false;
    const auto since_poll =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last_poll).count();
    if (since_poll > kPollIntervalMs) {
        tick(now);
        ticked = true;
    }
    emit(WireEvent::clock(now));
    return ticked;
}

Instant LinkEngine::next_wake() const {
    const Instant next_tick = last_poll + std::chrono::milliseconds(kPollIntervalMs + 1);
    if (!ticks_.view.connected) return next_tick;
    // The first instant that is more than the time-out after the last answer.
    const Instant gone = ticks_.last_response + kAnswerTimeout + Clock::duration(1);
    return std::min(next_tick, gone);
}

// ---- Other fitting ports and the user's choice among them ------------------

std::string_view LinkEngine::tried_port() const {
    const NodePort* port = common.interface.serial_port.get();
    return port ? std::string_view(port->name())
                : std::string_view(common.interface.report.port_name);
}

void LinkEngine::switch_port(const PortAddress& target) {
    const auto choice = ports_.switch_to(target, port_name(), clock_());
    if (!choice) return;
    move_to(*choice);
    const auto& error = common.interface.report.open_error;
    if (!common.interface.serial_port && error && error->kind == serialport::ErrorKind::NoDevice) {
        // It went between the listing and the open: as good as gone.
        ports_.switch_failed(target, tried_port());
    }
}

void LinkEngine::move_to(const PortChoice& choice) {
    release_port();  // the node on the new port has not answered yet
    common.interface = ports_.open(choice);
    note_connect();
}

void LinkEngine::list_again(Instant now) {
    // Without a port, each tick lists as it looks for one.
    if (!common.interface.serial_port) return;
    if (const auto back = ports_.list_again(now, port_name())) move_to(*back);
}
