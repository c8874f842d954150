#include "sim/node_model.h"

namespace sim {

using usb_messages::MsgType;

namespace {

constexpr uint8_t kAdapterStart = 0x35;
constexpr size_t kAdapterFrameSize = 6;

// Length of the host frame that starts with these bytes (at least 3 known).
size_t host_frame_size(uint8_t type_byte) {
    auto t = usb_messages::try_from_primitive(type_byte);
    if (t == MsgType::SaveConfigGnss || t == MsgType::SaveConfigRx)
        return 4 + usb_messages::payload_size(*t);
    return 4;
}

uint8_t status_code(SensorStatus s) {
    return static_cast<uint8_t>(s);
}

}  // namespace

std::vector<uint8_t> frame(uint8_t device_code, MsgType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 4);
    f.push_back(usb_messages::kStartByte);
    f.push_back(device_code);
    f.push_back(usb_messages::val(type));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, f, f.size()));
    return f;
}

std::array<uint8_t, 25> channel_payload(const std::optional<ChannelData>& c) {
    std::array<uint8_t, 25> p{};
    if (!c) return p;
    p[0] = 1;
    for (size_t i = 0; i < 12; ++i) {
        p[1 + 2 * i] = static_cast<uint8_t>(c->channels[i] >> 8);
        p[2 + 2 * i] = static_cast<uint8_t>(c->channels[i] & 0xFF);
    }
    return p;
}

std::array<uint8_t, 5> link_stats_payload(const LinkStats& s) {
    return {s.uplink_rssi_1, s.uplink_rssi_2, s.uplink_link_quality,
            static_cast<uint8_t>(s.uplink_snr), s.uplink_tx_power};
}

std::vector<Request> cut_requests(std::vector<uint8_t>& pending) {
    std::vector<Request> cut;
    size_t at = 0;
    while (at < pending.size()) {
        size_t size = 1;
        if (pending[at] == usb_messages::kStartByte) {
            if (pending.size() - at < 3) break;
            size = host_frame_size(pending[at + 2]);
        } else if (pending[at] == kAdapterStart) {
            size = kAdapterFrameSize;
        }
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

void NodeModel::set_status(const SystemStatusGnss& s) {
    status = {status_code(s.imu), status_code(s.baro), status_code(s.gnss), status_code(s.mag)};
}

std::vector<uint8_t> NodeModel::answer_for(const Request& r) {
    if (!r.type || kind == DeviceKind::CanAdapter) return {};
    const bool gnss = speaks_gnss();
    const uint8_t code = gnss ? usb_messages::kDeviceCodeGnss : usb_messages::kDeviceCodeRx;
    const auto payload = std::span<const uint8_t>(r.bytes).subspan(3);

    switch (*r.type) {
        case MsgType::ReqConfig: {
            std::vector<uint8_t> f;
            if (gnss) {
                f = frame(code, MsgType::ConfigGnss, config_gnss.to_bytes());
            } else {
                f = frame(code, MsgType::ConfigRx, config_rx.to_bytes());
                f.resize(usb_messages::kConfigAnswerSize, 0);  // the host always reads 16
            }
            if (config_start_byte) f[0] = *config_start_byte;
            if (config_device_code) f[1] = *config_device_code;
            if (config_type) f[2] = *config_type;
            const size_t crc_at = gnss ? 15 : 12;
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
            if (!gnss) return frame(code, MsgType::ChannelData, channel_payload(channels));
            return {};
        case MsgType::ReqLinkStats:
            if (!gnss) return frame(code, MsgType::LinkStats, link_stats_payload(link_stats));
            return {};
        case MsgType::SaveConfigGnss:
            if (gnss) config_gnss = ConfigGnss::from_bytes(payload);
            return {};
        case MsgType::SaveConfigRx:
            if (!gnss) config_rx = ConfigRx::from_bytes(payload);
            return {};
        case MsgType::CalImu:
            if (gnss) ++cal_imu;
            return {};
        default:
            return {};
    }
}

}  // namespace sim
