// Messages spoken with a node over its USB serial port: types, payload sizes,
// the frame and its CRC-8, and the check of a configuration answer.
//
// Pure functions on values and caller-owned buffers: no I/O, no allocation,
// callable from any thread. Spans returned point into the caller's buffer and
// live as long as it does.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/contract.h"
#include "base/result.h"

namespace usb_messages {

inline constexpr uint8_t kStartByte = 0x45;
// Byte 1 of a frame: who sent it.
inline constexpr uint8_t kDeviceCodeHost = 0;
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

// ---- Frames -----------------------------------------------------------------
// Start byte, device code, type, payload, CRC-8 of everything before it.

inline constexpr size_t kFrameOverhead = 4;
inline constexpr size_t kPayloadOffset = 3;

// The payload of a frame, unchecked: everything from the payload offset on
// (the CRC and anything after it included). Points into `frame`.
constexpr std::span<const uint8_t> payload_of(std::span<const uint8_t> frame) {
    NW_REQUIRE(frame.size() >= kPayloadOffset);
    return frame.subspan(kPayloadOffset);
}

template <MessageType M>
constexpr size_t frame_size(M type) {
    return kFrameOverhead + payload_size(type);
}

// Every request the host sends without a payload has a frame of this size.
inline constexpr size_t kRequestFrameSize = frame_size(MsgType::ReqConfig);
static_assert(frame_size(MsgType::ReqChannelData) == kRequestFrameSize &&
              frame_size(MsgType::ReqLinkStats) == kRequestFrameSize &&
              frame_size(MsgType::ReqStatusGnss) == kRequestFrameSize &&
              frame_size(MsgType::ReqReadings) == kRequestFrameSize &&
              frame_size(MsgType::CalImu) == kRequestFrameSize);

// The one frame encoder, for the program and for the simulated nodes alike:
// frames the first payload_size(type) bytes of `payload` into the front of
// `out` and returns that part of `out`; bytes of `out` after the frame are
// left as they are. A payload shorter than payload_size(type), or `out`
// shorter than frame_size(type), is a programming error.
template <MessageType M>
constexpr std::span<uint8_t> encode_frame(uint8_t device_code, M type,
                                          std::span<const uint8_t> payload,
                                          std::span<uint8_t> out) {
    const size_t n = payload_size(type);
    NW_REQUIRE(payload.size() >= n);
    NW_REQUIRE(out.size() >= kFrameOverhead + n);
    out[0] = kStartByte;
    out[1] = device_code;
    out[2] = val(type);
    for (size_t i = 0; i < n; ++i) out[kPayloadOffset + i] = payload[i];
    out[kPayloadOffset + n] = calc_crc(CRC_TABLE, out, kPayloadOffset + n);
    return out.first(kFrameOverhead + n);
}

// A frame of a type known when compiling, in an array of exactly its size.
template <MsgType T>
constexpr std::array<uint8_t, frame_size(T)> frame(uint8_t device_code,
                                                   std::span<const uint8_t> payload) {
    std::array<uint8_t, frame_size(T)> out{};
    encode_frame(device_code, T, payload, out);
    return out;
}
static_assert(frame<MsgType::ReqConfig>(kDeviceCodeHost, {}) ==
              std::array<uint8_t, 4>{0x45, 0x00, 0x00, 0x45});

// ---- Configuration answer check ---------------------------------------------

enum class NodeKind : uint8_t { Gnss, Rx };

// A configuration answer that passed the check: the payload points into the answer.
struct ConfigAnswer {
    NodeKind kind;
    std::span<const uint8_t> payload;
};

// Why an answer failed the check.
enum class AnswerFault : uint8_t {
    StartByte,            // byte 0 is not the start byte
    UnknownType,          // byte 2 is no message type
    PayloadTooLong,       // the type's payload cannot fit a configuration answer
    GnssPayloadTooShort,  // a GNSS node named a type too short for its configuration
    RxPayloadTooShort,    // a receiver named a type too short for its configuration
    DeviceCode,           // byte 1 is neither a GNSS node's nor a receiver's code
};

// A failed check: what was wrong and its fixed text (fault_text).
struct InvalidData {
    AnswerFault fault;
    const char* text;
};

// The texts below are what users, logs and scripts see: they must stay
// byte-exact, typos included ("lserial" too).
constexpr const char* fault_text(AnswerFault f) {
    switch (f) {
        case AnswerFault::StartByte: return "Incorrect message start byte";
        case AnswerFault::UnknownType: return "Incorrect message type";
        case AnswerFault::PayloadTooLong:
        case AnswerFault::GnssPayloadTooShort:
        case AnswerFault::RxPayloadTooShort: return "Incorrect payload size";
        case AnswerFault::DeviceCode: return "Incorrect device-specific code";
    }
    return "";
}

// Why the link turns down an answer with bytes waiting after it (the stream
// has shifted): the same kind of text as fault_text.
inline constexpr const char* kBytesAfterAnswer = "Bytes came after the answer";

// The line the link prints on standard output when a check fails this way,
// or nullptr for the faults that print nothing.
constexpr const char* diagnostic_line(AnswerFault f) {
    switch (f) {
        case AnswerFault::PayloadTooLong:
            return "Payload len too high; likely serial data corruption";
        case AnswerFault::GnssPayloadTooShort:
            return "PL size too low. Likely lserial data corruption.";
        case AnswerFault::StartByte:
        case AnswerFault::UnknownType:
        case AnswerFault::RxPayloadTooShort:
        case AnswerFault::DeviceCode: return nullptr;
    }
    return nullptr;
}

inline constexpr size_t kConfigAnswerSize = 16;

// Checks the 16 bytes read after ReqConfig; prints nothing (the caller prints
// diagnostic_line of a failure). The payload of a passed check points into
// `answer`.
base::Result<ConfigAnswer, InvalidData> check_config_answer(
    std::span<const uint8_t, kConfigAnswerSize> answer);

}  // namespace usb_messages
