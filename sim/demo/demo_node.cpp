#include "sim/demo/demo_node.h"

#include <cmath>
#include <numbers>

#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace demo {

using usb_messages::MsgType;

std::optional<Kind> parse_kind(std::string_view s) {
    if (s == "gnss") return Kind::Gnss;
    if (s == "rx") return Kind::Rx;
    if (s == "adapter") return Kind::Adapter;
    if (s == "ostrel") return Kind::Ostrel;
    return std::nullopt;
}

std::string log_line(double seconds, std::span<const uint8_t> bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "%.3f", seconds);
    std::string line = head;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<uint8_t> frame(uint8_t device_code, MsgType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out{usb_messages::kStartByte, device_code, usb_messages::val(type)};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, out, out.size()));
    return out;
}

Quaternion from_yaw_pitch_roll(double yaw, double pitch, double roll) {
    // z-y-x rotation order; the panel's angles follow from the node's own frame
    // convention, which only needs to turn smoothly here.
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    return Quaternion{static_cast<float>(cr * cp * cy + sr * sp * sy),
                      static_cast<float>(sr * cp * cy - cr * sp * sy),
                      static_cast<float>(cr * sp * cy + sr * cp * sy),
                      static_cast<float>(cr * cp * sy - sr * sp * cy)};
}

// Smooth, repeatable wander in [-1, 1] without a random generator, so every
// run of the demo (and of its tests) shows the same motion.
double wander(double t, double a, double b) { return 0.6 * std::sin(t * a) + 0.4 * std::sin(t * b + 1.3); }

}  // namespace

DemoNode::DemoNode(Kind kind) : kind_(kind) {
    gnss_.common = ConfigCommon{.node_id = 42, .dynamic_id = false, .can_fd = false,
                                .can_bitrate = CanBitrate::B1M};
    gnss_.gnss_ratio = 1;
    gnss_.fused_rate = 50;
    gnss_.baro_rate = 20;
    gnss_.mag_rate = 10;
    gnss_.imu_ratio = 2;
    gnss_.ahrs_ratio = 2;
    rx_.common = ConfigCommon{.node_id = 64, .dynamic_id = true, .can_fd = false,
                              .can_bitrate = CanBitrate::B1M};
    rx_.broadcast_ratio = 1;
    rx_.aux_channel_count = 4;
    rx_.broadcast_link_stats = true;
}

std::vector<uint8_t> DemoNode::status_payload(double t) const {
    const auto pass = static_cast<uint8_t>(SensorStatus::Pass);
    std::vector<uint8_t> p(4, pass);
    // GNSS needs a few seconds for a fix; the magnetometer sees interference
    // for four seconds out of every twenty; the IMU reports a calibration
    // problem while a calibration runs.
    if (t < 3.0) p[2] = static_cast<uint8_t>(SensorStatus::NotConnected);
    if (std::fmod(t, 20.0) >= 16.0) p[3] = static_cast<uint8_t>(SensorStatus::CalibrationProblem);
    if (calibrating(t)) p[0] = static_cast<uint8_t>(SensorStatus::CalibrationProblem);
    return p;
}

std::vector<uint8_t> DemoNode::readings_payload(double t) const {
    // A 120 m circle walked once a minute, heading along the path.
    constexpr double kLat0 = 47.3977, kLon0 = 8.5456, kRadius = 120.0, kPeriod = 60.0;
    const double a = 2 * kPi * t / kPeriod;
    const double north = kRadius * std::sin(a), east = kRadius * (1 - std::cos(a));
    const double lat = kLat0 + north / 111320.0;
    const double lon = kLon0 + east / (111320.0 * std::cos(kLat0 * kPi / 180));
    const double heading = std::atan2(std::cos(a), std::sin(a));  // direction of travel
    Readings r;
    r.attitude = from_yaw_pitch_roll(heading, 0.08 * wander(t, 0.9, 2.3), 0.15 * wander(t, 0.7, 1.9));
    r.lat = static_cast<int64_t>(std::llround(lat * 1e8));
    r.lon = static_cast<int64_t>(std::llround(lon * 1e8));
    r.alt_msl = static_cast<float>(412.0 + 1.5 * wander(t, 0.2, 0.53));
    r.pressure_static = static_cast<float>(96470.0 - 18.0 * wander(t, 0.2, 0.53));
    const auto b = r.to_bytes();
    return {b.begin(), b.end()};
}

