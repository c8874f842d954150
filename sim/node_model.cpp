/*
 * Cuts a byte stream into host frames and works out the node's answer to each. cut_requests()
 * comes first: it gives a message type to the frames that answer_for() can act on and leaves an
 * unfinished tail for the next call. answer_for() then reports live data or changes stored
 * settings according to that type, without a clock or I/O; when and how the answer travels is up
 * to the caller.
 */
#include "sim/node_model.h"

#include "can_protocol/can_protocol.h"

namespace sim {

using usb_messages::MsgType;

namespace {

constexpr size_t kAdapterFrameSize = protocol::adapter_frame().size();

// Length of the host frame that starts with these bytes (at least 3 known):
// the host sends a payload only with the two save types.
size_t host_frame_size(uint8_t type_byte) {
    // An unknown type byte gives an empty optional, which equals neither save type, so such a
    // frame gets the short length.
    auto t = usb_messages::try_from_primitive(type_byte);
    if (t == MsgType::SaveConfigGnss || t == MsgType::SaveConfigRx)
        return usb_messages::frame_size(*t);
    return usb_messages::kRequestFrameSize;
}

}  // namespace

std::vector<uint8_t> frame(uint8_t device_code, MsgType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> f(usb_messages::frame_size(type));
    usb_messages::encode_frame(device_code, type, payload, f);
    return f;
}

std::vector<Request> cut_requests(std::vector<uint8_t>& pending) {
    std::vector<Request> cut;
    size_t at = 0;
    while (at < pending.size()) {
        // A byte that starts no known frame is cut off alone, so the stream falls back into step
        // at the next start byte.
        size_t size = 1;
        if (pending[at] == usb_messages::kStartByte) {
            // The length depends on the third byte, so a start byte without it waits for more
            // input.
            if (pending.size() - at < 3) break;
            size = host_frame_size(pending[at + 2]);
        } else if (pending[at] == protocol::kAdapterFrameStart) {
            size = kAdapterFrameSize;
        }
        // A 16-byte save frame of which 10 bytes have come stays in `pending` whole until the
        // other 6 arrive.
        if (pending.size() - at < size) break;
        Request req;
        req.bytes.assign(pending.begin() + static_cast<long>(at),
                         pending.begin() + static_cast<long>(at + size));
        if (req.bytes[0] == usb_messages::kStartByte)
            req.type = usb_messages::try_from_primitive(req.bytes[2]);
        cut.push_back(std::move(req));
        at += size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    return cut;
}

void NodeModel::set_status(const SystemStatusGnss& s) { status = s.to_bytes(); }

std::vector<uint8_t> NodeModel::answer_for(const Request& r) {
    // Stray bytes, adapter frames and frames with an unknown type byte carry no type and end here.
    if (!r.type || kind == DeviceKind::CanAdapter) return {};
    const bool gnss = speaks_gnss();
    const uint8_t code = gnss ? usb_messages::kDeviceCodeGnss : usb_messages::kDeviceCodeRx;
    const auto payload = usb_messages::payload_of(r.bytes);

    switch (*r.type) {
        case MsgType::ReqConfig: {
            std::vector<uint8_t> f = gnss ? frame(code, MsgType::ConfigGnss, config_gnss.to_bytes())
                                          : frame(code, MsgType::ConfigRx, config_rx.to_bytes());
            // The CRC stays where the message's own length puts it, ahead of the filler. A
            // receiver's 13-byte frame has it at index 12, and bytes 13 to 15 are zeros.
            const size_t crc_at = f.size() - 1;
            f.resize(usb_messages::kConfigAnswerSize, 0);  // the host always reads 16
            if (config_start_byte) f[0] = *config_start_byte;
            if (config_device_code) f[1] = *config_device_code;
            if (config_type) f[2] = *config_type;
            // Computed again after the replacements, so a changed header still comes with a CRC
            // that matches it.
            f[crc_at] = usb_messages::calc_crc(usb_messages::CRC_TABLE, f, crc_at);
            return f;
        }
        case MsgType::ReqStatusGnss:
            if (gnss) return frame(code, MsgType::StatusGnss, status);
            return {};
        case MsgType::ReqReadings:
            if (gnss) return frame(code, MsgType::Readings, readings.to_bytes());
            return {};
        case MsgType::ReqChannelData:
            if (!gnss)
                return frame(code, MsgType::ChannelData,
                             channels ? channels->to_bytes() : ChannelData::kNoData);
            return {};
        case MsgType::ReqLinkStats:
            if (!gnss) return frame(code, MsgType::LinkStats, link_stats.to_bytes());
            return {};
        case MsgType::SaveConfigGnss:
            // A save gets no answer; its effect shows in the next ReqConfig answer.
            if (gnss && !ignores_saves) config_gnss = ConfigGnss::from_bytes(payload);
            return {};
        case MsgType::SaveConfigRx:
            if (!gnss && !ignores_saves) config_rx = ConfigRx::from_bytes(payload);
            return {};
        case MsgType::CalImu:
            if (gnss) ++cal_imu;
            return {};
        default: return {};
    }
}

}  // namespace sim
