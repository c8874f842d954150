#include "src/ui/logic/history.h"

#include <variant>

#include "maths/angles.h"
#include "src/records/units.h"

#include <algorithm>
#include <cmath>

namespace ui_history {

void Series::add(Instant at, float value) {
    // A reading that is not a number has no place on a plot, and one older
    // than the latest has no place in the ring's order.
    if (!std::isfinite(value)) return;
    if (count_ > 0 && at < time(count_ - 1)) return;
    if (count_ == kCapacity) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    const size_t k = (head_ + count_) % kCapacity;
    times_[k] = at;
    values_[k] = value;
    ++count_;
    while (time(0) < at - kWindow) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
}

void Series::clear() {
    head_ = 0;
    count_ = 0;
}

PlotLines plot_lines(const Series& s, Instant now, Scale scale) {
    PlotLines out;
    const Instant from = now - kWindow;
    const double window = std::chrono::duration<double>(kWindow).count();
    bool have_previous = false;
    Instant previous_at{};
    float previous = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        const Instant at = s.time(i);
        const float v = s.value(i);
        if (at < from) continue;
        if (at > now) break;
        const bool joined = have_previous && at - previous_at <= kGap &&
                            !(scale == Scale::Degrees && std::abs(v - previous) > 180.0f);
        if (!joined) {
            out.runs_[out.runs_count_++] = {static_cast<uint16_t>(out.points_count_), 0};
        }
        const double age = std::chrono::duration<double>(now - at).count();
        out.points_[out.points_count_++] = {static_cast<float>(1.0 - age / window), v};
        ++out.runs_[out.runs_count_ - 1].count;
        if (have_previous) {
            out.min_ = std::min(out.min_, v);
            out.max_ = std::max(out.max_, v);
        } else {
            out.min_ = out.max_ = v;
        }
        out.current_ = v;
        have_previous = true;
        previous_at = at;
        previous = v;
    }
    return out;
}

bool NodeHistory::anew(std::optional<Instant>& last, Instant read_at) {
    if (last && read_at <= *last) return false;
    last = read_at;
    return true;
}

void NodeHistory::become(NodeKind kind) {
    if (kind_ == kind) return;
    for (Series& s : gnss_) s.clear();
    for (Series& s : rx_) s.clear();
    kind_ = kind;
}

void NodeHistory::add(Instant read_at, const GnssSample& s) {
    if (!anew(readings_at_, read_at)) return;
    become(NodeKind::Gnss);
    const float values[] = {s.altitude, s.pressure, s.pitch, s.roll, s.yaw};
    for (size_t i = 0; i < gnss_.size(); ++i) gnss_[i].add(read_at, values[i]);
}

void NodeHistory::add(Instant read_at, const LinkSample& s) {
    if (!anew(link_stats_at_, read_at)) return;
    become(NodeKind::Rx);
    const float values[] = {s.rssi_1, s.rssi_2, s.link_quality, s.snr};
    for (size_t i = 0; i < 4; ++i) rx_[i].add(read_at, values[i]);
}

void NodeHistory::add(Instant read_at, const ChannelSample& s) {
    if (!anew(channels_at_, read_at)) return;
    become(NodeKind::Rx);
    for (size_t i = 0; i < 4; ++i) rx_[4 + i].add(read_at, s[i]);
}

void take_samples(NodeHistory& h, const NodeView& n) {
    // The history keeps only the records read since it last saw them.
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const ConfigGnss&) {
                       if (!n.read_at.readings) return;
                       const EulerAngles e = n.attitude.to_euler();
                       h.add(*n.read_at.readings,
                             GnssSample{n.alt_msl, pressure_kpa(n.pressure_static),
                                        e.pitch * kDegreesPerRadian, e.roll * kDegreesPerRadian,
                                        e.yaw * kDegreesPerRadian});
                   },
                   [&](const ConfigRx&) {
                       const LinkStats& l = n.link_stats;
                       if (n.read_at.link_stats) {
                           h.add(*n.read_at.link_stats,
                                 LinkSample{static_cast<float>(rssi_dbm(l.uplink_rssi_1)),
                                            static_cast<float>(rssi_dbm(l.uplink_rssi_2)),
                                            static_cast<float>(l.uplink_link_quality),
                                            static_cast<float>(l.uplink_snr)});
                       }
                       if (n.read_at.channels && n.channel_data) {
                           const auto& ch = n.channel_data->channels;
                           h.add(
                               *n.read_at.channels,
                               ChannelSample{static_cast<float>(ch[0]), static_cast<float>(ch[1]),
                                             static_cast<float>(ch[2]), static_cast<float>(ch[3])});
                       }
                   },
               },
               n.config);
}

}  // namespace ui_history