std::vector<uint8_t> DemoNode::channels_payload(double t) const {
    std::vector<uint8_t> p(ChannelData::kSize, 0);
    if (rx_.ostrel_mode) return p;  // Ostrel mode disables control channel data
    p[0] = 1;
    constexpr double kMin = 172, kMax = 1811, kMid = (kMin + kMax) / 2, kHalf = (kMax - kMin) / 2;
    for (int ch = 0; ch < 12; ++ch) {
        double v = kMid;
        if (ch < 4) {
            v = kMid + kHalf * std::sin(t * (0.8 + 0.35 * ch) + ch);  // sticks sweep
        } else if (ch < 4 + rx_.aux_channel_count) {
            v = std::fmod(std::floor(t / (3.0 + ch)), 3.0) * kHalf + kMin;  // switches step
        }
        const auto u = static_cast<uint16_t>(std::lround(v));
        p[1 + 2 * ch] = static_cast<uint8_t>(u >> 8);
        p[2 + 2 * ch] = static_cast<uint8_t>(u & 0xFF);
    }
    return p;
}

std::vector<uint8_t> DemoNode::link_stats_payload(double t) const {
    static constexpr uint8_t kPowers[] = {1, 2, 8, 3, 7};  // 10, 25, 50, 100, 250 mW
    return {
        static_cast<uint8_t>(std::lround(62 + 12 * wander(t, 0.31, 1.7))),
        static_cast<uint8_t>(std::lround(66 + 12 * wander(t, 0.27, 1.3))),
        static_cast<uint8_t>(std::lround(std::min(100.0, 94 + 7 * wander(t, 0.5, 2.9)))),
        static_cast<uint8_t>(static_cast<int8_t>(std::lround(6 + 7 * wander(t, 0.4, 1.1)))),
        kPowers[static_cast<size_t>(t / 15.0) % std::size(kPowers)],
    };
}

void DemoNode::log(std::span<const uint8_t> bytes, double t) {
    if (!log_) return;
    std::fprintf(log_, "%s\n", log_line(t, bytes).c_str());
    std::fflush(log_);
}

std::vector<uint8_t> DemoNode::receive(std::span<const uint8_t> bytes, double t) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> out;
    if (kind_ == Kind::Adapter) {
        while (pending_.size() >= kAdapterFrameSize) {
            log({pending_.data(), kAdapterFrameSize}, t);
            pending_.erase(pending_.begin(), pending_.begin() + kAdapterFrameSize);
        }
        return out;
    }
    while (!pending_.empty()) {
        const bool start = pending_[0] == usb_messages::kStartByte;
        if (start && pending_.size() < 3) break;
        const auto type = start ? usb_messages::try_from_primitive(pending_[2]) : std::nullopt;
        if (!type) {
            // Not the start of a frame: log the stray byte, resynchronise on the next.
            log({pending_.data(), 1}, t);
            pending_.erase(pending_.begin());
            continue;
        }
        const size_t size = 4 + usb_messages::payload_size(*type);
        if (pending_.size() < size) break;
        const std::vector<uint8_t> f(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        log(f, t);
        const auto a = answer(f, t);
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

std::vector<uint8_t> DemoNode::answer(std::span<const uint8_t> f, double t) {
    const bool gnss = kind_ == Kind::Gnss;
    const uint8_t code = gnss ? usb_messages::kDeviceCodeGnss : usb_messages::kDeviceCodeRx;
    const auto type = static_cast<MsgType>(f[2]);
    const auto payload = f.subspan(3, f.size() - 4);
    switch (type) {
        case MsgType::ReqConfig: {
            if (gnss) {
                const auto c = gnss_.to_bytes();
                return frame(code, MsgType::ConfigGnss, c);
            }
            const auto c = rx_.to_bytes();
            auto out = frame(code, MsgType::ConfigRx, c);
            out.resize(usb_messages::kConfigAnswerSize, 0);  // the host reads 16
            return out;
        }
        case MsgType::SaveConfigGnss:
            if (gnss) gnss_ = ConfigGnss::from_bytes(payload);
            return {};
        case MsgType::SaveConfigRx:
            if (!gnss) rx_ = ConfigRx::from_bytes(payload);
            return {};
        case MsgType::CalImu:
            if (gnss) cal_started_ = t;
            return {};
        case MsgType::ReqStatusGnss:
            if (gnss) return frame(code, MsgType::StatusGnss, status_payload(t));
            return {};
        case MsgType::ReqReadings:
            if (gnss) return frame(code, MsgType::Readings, readings_payload(t));
            return {};
        case MsgType::ReqChannelData:
            if (!gnss) return frame(code, MsgType::ChannelData, channels_payload(t));
            return {};
        case MsgType::ReqLinkStats:
            if (!gnss) return frame(code, MsgType::LinkStats, link_stats_payload(t));
            return {};
        default:
            return {};  // answers and reserved types are not requests
    }
}

}  // namespace demo
