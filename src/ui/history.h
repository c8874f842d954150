// The last minute of the values people watch for noise, drift and range, kept
// in memory only. Pure: the caller passes the time of each sample in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ui_history {

// How far back a plot reaches, and how finely: the window is cut into bins
// on a fixed grid of times, and a plot shows the latest sample of each bin.
inline constexpr double kWindowSeconds = 60.0;
inline constexpr int kBins = 120;
inline constexpr double kBinSeconds = kWindowSeconds / kBins;

// One value over the last minute: a fixed ring of timed samples, so adding
// one never allocates.
class Series {
  public:
    // A sample at `t` seconds (any fixed origin). Samples older than the
    // window are dropped; a time before the previous sample counts as that
    // sample's time; a value that is not finite is left out.
    void add(double t, float value);
    void clear();

    bool empty() const { return count_ == 0; }
    // Over the samples still in the window (0 when empty).
    float current() const { return current_; }
    float min() const { return min_; }
    float max() const { return max_; }
    // Oldest first: one point per bin from the first bin that holds a sample
    // to the bin of the latest one; a bin without a sample repeats the one
    // before it.
    std::span<const float> points() const { return {points_.data(), points_count_}; }

    // Samples kept: 60 s of views at a node's fastest pace, with room over.
    static constexpr size_t kCapacity = 1024;

  private:
    void rebuild();

    std::array<double, kCapacity> times_{};
    std::array<float, kCapacity> values_{};
    size_t head_ = 0;  // oldest sample
    size_t count_ = 0;
    float current_ = 0.0f, min_ = 0.0f, max_ = 0.0f;
    std::array<float, kBins> points_{};
    size_t points_count_ = 0;
};

enum class NodeKind : uint8_t { None, Gnss, Rx };

enum class GnssValue : uint8_t { Altitude, Pressure, Pitch, Roll, Yaw, Count };
enum class RxValue : uint8_t { Rssi1, Rssi2, LinkQuality, Snr, Ch1, Ch2, Ch3, Ch4, Count };

struct GnssSample {
    float altitude = 0.0f;  // m
    float pressure = 0.0f;  // kPa
    float pitch = 0.0f;     // degrees
    float roll = 0.0f;
    float yaw = 0.0f;
};

struct RxSample {
    float rssi_1 = 0.0f;  // dBm (negative)
    float rssi_2 = 0.0f;
    float link_quality = 0.0f;
    float snr = 0.0f;
    std::optional<std::array<float, 4>> channels;  // absent while no channel data
};

// The histories of the attached node. A node of the same kind (the same
// node plugged in again) adds to them; a node of the other kind starts them
// afresh.
class NodeHistory {
  public:
    void add(double t, const GnssSample& s);
    void add(double t, const RxSample& s);

    NodeKind kind() const { return kind_; }
    const Series& gnss(GnssValue v) const { return gnss_[static_cast<size_t>(v)]; }
    const Series& rx(RxValue v) const { return rx_[static_cast<size_t>(v)]; }

  private:
    void become(NodeKind kind);

    NodeKind kind_ = NodeKind::None;
    std::array<Series, static_cast<size_t>(GnssValue::Count)> gnss_;
    std::array<Series, static_cast<size_t>(RxValue::Count)> rx_;
};

}  // namespace ui_history
