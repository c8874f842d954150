// Framing of one message: start byte, device code 0, type, payload, CRC-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "usb_messages/usb_messages.h"

// A byte sink with a write-everything operation (an open port, or a buffer in tests).
template <class S>
concept ByteSink = requires(S& s, std::span<const uint8_t> bytes) { s.write_all(bytes); };

// Frames `msg` with the first payload_size(msg) bytes of `payload` in an
// N-byte buffer and writes all N bytes with one write_all call. Returns what
// write_all returns. N must be at least 4 + payload_size(msg).
template <size_t N, usb_messages::MessageType M, ByteSink Port>
auto send_payload(M msg, std::span<const uint8_t> payload, Port& port) {
    using usb_messages::payload_size;
    using usb_messages::val;
    const size_t n = payload_size(msg);
    NW_REQUIRE(4 + n <= N);
    NW_REQUIRE(payload.size() >= n);
    std::array<uint8_t, N> buf{};
    buf[0] = usb_messages::kStartByte;
    buf[2] = val(msg);
    for (size_t i = 0; i < n; ++i) buf[3 + i] = payload[i];
    buf[3 + n] = usb_messages::calc_crc(usb_messages::CRC_TABLE, buf, 3 + n);
    return port.write_all(std::span<const uint8_t>(buf.data(), N));
}
