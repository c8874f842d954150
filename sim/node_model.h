// What a simulated node says: its stored settings and live data, and the
// answer it gives to each request. Pure and single-threaded: the pty device
// (device.h, which locks it) and the in-memory wire (memory_wire.h) both speak
// through it. Its frames come from usb_messages' encoder, as the program's do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/records/config.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace sim {

enum class DeviceKind : uint8_t {
    GnssNode,  // answers ReqConfig (16), ReqStatusGnss (8), ReqReadings (44); takes SaveConfigGnss,
               // CalImu
    RxNode,  // answers ReqConfig (13 + 3 filler = 16), ReqChannelData (29), ReqLinkStats (9); takes
             // SaveConfigRx
    // A GNSS node behind a WCH USB-serial bridge: it speaks as GnssNode; only
    // its USB manufacturer text, which the program takes for an Ostrel device
    // at 9600 baud, tells it apart.
    WchGnssNode,
    CanAdapter,  // records what it receives and never answers
};

// One frame as the device cut it from the byte stream.
struct Request {
    // 0x45 frames: the whole request (4 bytes; 16 for SaveConfigGnss, 13 for
    // SaveConfigRx). 0x35 frames: the six bytes of an adapter frame. Anything
    // else: one stray byte.
    std::vector<uint8_t> bytes;
    // Message type of a 0x45 frame with a valid type byte.
    std::optional<usb_messages::MsgType> type{};
};

// Cuts the complete frames off the front of `pending`, in order.
std::vector<Request> cut_requests(std::vector<uint8_t>& pending);

struct NodeModel {
    DeviceKind kind = DeviceKind::GnssNode;
    ConfigGnss config_gnss{};
    ConfigRx config_rx{};
    std::array<uint8_t, SystemStatusGnss::kSize> status{};  // imu, baro, gnss, mag codes as sent
    GnssReadings readings{};
    std::optional<ChannelData> channels{};
    LinkStats link_stats{};
    int cal_imu = 0;
    // Reads save frames and keeps its settings as they were.
    bool ignores_saves = false;
    // Replacements for bytes 0, 1 and 2 of the configuration answer (the CRC
    // follows what is sent).
    std::optional<uint8_t> config_start_byte{};
    std::optional<uint8_t> config_device_code{};
    std::optional<uint8_t> config_type{};

    bool speaks_gnss() const {
        return kind == DeviceKind::GnssNode || kind == DeviceKind::WchGnssNode;
    }
    void set_status(const SystemStatusGnss& s);
    // The answer to `r` (empty: none); Save* and CalImu frames change the node.
    std::vector<uint8_t> answer_for(const Request& r);
};

// A frame of `type` as a vector, framed by usb_messages::encode_frame (the
// program's own encoder), for tests that write requests by hand. Of the
// payload, the first payload_size(type) bytes are sent; fewer is a
// programming error.
std::vector<uint8_t> frame(uint8_t device_code, usb_messages::MsgType type,
                           std::span<const uint8_t> payload);

}  // namespace sim
