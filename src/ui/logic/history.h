// The last ten minutes of the values people watch for noise, drift and range,
// kept in memory only, and what a plot of it draws. Pure: each sample carries
// the instant the link read it, and whoever draws passes the instant to draw
// at and how far back to reach.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "src/core/link.h"

namespace ui_history {

// How far back the history reaches: the widest span a plot can show.
inline constexpr auto kHistory = std::chrono::minutes(10);
// Two samples further apart than this are not joined on a plot: the node sent
// nothing between them (it was unplugged, or stopped answering), and a line
// across would show values nobody read. The link's answer time-out: after as
// long without an answer, the window shows the node as gone.
inline constexpr auto kGap = std::chrono::milliseconds(1000);

// How far back the plots reach.
enum class Span : uint8_t { Seconds10, Seconds60, Minutes10 };
inline constexpr Span kSpans[] = {Span::Seconds10, Span::Seconds60, Span::Minutes10};
Clock::duration span_length(Span span);
// "10 s", "60 s", "10 min".
const char* span_text(Span span);

// Rows of timed values, read together (the values of one record), oldest
// first. A ring that grows as it fills, up to kCapacity rows, so that a short
// history costs little and adding a row allocates only while it grows.
class Samples {
  public:
    // `precise`: values kept as doubles (a latitude to the centimetre), else
    // as floats, which hold the receiver's whole numbers exactly in half the
    // memory.
    explicit Samples(size_t width, bool precise = false) : width_(width), precise_(precise) {}
    Samples(const Samples&) = default;
    Samples& operator=(const Samples&) = default;
    // The one moved from is left empty.
    Samples(Samples&& other) noexcept : width_(other.width_), precise_(other.precise_) {
        *this = std::move(other);
    }
    Samples& operator=(Samples&& other) noexcept;

    // A row read at `at`. One older than the latest row is left out; rows
    // kHistory older than `at` are dropped. A value that is not a finite
    // number is kept as it is and left out of the plots.
    void add(Instant at, std::span<const double> values);
    // Drops every row and gives back the memory.
    void clear();

    size_t width() const { return width_; }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    Instant time(size_t i) const { return times_[slot(i)]; }
    double value(size_t i, size_t column) const {
        const size_t k = slot(i) * width_ + column;
        return precise_ ? doubles_[k] : static_cast<double>(floats_[k]);
    }

    // Ten minutes at the receiver's ten samples a second, with room over.
    static constexpr size_t kCapacity = 8192;

  private:
    size_t slot(size_t i) const { return (head_ + i) & (capacity() - 1); }
    size_t capacity() const { return times_.size(); }
    void grow();

    size_t width_;
    bool precise_;
    std::vector<Instant> times_;   // a power of two long, or empty
    std::vector<double> doubles_;  // when precise
    std::vector<float> floats_;    // when not
    size_t head_ = 0;              // oldest row
    size_t count_ = 0;
};

// One column of a Samples: one value over time.
class Series {
  public:
    Series(const Samples& samples, size_t column) : samples_(&samples), column_(column) {}
    bool empty() const { return samples_->empty(); }
    size_t size() const { return samples_->size(); }
    Instant time(size_t i) const { return samples_->time(i); }
    double value(size_t i) const { return samples_->value(i, column_); }

  private:
    const Samples* samples_;
    size_t column_;
};

// How consecutive values relate.
enum class Scale : uint8_t {
    Linear,
    // An angle in -180..180°: a step of more than 180° is the angle going
    // round, not a swing across the whole range.
    Degrees,
};

// A point of a plot: x from 0 at the left edge (`now` - span) to 1 at `now`,
// y the value.
struct PlotPoint {
    float x = 0.0f;
    double y = 0.0;
    bool operator==(const PlotPoint&) const = default;
};

// What a plot draws at one instant: lines through the samples of the span,
// each sample where it was read, broken where nothing was read (see kGap) and
// where an angle goes round. A run of one point is a lone sample. Reused from
// frame to frame, it allocates only when a plot needs more points than before.
class PlotLines {
  public:
    // No sample in the span: the caption says so.
    bool empty() const { return points_.empty(); }
    // Over the samples in the span only (0 when empty).
    double current() const { return current_; }  // the latest sample's value
    double min() const { return min_; }
    double max() const { return max_; }

