// Framing of one message from the host: start byte, device code 0, type,
// payload, CRC-8. The frame itself is usb_messages::encode_frame's, the same
// encoder the simulated nodes answer with.
//
// Called on the thread that owns the port; the port is borrowed for the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "usb_messages/usb_messages.h"

// A byte sink with a write-everything operation (an open port, or a buffer in tests).
template <class S>
concept ByteSink = requires(S& s, std::span<const uint8_t> bytes) {
    s.write_all(bytes);
};

// Frames `msg` with the first payload_size(msg) bytes of `payload` in an
// N-byte buffer and writes all N bytes with one write_all call. Returns what
// write_all returns. N must be at least 4 + payload_size(msg).
template <size_t N, usb_messages::MessageType M, ByteSink Port>
auto send_payload(M msg, std::span<const uint8_t> payload, Port& port) {
    std::array<uint8_t, N> buf{};
    usb_messages::encode_frame(usb_messages::kDeviceCodeHost, msg, payload, buf);
    return port.write_all(std::span<const uint8_t>(buf.data(), N));
}

// The same with the buffer sized from a type known when compiling, so no
// caller writes a frame length by hand.
template <usb_messages::MsgType Msg, ByteSink Port>
auto send_payload(std::span<const uint8_t> payload, Port& port) {
    return send_payload<usb_messages::frame_size(Msg)>(Msg, payload, port);
}
