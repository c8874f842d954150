// Messages spoken with a node over its USB serial port: types, payload sizes,
// the CRC-8 and the check of a configuration answer.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "base/contract.h"

namespace usb_messages {

inline constexpr uint8_t kStartByte = 0x45;
inline constexpr uint8_t kDeviceCodeGnss = 2;
inline constexpr uint8_t kDeviceCodeRx = 3;

enum class MsgType : uint8_t {
    ReqConfig = 0,
    ConfigGnss = 1,
    ConfigRx = 2,
    SaveConfigGnss = 3,
    SaveConfigRx = 4,
    ChannelData = 5,
    ReqChannelData = 6,
    LinkStats = 7,
    ReqLinkStats = 8,
    CalImu = 9,
    ReqStatusGnss = 10,
    StatusGnss = 11,
    Reserved12 = 12,
    Reserved13 = 13,
    ReqReadings = 14,
    Readings = 15,
};

constexpr uint8_t val(MsgType t) { return static_cast<uint8_t>(t); }

constexpr size_t payload_size(MsgType t) {
    switch (t) {
        case MsgType::ConfigGnss:
        case MsgType::SaveConfigGnss: return 12;
        case MsgType::ConfigRx:
        case MsgType::SaveConfigRx: return 9;
        case MsgType::ChannelData: return 25;
        case MsgType::LinkStats: return 5;
        case MsgType::StatusGnss: return 4;
        case MsgType::Readings: return 40;
        default: return 0;
    }
}

constexpr std::optional<MsgType> try_from_primitive(uint8_t b) {
    if (b > 15) return std::nullopt;
    return static_cast<MsgType>(b);
}

// What the framing code needs of a message type: its wire byte and payload length.
template <class T>
concept MessageType = requires(T t) {
    { val(t) } -> std::convertible_to<uint8_t>;
    { payload_size(t) } -> std::convertible_to<size_t>;
};
static_assert(MessageType<MsgType>);

// CRC-8, polynomial 0xAB, initial 0, MSB first, no reflection, no final xor.
constexpr std::array<uint8_t, 256> make_crc_table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80) ? ((crc << 1) ^ 0xAB) : (crc << 1);
        }
        table[i] = static_cast<uint8_t>(crc);
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> CRC_TABLE = make_crc_table();
static_assert(CRC_TABLE[1] == 0xAB && CRC_TABLE[2] == 0xFD);

// CRC of the first n bytes; n beyond the data is a programming error.
constexpr uint8_t calc_crc(const std::array<uint8_t, 256>& table, std::span<const uint8_t> data,
                           size_t n) {
    NW_REQUIRE(n <= data.size());
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = table[crc ^ data[i]];
    return crc;
}

enum class NodeKind : uint8_t { Gnss, Rx };

// A configuration answer that passed the check: the payload points into the answer.
struct ConfigAnswer {
    NodeKind kind;
    std::span<const uint8_t> payload;
};

// A failed check; the text is one of four fixed strings.
struct InvalidData {
    const char* text;
};

inline constexpr size_t kConfigAnswerSize = 16;

// Checks the 16 bytes read after ReqConfig. Prints the size diagnostics on
// standard output when it finds the payload size wrong.
std::variant<ConfigAnswer, InvalidData> check_config_answer(
    std::span<const uint8_t, kConfigAnswerSize> answer);

}  // namespace usb_messages
