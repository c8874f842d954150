/*
 * Turns the link's events into frames a person can read and names the verdict on each. A written
 * frame is handed out at once through written_, while an answer stays in pending_ until the next
 * event, because bytes found behind it turn an acceptance into a refusal. feed() hands pending_
 * out before it calls take(), so take() is free to fill it again. AnswerPairing judges an answer
 * against what was written before it, and take() keeps the tick count and the time of the last
 * write alongside.
 */
#include "src/core/wire_log.h"

#include <algorithm>

#include "usb_messages/usb_messages.h"

using usb_messages::MsgType;

const char* message_type_name(uint8_t type) {
    // The byte is converted first, so a value outside the enum gives "?" and never reaches the
    // switch.
    const auto t = usb_messages::try_from_primitive(type);
    if (!t) return "?";
    switch (*t) {
        case MsgType::ReqConfig: return "ReqConfig";
        case MsgType::ConfigGnss: return "ConfigGnss";
        case MsgType::ConfigRx: return "ConfigRx";
        case MsgType::SaveConfigGnss: return "SaveConfigGnss";
        case MsgType::SaveConfigRx: return "SaveConfigRx";
        case MsgType::ChannelData: return "ChannelData";
        case MsgType::ReqChannelData: return "ReqChannelData";
        case MsgType::LinkStats: return "LinkStats";
        case MsgType::ReqLinkStats: return "ReqLinkStats";
        case MsgType::CalImu: return "CalImu";
        case MsgType::ReqStatusGnss: return "ReqStatusGnss";
        case MsgType::StatusGnss: return "StatusGnss";
        case MsgType::Reserved12: return "Reserved12";
        case MsgType::Reserved13: return "Reserved13";
        case MsgType::ReqReadings: return "ReqReadings";
        case MsgType::Readings: return "Readings";
    }
    return "?";
}

std::string hex_text(const WireFrame& f) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < f.length; ++i) {
        // The separator goes in front of each byte but the first, so the text never ends in a
        // space, and a frame of no bytes gives an empty string.
        if (i) hex += ' ';
        hex += kHex[f.bytes[i] >> 4];
        hex += kHex[f.bytes[i] & 15];
    }
    return hex;
}

std::string verdict_text(const WireFrame& f) {
    using V = WireFrame::Verdict;
    switch (f.verdict) {
        case V::Written: return "written";
        case V::NotWritten: return "not written whole";
        case V::Accepted: return "accepted";
        case V::NothingCame: return "nothing came back within the wait";
        case V::CutShort:
            return "cut short after " + std::to_string(f.arrived) + " of " +
                   std::to_string(f.asked) + " bytes";
        // The text becomes a std::string here, so a refused frame must have a `why` that is not
        // null.
        case V::Refused: return f.why;
    }
    return "";
}

namespace {

void copy_bytes(WireFrame& f, std::span<const uint8_t> bytes) {
    // Bytes beyond the array's size are dropped, and length counts only those kept. The cast holds
    // as long as the array has at most 255 elements.
    f.length = static_cast<uint8_t>(std::min(bytes.size(), f.bytes.size()));
    std::copy_n(bytes.begin(), f.length, f.bytes.begin());
}

const char* type_of(std::span<const uint8_t> bytes) {
    // The size test comes first, so an empty answer is never indexed. It covers bytes[2] below
    // only while kPayloadOffset is at least 3.
    if (bytes.size() < usb_messages::kPayloadOffset || bytes[0] != usb_messages::kStartByte)
        return "?";
    return message_type_name(bytes[2]);
}

// A whole frame's CRC against its bytes, where its type says how long it is.
bool crc_mismatch(std::span<const uint8_t> bytes) {
    // False here means that no mismatch can be shown: a frame too short, of an unknown type or
    // ending before its CRC is not marked.
    if (bytes.size() < usb_messages::kFrameOverhead) return false;
    const auto type = usb_messages::try_from_primitive(bytes[2]);
    if (!type) return false;
    // The index of the CRC byte, which sits right behind the payload. With a payload offset of 3
    // and a payload of 10 bytes it would be 13, so the frame would need at least 14 bytes.
    const size_t end = usb_messages::kPayloadOffset + usb_messages::payload_size(*type);
    if (end >= bytes.size()) return false;
    return bytes[end] != usb_messages::calc_crc(usb_messages::CRC_TABLE, bytes, end);
}

}  // namespace

void WireLog::bytes_after() {
    // Only an acceptance is overturned. An answer that was already cut short or refused keeps its
    // first reason.
    if (!pending_ || pending_->verdict != WireFrame::Verdict::Accepted) return;
    pending_->verdict = WireFrame::Verdict::Refused;
    pending_->why = usb_messages::kBytesAfterAnswer;
}

const WireFrame* WireLog::take(const WireEvent& e) {
    using Kind = WireEvent::Kind;
    switch (e.kind) {
        // The count goes up before any frame of the tick is built, so a frame seen before the
        // first TickBegun carries tick 0.
        case Kind::TickBegun: ++tick_; return nullptr;
        case Kind::FrameWritten: {
            pairing_.written(e.bytes, e.written == WrittenFrame::Request, e.ok);
            // Each written frame moves this time, whatever its kind, so after_request runs from
            // the latest write before the answer.
            request_at_ = e.at;
            // Starts from a fresh frame so that nothing of the previous one remains. The pointer
            // returned below refers to this member, so its contents last only until the next frame
            // is written.
            written_ = WireFrame{};
            written_.at = e.at;
            written_.to_node = true;
            written_.tick = tick_;
            written_.type =
                e.written == WrittenFrame::AdapterFrame ? "AdapterFrame" : type_of(e.bytes);
            copy_bytes(written_, e.bytes);
            written_.verdict = e.ok ? WireFrame::Verdict::Written : WireFrame::Verdict::NotWritten;
            return &written_;
        }
        case Kind::AnswerRead: {
            WireFrame f;
            f.at = e.at;
            f.tick = tick_;
            f.type = type_of(e.bytes);
            copy_bytes(f, e.bytes);
            if (request_at_) f.after_request = e.at - *request_at_;
            // Cleared once used: a second answer with no write in between gets no duration.
            request_at_.reset();
            const auto verdict = pairing_.read(e.bytes, e.asked, e.whole);
            using K = AnswerVerdict::Kind;
            // No verdict from the pairing means that no request was waiting, which is shown as a
            // refusal with words of its own.
            const K kind = verdict ? verdict->kind : K::Refused;
            f.verdict = kind == K::Accepted      ? WireFrame::Verdict::Accepted
                        : kind == K::NothingCame ? WireFrame::Verdict::NothingCame
                        : kind == K::CutShort    ? WireFrame::Verdict::CutShort
                                                 : WireFrame::Verdict::Refused;
            if (verdict) {
                f.why = verdict->why;
                f.arrived = verdict->arrived;
                f.asked = verdict->asked;
            } else {
                f.why = "no request was waiting for it";
            }
            f.crc_mismatch = e.whole && crc_mismatch(e.bytes);
            // Empties the pairing of any record it decoded, since only the verdict is wanted here.
            pairing_.take();
            pending_ = f;
            return nullptr;
        }
        // feed() sends this kind to bytes_after() and returns, so the case only completes the
        // switch.
        case Kind::BytesAfter: return nullptr;
        case Kind::Connected:
        case Kind::NoPort:
        case Kind::Disconnected:
        case Kind::TickFailed:
        // A clock event closes the pairing just as a lost port or a failed tick does.
        case Kind::Time: pairing_.close(); return nullptr;
    }
    return nullptr;
}