    size_t runs() const { return runs_.size(); }
    std::span<const PlotPoint> run(size_t i) const {
        return {points_.data() + runs_[i].first, runs_[i].count};
    }
    // The most points any run has.
    size_t longest_run() const;

  private:
    friend void plot_lines(const Series& s, Instant now, Clock::duration span, Scale scale,
                           int columns, PlotLines& out);
    struct Run {
        size_t first = 0;
        size_t count = 0;
    };
    void point(float x, double y);
    std::vector<PlotPoint> points_;
    std::vector<Run> runs_;
    double current_ = 0.0, min_ = 0.0, max_ = 0.0;
};

// The plot of `s` with its right edge at `now`, reaching `span` back: the
// samples read from `now` - span to `now`, both included. A line that would
// cross the left edge starts at the first sample inside instead, so that
// everything drawn lies within the span's min and max. Samples after `now`
// are not shown yet. An angle going round (Scale::Degrees) breaks the line
// rather than unwrap it, which would leave the -180..180 range.
// `columns` is the plot's width in pixels: when the span holds more than two
// samples a column, each column keeps only its first, lowest, highest and
// last sample, which draw the same line at that width (0: keep every sample).
void plot_lines(const Series& s, Instant now, Clock::duration span, Scale scale, int columns,
                PlotLines& out);
PlotLines plot_lines(const Series& s, Instant now, Clock::duration span,
                     Scale scale = Scale::Linear);

// The sample of `s` in the span nearest in time to the point `x` of the
// plot's width (0 at its left edge, 1 at `now`): how long before `now` it was
// read, and its value. None when the span holds none.
struct Nearest {
    double seconds_before = 0.0;
    double value = 0.0;
    float x = 0.0f;  // where it is drawn
    bool operator==(const Nearest&) const = default;
};
std::optional<Nearest> nearest_sample(const Series& s, Instant now, Clock::duration span, float x);

enum class NodeKind : uint8_t { None, Gnss, Rx };

// Every value a plot can show: the GNSS node's readings, then the receiver's
// link statistics (the numbers, not the words) and its 16 channels.
enum class Value : uint8_t {
    Altitude,
    Pressure,
    Pitch,
    Roll,
    Yaw,
    Latitude,
    Longitude,
    Rssi1,
    Rssi2,
    LinkQuality,
    Snr,
    RfMode,
    DownlinkRssi,
    DownlinkLinkQuality,
    DownlinkSnr,
    Ch1,
    Ch16 = Ch1 + 15,
    Count,
};
inline constexpr size_t kGnssValues = 7;
inline constexpr size_t kLinkValues = 8;
inline constexpr size_t kChannels = 16;
inline constexpr Value channel(int index) {  // index 0 = channel 1
    return static_cast<Value>(static_cast<int>(Value::Ch1) + index);
}
NodeKind kind_of(Value v);

// The values of a GNSS node's readings.
struct GnssSample {
    double altitude = 0.0;  // m
    double pressure = 0.0;  // kPa
    double pitch = 0.0;     // degrees
    double roll = 0.0;
    double yaw = 0.0;
    double latitude = 0.0;  // degrees
    double longitude = 0.0;
};

// The numbers of a receiver's link statistics, as the panel shows them.
struct LinkSample {
    double rssi_1 = 0.0;  // dBm (negative)
    double rssi_2 = 0.0;
    double link_quality = 0.0;
    double snr = 0.0;
    double rf_mode = 0.0;
    double downlink_rssi = 0.0;
    double downlink_link_quality = 0.0;
    double downlink_snr = 0.0;
};

// The 16 channels of a receiver.
using ChannelSample = std::array<double, kChannels>;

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
    Series series(Value v) const;

  private:
    static bool anew(std::optional<Instant>& last, Instant read_at);
    void become(NodeKind kind);

    NodeKind kind_ = NodeKind::None;
    Instant now_{};
    // The latest instant seen of each record; kept when the kind changes, as
    // the link keeps the records of the other kind with their old instants.
    std::optional<Instant> readings_at_, link_stats_at_, channels_at_;
    Samples readings_{kGnssValues, true};
    Samples link_stats_{kLinkValues};
    Samples channels_{kChannels};
};

// Adds the records read anew in `view` to `history`, each at the instant it
// was read.
void take_samples(NodeHistory& history, const NodeView& view);

}  // namespace ui_history
