/*
 * Holds the table of requests and answer sizes, judges the bytes that answer a request, and pairs
 * answers with requests. AnswerPairing::written opens an exchange, read closes it and passes the
 * bytes to judge_answer, and an accepted record stays held until take or bytes_after settles it.
 * The polling order lives in phase_requests alone; ends_tick derives the end of a tick from it, so
 * a change to the phases reaches both.
 */
#include "src/records/exchanges.h"

#include <algorithm>
#include <array>

using usb_messages::MsgType;

namespace {

// ReqConfig has one entry and one size for both kinds of node; which kind answered is known only
// once the answer is checked.
constexpr std::array kExchanges{
    Exchange{MsgType::ReqConfig, usb_messages::kConfigAnswerSize},
    Exchange{MsgType::ReqStatusGnss, usb_messages::frame_size(MsgType::StatusGnss)},
    Exchange{MsgType::ReqReadings, usb_messages::frame_size(MsgType::Readings)},
    Exchange{MsgType::ReqChannelData, usb_messages::frame_size(MsgType::ChannelData)},
    Exchange{MsgType::ReqLinkStats, usb_messages::frame_size(MsgType::LinkStats)},
};
// A buffer of kMaxAnswerSize bytes holds the answer to any entry; a longer one added to the table
// stops the build here.
static_assert(std::all_of(kExchanges.begin(), kExchanges.end(),
                          [](const Exchange& e) { return e.answer_size <= kMaxAnswerSize; }));

constexpr std::array<MsgType, 1> kGnssStatus{MsgType::ReqStatusGnss};
constexpr std::array<MsgType, 1> kGnssReadings{MsgType::ReqReadings};
// The order matters: ends_tick takes the last entry as the end of a receiver's tick.
constexpr std::array<MsgType, 2> kRxData{MsgType::ReqChannelData, MsgType::ReqLinkStats};

// The record decoders require a full payload, so the caller compares the answer's size with the
// table first. ReqConfig has no case here, because judge_answer decodes it through its own check.
std::optional<NodeRecord> decode(MsgType request, std::span<const uint8_t> answer) {
    const auto payload = usb_messages::payload_of(answer);
    switch (request) {
        // Wrapped whole: channels that are absent are still a record.
        case MsgType::ReqStatusGnss: return NodeRecord{SystemStatusGnss::from_bytes(payload)};
        case MsgType::ReqReadings: return NodeRecord{GnssReadings::from_bytes(payload)};
        case MsgType::ReqChannelData: return NodeRecord{ChannelData::from_bytes(payload)};
        case MsgType::ReqLinkStats: return NodeRecord{LinkStats::from_bytes(payload)};
        default: return std::nullopt;
    }
}

}  // namespace

std::span<const Exchange> exchanges() { return kExchanges; }

const Exchange* exchange_of(MsgType request) {
    for (const Exchange& e : kExchanges)
        if (e.request == request) return &e;
    return nullptr;
}

AnswerVerdict judge_answer(const Exchange& exchange, std::span<const uint8_t> arrived, bool whole) {
    AnswerVerdict v;
    v.asked = exchange.answer_size;
    v.arrived = arrived.size();
    // Everything below relies on the exact size: first<kConfigAnswerSize>() and arrived[0] would
    // be undefined on a shorter span.
    if (!whole || arrived.size() != exchange.answer_size) {
        v.kind = arrived.empty() ? AnswerVerdict::Kind::NothingCame : AnswerVerdict::Kind::CutShort;
        return v;
    }
    // Set ahead of the checks so that every early return below reports a refusal; only the end of
    // the function changes it to Accepted.
    v.kind = AnswerVerdict::Kind::Refused;
    if (exchange.request == MsgType::ReqConfig) {
        // The configuration answer's own check speaks first: its usual fault,
        // a late readings answer read in its place, has its printed line.
        const auto checked =
            usb_messages::check_config_answer(arrived.first<usb_messages::kConfigAnswerSize>());
        if (!checked) {
            v.why = usb_messages::fault_text(checked.error().fault);
            v.line = usb_messages::diagnostic_line(checked.error().fault);
            return v;
        }
        const Config config = config_from_answer(checked.value());
        if (const auto* g = std::get_if<ConfigGnss>(&config)) {
            v.record = *g;
        } else if (const auto* r = std::get_if<ConfigRx>(&config)) {
            v.record = *r;
        } else {
            return v;  // a check that passed names one of the two kinds
        }
    } else {
        if (arrived[0] != usb_messages::kStartByte) {
            v.why = usb_messages::fault_text(usb_messages::AnswerFault::StartByte);
            return v;
        }
        v.record = decode(exchange.request, arrived);
        if (!v.record) return v;
    }
    v.kind = AnswerVerdict::Kind::Accepted;
    return v;
}

