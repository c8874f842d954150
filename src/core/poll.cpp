/*
 * Drives the node in blocking exchanges on the caller's thread. poll_frame() decides whether a
 * tick is due, poll_tick() opens the port if needed and picks the phase, and run_exchanges() sends
 * that phase's requests and stores the decoded answers in State. A failed exchange ends the tick
 * and makes poll_tick() reopen the port, while `connected` falls only through the time-out in
 * poll_frame().
 */
#include "src/core/poll.h"

#include <array>
#include <span>
#include <variant>

#include "can_protocol/can_protocol.h"
#include "shared/send_payload.h"
#include "usb_messages/diagnostics.h"
#include "usb_messages/usb_messages.h"

using usb_messages::MsgType;

namespace {

// Writes a 4-byte request and reads exactly `answer.size()` bytes.
bool exchange(StateCommon& common, MsgType request, std::span<uint8_t> answer) {
    auto port = common.get_port();
    if (!port) return false;
    if (!send_payload<4>(request, {}, *port.value())) return false;
    return port.value()->read_exact(answer).ok();
}

bool config_exchange(State& s) {
    std::array<uint8_t, usb_messages::kConfigAnswerSize> answer{};
    if (!exchange(s.common, MsgType::ReqConfig, answer)) return false;
    const auto checked = usb_messages::check_config_answer(answer);
    const auto* ok = std::get_if<usb_messages::ConfigAnswer>(&checked);
    // Leaves before s.config is touched, so a refused answer keeps the last accepted configuration
    // in place.
    if (!ok) return false;
    if (ok->kind == usb_messages::NodeKind::Gnss) {
        s.config = ConfigGnss::from_bytes(ok->payload);
    } else {
        s.config = ConfigRx::from_bytes(ok->payload);
    }
    // Edits survive answers of the same kind. When a node of the other kind
    // answers, the old edits cannot apply to it: start from what it reports.
    if (!same_kind(s.config_edit, s.config)) s.config_edit = s.config;
    return true;
}

bool adapter_frame_write(StateCommon& common) {
    auto port = common.get_port();
    if (!port) return false;
    static constexpr auto frame = protocol::adapter_frame();
    // Nothing is read back: on an adapter the write alone counts as success for this step.
    return port.value()->write_all(frame).ok();
}

bool status_exchange(State& s) {
    std::array<uint8_t, 4 + SystemStatusGnss::kSize> answer{};
    if (!exchange(s.common, MsgType::ReqStatusGnss, answer)) return false;
    // The answer has four bytes besides the payload: three before it, hence the offset, and one
    // after.
    s.system_status = SystemStatusGnss::from_bytes(std::span(answer).subspan(3));
    return true;
}

bool readings_exchange(State& s) {
    std::array<uint8_t, 4 + Readings::kSize> answer{};
    if (!exchange(s.common, MsgType::ReqReadings, answer)) return false;
    const Readings r = Readings::from_bytes(std::span(answer).subspan(3));
    s.attitude = r.attitude;
    s.lat = r.lat;
    s.lon = r.lon;
    s.alt_msl = r.alt_msl;
    s.pressure_static = r.pressure_static;
    return true;
}

bool channels_exchange(State& s) {
    std::array<uint8_t, 4 + ChannelData::kSize> answer{};
    if (!exchange(s.common, MsgType::ReqChannelData, answer)) return false;
    s.channel_data = ChannelData::from_bytes(std::span(answer).subspan(3));
    return true;
}

bool link_stats_exchange(State& s) {
    std::array<uint8_t, 4 + LinkStats::kSize> answer{};
    if (!exchange(s.common, MsgType::ReqLinkStats, answer)) return false;
    s.link_stats = LinkStats::from_bytes(std::span(answer).subspan(3));
    return true;
}

}  // namespace

bool run_exchanges(State& s, uint8_t phase) {
    if (phase == 0) {
        const bool ok = s.common.interface.adapter ? adapter_frame_write(s.common)
                                                   : config_exchange(s);
        if (!ok) return false;
    }
    if (std::holds_alternative<ConfigGnss>(s.config_edit)) {
        // Phase 0 stops at the configuration for a GNSS node; phase 1 reads the status and phase 2
        // the readings, so each is asked for on every third tick.
        if (phase == 1) return status_exchange(s);
        if (phase == 2) return readings_exchange(s);
    } else if (std::holds_alternative<ConfigRx>(s.config_edit)) {
        // A receiver is asked for both on every phase; && skips the statistics request once the
        // channels have failed.
        return channels_exchange(s) && link_stats_exchange(s);
    }
    return true;
}

void poll_tick(State& s, Instant now) {
    // Stamped before the exchanges, so the interval runs from one tick's start to the next and a
    // failed tick also waits its turn.
    s.last_poll = now;
    if (!s.common.interface.serial_port) {
        s.common.interface = SerialInterface::connect(s.common.link_timeout);
    }
    const uint8_t phase = PAYLOAD_SYNC;
    // Steps 0, 1, 2, 0: at phase 2, 2 + 1 == 3 gives 0. It moves on before the outcome is known,
    // so a failed tick uses up its phase.
    PAYLOAD_SYNC = (phase + 1 == 3) ? 0 : static_cast<uint8_t>(phase + 1);

    // The exchanges take time that `now` does not include: a tick begun at 10.000 s that takes 30
    // ms gives a last_response of 10.030 s.
    const Instant started = Clock::now();
    if (s.common.interface.serial_port && run_exchanges(s, phase)) {
        // The end of the tick, on the caller's time line.
        s.common.last_response = now + (Clock::now() - started);
        s.common.connected = true;
        return;
    }
    // Release our own handle before reopening: the port is opened exclusively,
    // so a second open of the same tty while we still hold it would fail.
    s.common.interface = SerialInterface{};
    s.common.interface = SerialInterface::connect(s.common.link_timeout);
}

bool poll_frame(State& s, Instant now) {
    bool ticked = false;
    const auto since_poll =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - s.last_poll).count();
    // Whole milliseconds are compared, so 100.9 ms truncates to 100 and is not yet due, while 101
    // ms is.
    if (since_poll > kPollIntervalMs) {
        poll_tick(s, now);
        ticked = true;
    }
    // Just after a tick last_response can lie ahead of `now`; the first test keeps that from
    // counting as a time-out.
    if (now > s.common.last_response && now - s.common.last_response > kAnswerTimeout) {
        s.common.connected = false;
    }
    return ticked;
}

void save_config(const Config& config_edit, StateCommon& common) {
    if (is_none(config_edit)) return;
    bool ok = false;
    // `ok` stays false without a port, so that case prints the same line as a failed write.
    if (auto port = common.get_port()) {
        if (const auto* g = std::get_if<ConfigGnss>(&config_edit)) {
            const auto payload = g->to_bytes();
            ok = send_payload<16>(MsgType::SaveConfigGnss, payload, *port.value()).ok();
        } else if (const auto* r = std::get_if<ConfigRx>(&config_edit)) {
            const auto payload = r->to_bytes();
            ok = send_payload<13>(MsgType::SaveConfigRx, payload, *port.value()).ok();
        }
    }
    if (!ok) print_diagnostic("Error saving config.");
}

bool send_cal_imu(StateCommon& common) {
    auto port = common.get_port();
    return port && send_payload<4>(MsgType::CalImu, {}, *port.value()).ok();
}
