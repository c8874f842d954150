#include "usb_messages/usb_messages.h"

#include "base/diagnostics.h"

namespace usb_messages {

std::variant<ConfigAnswer, InvalidData> check_config_answer(
    std::span<const uint8_t, kConfigAnswerSize> b) {
    if (b[0] != kStartByte) return InvalidData{"Incorrect message start byte"};
    const auto type = try_from_primitive(b[2]);
    if (!type) return InvalidData{"Incorrect message type"};
    const size_t n = payload_size(*type);
    if (n > kConfigAnswerSize) {
        print_diagnostic("Payload len too high; likely serial data corruption");
        return InvalidData{"Incorrect payload size"};
    }
    // No type has a 14..16 byte payload, so what passes here fits after the header.
    switch (b[1]) {
        case kDeviceCodeGnss:
            if (n < 12) {
                print_diagnostic("PL size too low. Likely lserial data corruption.");
                return InvalidData{"Incorrect payload size"};
            }
            return ConfigAnswer{NodeKind::Gnss, b.subspan(3, n)};
        case kDeviceCodeRx:
            if (n < 9) return InvalidData{"Incorrect payload size"};
            return ConfigAnswer{NodeKind::Rx, b.subspan(3, n)};
        default:
            return InvalidData{"Incorrect device-specific code"};
    }
}

}  // namespace usb_messages