// The spans point at constants of static storage, so callers may keep them. The phase is not
// looked at for a receiver.
std::span<const MsgType> phase_requests(uint8_t phase, const Config& config) {
    if (std::holds_alternative<ConfigRx>(config)) return kRxData;
    if (std::holds_alternative<ConfigGnss>(config)) {
        if (phase == 1) return kGnssStatus;
        if (phase == 2) return kGnssReadings;
    }
    return {};
}

// For example, channels give false because link statistics follow them in kRxData, while link
// statistics give true. A GNSS configuration ends its tick, since phase 0 asks nothing more of
// that node; a receiver's does not.
bool ends_tick(const NodeRecord& record) {
    // The kind of node each record comes from, and the request that asked for it.
    const auto [config, request] =
        std::visit(Overloaded{
                       [](const ConfigGnss& c) {
                           return std::pair{Config{c}, MsgType::ReqConfig};
                       },
                       [](const ConfigRx& c) {
                           return std::pair{Config{c}, MsgType::ReqConfig};
                       },
                       [](const SystemStatusGnss&) {
                           // An empty configuration is enough here, since phase_requests looks
                           // only at which alternative is held.
                           return std::pair{Config{ConfigGnss{}}, MsgType::ReqStatusGnss};
                       },
                       [](const GnssReadings&) {
                           return std::pair{Config{ConfigGnss{}}, MsgType::ReqReadings};
                       },
                       [](const std::optional<ChannelData>&) {
                           return std::pair{Config{ConfigRx{}}, MsgType::ReqChannelData};
                       },
                       [](const LinkStats&) {
                           return std::pair{Config{ConfigRx{}}, MsgType::ReqLinkStats};
                       },
                   },
                   record);
    if (request == MsgType::ReqConfig) return phase_requests(0, config).empty();
    for (uint8_t phase = 0; phase < 3; ++phase) {
        const auto requests = phase_requests(phase, config);
        if (!requests.empty() && requests.back() == request) return true;
    }
    return false;
}

// The open exchange is dropped even when this write failed, so a late answer cannot be judged
// against an older request. held_ is left alone: a record not yet taken outlives the new frame.
void AnswerPairing::written(std::span<const uint8_t> frame, bool request, bool ok) {
    request_.reset();
    fault_ = AnswerVerdict{};
    // The size is compared first, so that the bytes are indexed only in a frame of the expected
    // length.
    if (request && ok && frame.size() == usb_messages::kRequestFrameSize &&
        frame[0] == usb_messages::kStartByte) {
        request_ = usb_messages::try_from_primitive(frame[2]);
    }
}

std::optional<AnswerVerdict> AnswerPairing::read(std::span<const uint8_t> came, size_t asked,
                                                 bool whole) {
    const auto request = request_;
    // Cleared before any check, so a request is paired with one read at most; a second read
    // without a new request returns nothing.
    request_.reset();
    if (!request) return std::nullopt;
    const Exchange* exchange = exchange_of(*request);
    if (!exchange || (whole && came.size() != exchange->answer_size)) return std::nullopt;
    AnswerVerdict verdict = judge_answer(*exchange, came, whole);
    if (verdict.kind != AnswerVerdict::Kind::Accepted) {
        // A failed read keeps the size it asked for.
        if (!whole) verdict.asked = asked;
        fault_ = verdict;
        fault_.record.reset();
        return verdict;
    }
    // fault_ needs no reset here: written() cleared it when it opened this exchange.
    held_ = verdict.record;
    return verdict;
}

// Does nothing when no answer is held, so the reason for an answer already refused is not replaced
// by this one.
void AnswerPairing::bytes_after() {
    if (!held_) return;
    held_.reset();
    fault_ = AnswerVerdict{};
    fault_.kind = AnswerVerdict::Kind::Refused;
    fault_.why = usb_messages::kBytesAfterAnswer;
}
