/*
 * Settles which values get a plot and how each is captioned and read out. Two fixed lists hold the
 * standard plots, and PlotChoice keeps the user's additions; can_add() asks always_plotted()
 * first, so no value enters both. The readouts take their unit and decimals from plot_face(), the
 * same source as the captions.
 */
#include "src/ui/logic/plot_choice.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ui_history {

namespace {

constexpr size_t kValues = static_cast<size_t>(Value::Count);

constexpr std::array<std::string_view, kChannels> kChannelNames = {
    "Ch 1", "Ch 2",  "Ch 3",  "Ch 4",  "Aux 1", "Aux 2", "Ch 7",  "Ch 8",
    "Ch 9", "Ch 10", "Ch 11", "Ch 12", "Ch 13", "Ch 14", "Ch 15", "Ch 16",
};

// Rows follow the order of the Value enum, because plot_face() indexes them by the value's number.
// The channels come after the last row here and take their names from kChannelNames.
constexpr PlotFace kFaces[kValues - kChannels] = {
    {"Altitude (m)", "m", 1},
    {"Static pressure (kPa)", "kPa", 3},
    {"Pitch (\u00B0)", "\u00B0", 1},
    {"Roll (\u00B0)", "\u00B0", 1, Scale::Degrees},
    {"Yaw (\u00B0)", "\u00B0", 1, Scale::Degrees},
    {"Latitude (\u00B0)", "\u00B0", 7},
    {"Longitude (\u00B0)", "\u00B0", 7, Scale::Degrees},
    {"Uplink RSSI 1 (dBm)", "dBm", 0},
    {"Uplink RSSI 2 (dBm)", "dBm", 0},
    {"Link quality", "", 0},
    {"Uplink SNR", "", 0},
    {"RF mode", "", 0},
    {"Downlink RSSI", "", 0},
    {"Downlink link quality", "", 0},
    {"Downlink SNR", "", 0},
};
static_assert(std::size(kFaces) == kGnssValues + kLinkValues);

constexpr Value kGnssStandard[] = {Value::Altitude, Value::Pressure, Value::Pitch, Value::Roll,
                                   Value::Yaw};
constexpr Value kRxStandard[] = {Value::Rssi1, Value::Rssi2, Value::LinkQuality, Value::Snr,
                                 channel(0),   channel(1),   channel(2),         channel(3)};

}  // namespace

bool always_plotted(Value v) {
    return std::ranges::find(kGnssStandard, v) != std::end(kGnssStandard) ||
           std::ranges::find(kRxStandard, v) != std::end(kRxStandard);
}

// The spans view constants with static storage, so a caller may keep them. NodeKind::None gives an
// empty span.
std::span<const Value> standard_plots(NodeKind kind) {
    switch (kind) {
        case NodeKind::Gnss: return kGnssStandard;
        case NodeKind::Rx: return kRxStandard;
        case NodeKind::None: break;
    }
    return {};
}

PlotFace plot_face(Value v) {
    const size_t i = static_cast<size_t>(v);
    if (i < std::size(kFaces)) return kFaces[i];
    // With kFaces taken off, the first channel is index 0, "Ch 1". The clamp keeps Value::Count
    // inside the table: it reads as the last channel.
    return {kChannelNames[std::min(i - std::size(kFaces), kChannels - 1)], "", 0};
}

std::string readout_time(double seconds_before, bool paused) {
    char out[64];
    std::snprintf(out, sizeof out, "%.1f s before %s", seconds_before,
                  paused ? "the pause" : "now");
    return out;
}

std::string readout_value(Value v, double value) {
    const PlotFace face = plot_face(v);
    char out[64];
    // An altitude of 402.13 has one decimal and becomes "402.1 m"; a pitch of 12.34 becomes
    // "12.3°".
    std::snprintf(out, sizeof out, "%.*f", face.decimals, value);
    std::string text = out;
    if (face.unit.empty()) return text;
    // A degree sign sits on the number; other units after a space.
    if (face.unit != "\u00B0") text += ' ';
    return text + std::string(face.unit);
}

bool PlotChoice::is_added(Value v) const { return std::ranges::find(added_, v) != added_.end(); }

bool PlotChoice::can_add(Value v) const {
    if (always_plotted(v) || is_added(v)) return false;
    // Counted per kind, so eight added values of one node kind leave room for those of the other.
    const auto same_kind =
        std::ranges::count_if(added_, [&](Value a) { return kind_of(a) == kind_of(v); });
    return static_cast<size_t>(same_kind) < kMostAdded;
}

bool PlotChoice::toggle(Value v) {
    // Removal comes before can_add(), which refuses a value that is already added.
    if (const auto it = std::ranges::find(added_, v); it != added_.end()) {
        added_.erase(it);
        return true;
    }
    if (!can_add(v)) return false;
    added_.push_back(v);
    return true;
}

}  // namespace ui_history
