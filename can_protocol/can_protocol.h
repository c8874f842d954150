// DroneCAN identifier packing and the frame written to a serial-line CAN adapter.
// Compile-time values and pure functions only; callable from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace messages {

// DroneCAN message types this program knows, with their data type ids.
enum class MsgType : uint8_t {
    // The one type we use; named by its data type id.
    Type3110,
};

constexpr uint16_t id(MsgType t) {
    switch (t) {
        case MsgType::Type3110: return 3110;
    }
    return 0;
}

}  // namespace messages

namespace protocol {

// A DroneCAN message-frame identifier (29-bit extended CAN id).
struct CanId {
    uint8_t priority = 0;  // low five bits used
    uint16_t type_id = 0;
    uint8_t source_node_id = 0;  // low seven bits used

    constexpr uint32_t value() const {
        return (uint32_t{priority & 0x1Fu} << 24) | (uint32_t{type_id} << 8) |
               uint32_t{source_node_id & 0x7Fu};
    }
};

// First byte of the adapter frame; what tells it from a node frame (0x45).
inline constexpr uint8_t kAdapterFrameStart = 0x35;

// The six bytes written to an adapter in place of the configuration request:
// the start byte, the identifier little-endian, and a 0.
constexpr std::array<uint8_t, 6> adapter_frame() {
    const uint32_t v = CanId{5, messages::id(messages::MsgType::Type3110), 69}.value();
    return {kAdapterFrameStart,
            static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24),
            0x00};
}

}  // namespace protocol
