// The last minute of the values people watch for noise, drift and range, kept
// in memory only, and what a plot of it draws. Pure: each sample carries the
// instant the link read it, and whoever draws passes the instant to draw at.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/clock.h"
#include "src/core/link.h"

namespace ui_history {

// How far back a plot reaches.
inline constexpr auto kWindow = std::chrono::seconds(60);
// Two samples further apart than this are not joined on a plot: the node sent
// nothing between them (it was unplugged, or stopped answering), and a line
// across would show values nobody read. The link's answer time-out: after as
// long without an answer, the window shows the node as gone.
inline constexpr auto kGap = std::chrono::milliseconds(1000);

// One value over the last minute: a fixed ring of timed samples, so adding
// one never allocates.
class Series {
  public:
    // A sample read at `at`. One older than the latest sample, or not a finite
    // number, is left out; samples a window older than `at` are dropped.
    void add(Instant at, float value);
    void clear();

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    // Oldest first.
    Instant time(size_t i) const { return times_[(head_ + i) % kCapacity]; }
    float value(size_t i) const { return values_[(head_ + i) % kCapacity]; }

    // A minute at the receiver's ten samples a second, with room over.
    static constexpr size_t kCapacity = 1024;

  private:
    std::array<Instant, kCapacity> times_{};
    std::array<float, kCapacity> values_{};
    size_t head_ = 0;  // oldest sample
    size_t count_ = 0;
};

// How consecutive values relate.
enum class Scale : uint8_t {
    Linear,
    // An angle in -180..180°: a step of more than 180° is the angle going
    // round, not a swing across the whole range.
    Degrees,
};

// A point of a plot: x from 0 at the window's left edge (`now` - kWindow) to
// 1 at `now`, y the value.
struct PlotPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const PlotPoint&) const = default;
};

// What a plot draws at one instant: lines through the samples of the window,
// each sample where it was read, broken where nothing was read (see kGap) and
// where an angle goes round. A run of one point is a lone sample.
class PlotLines {
  public:
    // No sample in the window: the caption says so.
    bool empty() const { return points_count_ == 0; }
    // Over the samples in the window only (0 when empty).
    float current() const { return current_; }  // the latest sample's value
    float min() const { return min_; }
    float max() const { return max_; }

    size_t runs() const { return runs_count_; }
    std::span<const PlotPoint> run(size_t i) const {
        return {points_.data() + runs_[i].first, runs_[i].count};
    }

  private:
    friend PlotLines plot_lines(const Series& s, Instant now, Scale scale);
    struct Run {
        uint16_t first = 0;
        uint16_t count = 0;
    };
    std::array<PlotPoint, Series::kCapacity> points_{};
    std::array<Run, Series::kCapacity> runs_{};
    size_t points_count_ = 0;
    size_t runs_count_ = 0;
    float current_ = 0.0f, min_ = 0.0f, max_ = 0.0f;
};

// The plot of `s` with its right edge at `now`: the samples read from
// `now` - kWindow to `now`, both included. A line that would cross the left
// edge starts at the first sample inside instead, so that everything drawn
// lies within the window's min and max. Samples after `now` are not shown yet.
// An angle going round (Scale::Degrees) breaks the line rather than unwrap
// it, which would leave the -180..180 range.
PlotLines plot_lines(const Series& s, Instant now, Scale scale = Scale::Linear);

enum class NodeKind : uint8_t { None, Gnss, Rx };

enum class GnssValue : uint8_t { Altitude, Pressure, Pitch, Roll, Yaw, Count };
enum class RxValue : uint8_t { Rssi1, Rssi2, LinkQuality, Snr, Ch1, Ch2, Ch3, Ch4, Count };

// The values of a GNSS node's readings.
struct GnssSample {
    float altitude = 0.0f;  // m
    float pressure = 0.0f;  // kPa
    float pitch = 0.0f;     // degrees
    float roll = 0.0f;
    float yaw = 0.0f;
};

// The values of a receiver's link statistics.
struct LinkSample {
    float rssi_1 = 0.0f;  // dBm (negative)
    float rssi_2 = 0.0f;
    float link_quality = 0.0f;
    float snr = 0.0f;
};

// Channels 1 to 4 of a receiver.
using ChannelSample = std::array<float, 4>;

// The histories of the attached node. Each add passes a record with the
// instant the link read it; the view repeats a record and its instant until
// the record is read again, even across an unplug, so only an instant later
// than the last one seen for that record adds a sample. A node of the same
// kind (the same node plugged in again) adds to the histories; a node of the
// other kind starts them afresh.
class NodeHistory {
  public:
    void add(Instant read_at, const GnssSample& s);
    void add(Instant read_at, const LinkSample& s);
    void add(Instant read_at, const ChannelSample& s);

    // The instant the plots end at: the window's clock, or a replay's position.
    void set_now(Instant now) { now_ = now; }
    Instant now() const { return now_; }

    NodeKind kind() const { return kind_; }
    const Series& gnss(GnssValue v) const { return gnss_[static_cast<size_t>(v)]; }
    const Series& rx(RxValue v) const { return rx_[static_cast<size_t>(v)]; }

  private:
    static bool anew(std::optional<Instant>& last, Instant read_at);
    void become(NodeKind kind);

    NodeKind kind_ = NodeKind::None;
    Instant now_{};
    // The latest instant seen of each record; kept when the kind changes, as
    // the link keeps the records of the other kind with their old instants.
    std::optional<Instant> readings_at_, link_stats_at_, channels_at_;
    std::array<Series, static_cast<size_t>(GnssValue::Count)> gnss_;
    std::array<Series, static_cast<size_t>(RxValue::Count)> rx_;
};

// Adds the records read anew in `view` to `history`, each at the instant it
// was read.
void take_samples(NodeHistory& history, const NodeView& view);

}  // namespace ui_history
