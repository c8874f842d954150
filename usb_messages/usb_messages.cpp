/*
 * Checks a 16-byte configuration answer step by step and returns either the node's kind with a
 * view of its payload, or the first fault met with its text. The order matters, since the fault
 * decides which line the caller prints.
 */
#include "usb_messages/usb_messages.h"

namespace usb_messages {

namespace {

InvalidData fail(AnswerFault f) { return InvalidData{f, fault_text(f)}; }

}  // namespace

base::Result<ConfigAnswer, InvalidData> check_config_answer(
    std::span<const uint8_t, kConfigAnswerSize> b) {
    if (b[0] != kStartByte) return fail(AnswerFault::StartByte);
    const auto type = try_from_primitive(b[2]);
    if (!type) return fail(AnswerFault::UnknownType);
    const size_t n = payload_size(*type);
    // Turns down ChannelData (25) and Readings (40); the longest payload left is 12 bytes, which
    // from offset 3 ends at byte 14.
    if (n > kConfigAnswerSize) return fail(AnswerFault::PayloadTooLong);
    // No type has a 14..16 byte payload, so what passes here fits after the header.
    switch (b[1]) {
        case kDeviceCodeGnss:
            if (n < payload_size(MsgType::ConfigGnss))
                return fail(AnswerFault::GnssPayloadTooShort);
            return ConfigAnswer{NodeKind::Gnss, b.subspan(kPayloadOffset, n)};
        case kDeviceCodeRx:
            if (n < payload_size(MsgType::ConfigRx)) return fail(AnswerFault::RxPayloadTooShort);
            return ConfigAnswer{NodeKind::Rx, b.subspan(kPayloadOffset, n)};
        default: return fail(AnswerFault::DeviceCode);
    }
}

}  // namespace usb_messages
