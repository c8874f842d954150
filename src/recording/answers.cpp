#include "src/recording/answers.h"

#include <algorithm>

namespace recording {

using usb_messages::MsgType;

namespace {

// How many bytes the link reads after `request`; none for a request it reads
// no answer to.
std::optional<size_t> answer_size(MsgType request) {
    switch (request) {
        case MsgType::ReqConfig: return usb_messages::kConfigAnswerSize;
        case MsgType::ReqStatusGnss: return usb_messages::frame_size(MsgType::StatusGnss);
        case MsgType::ReqReadings: return usb_messages::frame_size(MsgType::Readings);
        case MsgType::ReqChannelData: return usb_messages::frame_size(MsgType::ChannelData);
        case MsgType::ReqLinkStats: return usb_messages::frame_size(MsgType::LinkStats);
        default: return std::nullopt;
    }
}

std::span<const uint8_t, usb_messages::kConfigAnswerSize> as_config_answer(
    std::span<const uint8_t> bytes) {
    return bytes.first<usb_messages::kConfigAnswerSize>();
}

}  // namespace

std::optional<DecodedAnswer> AnswerDecoder::feed(const Record& r) {
    std::optional<DecodedAnswer> settled;
    if (held_) {
        if (r.type == RecordType::BytesAfterAnswer) {
            held_ = false;  // the link turned it down for them
            fault_ = {Fault::Kind::Refused, 0, 0, usb_messages::kBytesAfterAnswer};
        } else {
            settled = take_held();
        }
    }
    switch (r.type) {
        case RecordType::FrameWritten:
            request_.reset();
            fault_ = Fault{};
            // A request the link wrote whole, and therefore went on to read an answer to.
            if (r.written == WrittenFrame::Request && r.ok &&
                r.bytes.size() == usb_messages::kRequestFrameSize &&
                r.bytes[0] == usb_messages::kStartByte) {
                request_ = usb_messages::try_from_primitive(r.bytes[2]);
            }
            break;
        case RecordType::AnswerRead: {
            const auto request = request_;
            request_.reset();
            if (!request) break;
            if (!r.ok) {
                if (!r.bytes.empty()) fault_ = {Fault::Kind::CutShort, r.bytes.size(), r.count, ""};
                break;
            }
            const auto size = answer_size(*request);
            if (!size || r.bytes.size() != *size) break;
            if (r.bytes[0] != usb_messages::kStartByte) {
                fault_ = {Fault::Kind::Refused, 0, 0,
                          usb_messages::fault_text(usb_messages::AnswerFault::StartByte)};
                break;
            }
            if (*request == MsgType::ReqConfig) {
                const auto checked = usb_messages::check_config_answer(as_config_answer(r.bytes));
                if (!checked) {
                    fault_ = {Fault::Kind::Refused, 0, 0,
                              usb_messages::fault_text(checked.error().fault)};
                    break;
                }
            }
            held_ = true;
            held_request_ = *request;
            held_time_ns_ = r.time_ns;
            held_utc_ns_ = r.utc_ns;
            held_len_ = r.bytes.size();
            std::copy(r.bytes.begin(), r.bytes.end(), held_bytes_.begin());
            break;
        }
        case RecordType::BytesAfterAnswer: break;
        default: request_.reset(); break;
    }
    return settled;
}

std::optional<DecodedAnswer> AnswerDecoder::finish() {
    if (!held_) return std::nullopt;
    return take_held();
}

std::optional<DecodedAnswer> AnswerDecoder::take_held() {
    held_ = false;
    const auto answer = std::span<const uint8_t>(held_bytes_.data(), held_len_);
    const auto payload = usb_messages::payload_of(answer);
    DecodedAnswer out;
    out.time_ns = held_time_ns_;
    out.utc_ns = held_utc_ns_;
    switch (held_request_) {
        case MsgType::ReqConfig: {
            const auto checked = usb_messages::check_config_answer(as_config_answer(answer));
            if (!checked) return std::nullopt;
            const Config config = config_from_answer(checked.value());
            if (const auto* g = std::get_if<ConfigGnss>(&config)) {
                out.record = *g;
            } else if (const auto* rx = std::get_if<ConfigRx>(&config)) {
                out.record = *rx;
            } else {
                return std::nullopt;
            }
            break;
        }
        case MsgType::ReqStatusGnss: out.record = SystemStatusGnss::from_bytes(payload); break;
        case MsgType::ReqReadings: out.record = GnssReadings::from_bytes(payload); break;
        case MsgType::ReqChannelData: out.record = ChannelData::from_bytes(payload); break;
        case MsgType::ReqLinkStats: out.record = LinkStats::from_bytes(payload); break;
        default: return std::nullopt;
    }
    return out;
}

}  // namespace recording
