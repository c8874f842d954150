/*
 * Stores the recent readings of the attached node and turns one value of them into the lines of a
 * plot. take_samples picks the records that fit the node's configuration and hands them to
 * NodeHistory, which refuses repeats and stores each record as a row in a Samples ring. A Series
 * exposes one column of that ring to plot_lines and nearest_sample, which find the visible rows by
 * binary search. That search needs times that never fall within a ring, a rule Samples::add
 * enforces.
 */
#include "src/ui/logic/history.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/contract.h"
#include "maths/angles.h"
#include "src/records/units.h"

namespace ui_history {

Clock::duration span_length(Span span) {
    switch (span) {
        case Span::Seconds10: return std::chrono::seconds(10);
        case Span::Seconds60: return std::chrono::seconds(60);
        case Span::Minutes10: return std::chrono::minutes(10);
    }
    return std::chrono::seconds(60);
}

const char* span_text(Span span) {
    switch (span) {
        case Span::Seconds10: return "10 s";
        case Span::Seconds60: return "60 s";
        case Span::Minutes10: return "10 min";
    }
    return "60 s";
}

// slot() wraps by masking with capacity() - 1, which works only for powers of two; grow() starts
// at 64 and doubles, reaching 8192 exactly.
static_assert((Samples::kCapacity & (Samples::kCapacity - 1)) == 0);

void Samples::add(Instant at, std::span<const double> values) {
    NW_REQUIRE(values.size() == width_);
    // One older than the latest has no place in the ring's order.
    if (count_ > 0 && at < time(count_ - 1)) return;
    // An empty ring has capacity 0 and count 0, so the first row passes through here too and gets
    // its storage before slot() is used.
    if (count_ == capacity()) {
        if (capacity() < kCapacity) {
            grow();
        } else {
            head_ = (head_ + 1) & (capacity() - 1);
            --count_;
        }
    }
    const size_t k = slot(count_);
    times_[k] = at;
    for (size_t c = 0; c < width_; ++c) {
        if (precise_) {
            doubles_[k * width_ + c] = values[c];
        } else {
            floats_[k * width_ + c] = static_cast<float>(values[c]);
        }
    }
    ++count_;
    // The row just added is at `at` itself, so the loop stops there at the latest and time(0)
    // stays valid. A row exactly kHistory old is kept.
    while (time(0) < at - kHistory) {
        head_ = (head_ + 1) & (capacity() - 1);
        --count_;
    }
}

void Samples::grow() {
    const size_t bigger = std::max<size_t>(64, capacity() * 2);
    std::vector<Instant> times(bigger);
    std::vector<double> doubles(precise_ ? bigger * width_ : 0);
    std::vector<float> floats(precise_ ? 0 : bigger * width_);
    // Rows are laid out from index 0 because the mask changes with the capacity. With 64 slots and
    // head_ at 3, row 61 sits at slot 0 and moves to index 61; slot() and time() must still see
    // the old vectors here.
    for (size_t i = 0; i < count_; ++i) {
        times[i] = time(i);
        const size_t from = slot(i) * width_;
        for (size_t c = 0; c < width_; ++c) {
            if (precise_) {
                doubles[i * width_ + c] = doubles_[from + c];
            } else {
                floats[i * width_ + c] = floats_[from + c];
            }
        }
    }
    times_ = std::move(times);
    doubles_ = std::move(doubles);
    floats_ = std::move(floats);
    head_ = 0;
}

Samples& Samples::operator=(Samples&& other) noexcept {
    width_ = other.width_;
    precise_ = other.precise_;
    times_ = std::move(other.times_);
    doubles_ = std::move(other.doubles_);
    floats_ = std::move(other.floats_);
    head_ = std::exchange(other.head_, 0);
    count_ = std::exchange(other.count_, 0);
    // capacity() is the length of times_, so the emptied ring must have no length either; its next
    // add then grows it from scratch.
    other.times_.clear();
    other.doubles_.clear();
    other.floats_.clear();
    return *this;
}

void Samples::clear() {
    times_ = {};
    doubles_ = {};
    floats_ = {};
    head_ = 0;
    count_ = 0;
}

size_t PlotLines::longest_run() const {
    size_t longest = 0;
    for (const Run& r : runs_) longest = std::max(longest, r.count);
    return longest;
}

void PlotLines::point(float x, double y) {
    // A run must already be open, as back() on an empty vector is undefined. Points land at the
    // end of points_, so only the newest run can grow and each stays one contiguous stretch.
    points_.push_back({x, y});
    ++runs_.back().count;
}

namespace {

// The first sample for which `before` (of its time) is false: the samples'
// times rise, so `before` is true for a leading run only.
template <class Before>
size_t first_not(const Series& s, Before before) {
    // `before` holds for all samples below lo and for none from hi on. The result is s.size() when
    // it holds throughout, and 0 for an empty series.
    size_t lo = 0, hi = s.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (before(s.time(mid))) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The first sample read at or after `t`.
size_t first_at_or_after(const Series& s, Instant t) {
    return first_not(s, [t](Instant at) { return at < t; });
}

// The first sample read after `t`.
size_t first_after(const Series& s, Instant t) {
    return first_not(s, [t](Instant at) { return at <= t; });
}

// The samples of one pixel column of a thinned plot: its first, lowest,
// highest and last, which are all a line needs at that width.
struct Column {
    int index = -1;
    PlotPoint first, low, high, last;
    size_t first_i = 0, low_i = 0, high_i = 0, last_i = 0;

    void start(int c, PlotPoint p, size_t i) {
        index = c;
        first = low = high = last = p;
        first_i = low_i = high_i = last_i = i;
    }
    void take(PlotPoint p, size_t i) {
        if (p.y < low.y) low = p, low_i = i;
        if (p.y > high.y) high = p, high_i = i;
        last = p;
        last_i = i;
    }
    // Its points in the order they were read, each once.
    template <class Out>
    void emit(Out&& out) const {
        if (index < 0) return;
        std::pair<size_t, PlotPoint> kept[] = {
            {first_i, first}, {low_i, low}, {high_i, high}, {last_i, last}};
        // One sample can fill several roles: for values 3, 5, 4 the first is also the lowest.
        // Sorting by sample index restores reading order and puts such repeats side by side, where
        // the loop skips them, leaving three points.
        std::sort(std::begin(kept), std::end(kept),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < 4; ++k) {
            if (k > 0 && kept[k].first == kept[k - 1].first) continue;
            out(kept[k].second);
        }
    }
};

}  // namespace

void plot_lines(const Series& s, Instant now, Clock::duration span, Scale scale, int columns,
                PlotLines& out) {
    // clear() keeps the vectors' storage for the next frame. The reset comes before the span check
    // so that a zero or negative span leaves an empty plot, not the last one.
    out.points_.clear();
    out.runs_.clear();
    out.current_ = out.min_ = out.max_ = 0.0;
    if (span <= Clock::duration::zero()) return;
    const Instant from = now - span;
    const size_t begin = first_at_or_after(s, from);
    const size_t end = first_after(s, now);
    const double length = std::chrono::duration<double>(span).count();
    const bool thin = columns > 0 && end > begin && end - begin > 2 * static_cast<size_t>(columns);
    const auto emit = [&out](PlotPoint p) { out.point(p.x, p.y); };
    Column column;
    bool have_previous = false;
    Instant previous_at{};
    double previous = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const Instant at = s.time(i);
        const double v = s.value(i);
        // A reading that is not a number has no place on a plot.
        if (!std::isfinite(v)) continue;
        // The comparison is with the last finite sample, so a skipped reading does not break the
        // line by itself: its neighbours still join if they are within kGap. On the Degrees scale
        // 179 to -179 is a step of 358 and starts a new run.
        const bool joined = have_previous && at - previous_at <= kGap &&
                            !(scale == Scale::Degrees && std::abs(v - previous) > 180.0);
        const double age = std::chrono::duration<double>(now - at).count();
        const PlotPoint p{static_cast<float>(1.0 - age / length), v};
        if (!joined) {
            // The pending column belongs to the run that is ending, so it must be written before
            // the new run records its first index. Resetting it makes this sample start a column
            // even in the same pixel.
            column.emit(emit);
            column = Column{};
            out.runs_.push_back({out.points_.size(), 0});
        }
        if (thin) {
            // A sample at `now` has x = 1, which would give the column past the right edge.
            const int c =
                std::clamp(static_cast<int>(p.x * static_cast<float>(columns)), 0, columns - 1);
            if (c != column.index) {
                column.emit(emit);
                column.start(c, p, i);
            } else {
                column.take(p, i);
            }
        } else {
            out.point(p.x, p.y);
        }
        // The first finite sample seeds both limits, as their reset value of 0 would otherwise
        // count as a reading. Thinning does not affect them.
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
    // The last column is still pending when the samples run out; without thinning it was never
    // started and adds nothing.
    column.emit(emit);
}

PlotLines plot_lines(const Series& s, Instant now, Clock::duration span, Scale scale) {
    PlotLines out;
    plot_lines(s, now, span, scale, 0, out);
    return out;
}

std::optional<Nearest> nearest_sample(const Series& s, Instant now, Clock::duration span, float x) {
    if (span <= Clock::duration::zero()) return std::nullopt;
    const double length = std::chrono::duration<double>(span).count();
    const double ago = (1.0 - std::clamp(static_cast<double>(x), 0.0, 1.0)) * length;
    const Instant target =
        now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ago));
    const size_t begin = first_at_or_after(s, now - span);
    const size_t end = first_after(s, now);
    const size_t split = std::clamp(first_at_or_after(s, target), begin, end);
    std::optional<size_t> best;
    // The nearest number on each side of the mouse; a value that is not one is
    // not on the plot.
    for (size_t i = split; i < end; ++i) {
        if (std::isfinite(s.value(i))) {
            best = i;
            break;
        }
    }
    // Looking at i - 1 keeps the unsigned index from running below begin. The strict comparison
    // gives a tie to the later sample: with the target at 10.0 s and samples at 9.9 and 10.1, the
    // second wins.
    for (size_t i = split; i > begin; --i) {
        if (!std::isfinite(s.value(i - 1))) continue;
        if (!best || target - s.time(i - 1) < s.time(*best) - target) best = i - 1;
        break;
    }
    if (!best) return std::nullopt;
    const double before = std::chrono::duration<double>(now - s.time(*best)).count();
    return Nearest{before, s.value(*best), static_cast<float>(1.0 - before / length)};
}

NodeKind kind_of(Value v) {
    return static_cast<size_t>(v) < kGnssValues ? NodeKind::Gnss : NodeKind::Rx;
}

Series NodeHistory::series(Value v) const {
    // The column follows from the enumerator's position: LinkQuality is 9, and 9 - 7 is column 2
    // of link_stats_. The Series points into this history, which must outlive it.
    const size_t i = static_cast<size_t>(v);
    if (i < kGnssValues) return Series(readings_, i);
    if (i < kGnssValues + kLinkValues) return Series(link_stats_, i - kGnssValues);
    NW_REQUIRE(v < Value::Count);
    return Series(channels_, i - kGnssValues - kLinkValues);
}

bool NodeHistory::anew(std::optional<Instant>& last, Instant read_at) {
    // An equal instant is a repeat and is refused, though Samples::add alone would take it.
    if (last && read_at <= *last) return false;
    last = read_at;
    return true;
}

void NodeHistory::become(NodeKind kind) {
    if (kind_ == kind) return;
    readings_.clear();
    link_stats_.clear();
    channels_.clear();
    kind_ = kind;
}

void NodeHistory::add(Instant read_at, const GnssSample& s) {
    // The repeat check comes first: an old record of the other kind must not reach become(), which
    // would clear the histories.
    if (!anew(readings_at_, read_at)) return;
    become(NodeKind::Gnss);
    // series() finds a value by its position here, so the order must follow Value; the assertion
    // checks only the count.
    const double values[] = {s.altitude, s.pressure, s.pitch,    s.roll,
                             s.yaw,      s.latitude, s.longitude};
    static_assert(std::size(values) == kGnssValues);
    readings_.add(read_at, values);
}

void NodeHistory::add(Instant read_at, const LinkSample& s) {
    if (!anew(link_stats_at_, read_at)) return;
    become(NodeKind::Rx);
    const double values[] = {s.rssi_1,  s.rssi_2,        s.link_quality,          s.snr,
                             s.rf_mode, s.downlink_rssi, s.downlink_link_quality, s.downlink_snr};
    static_assert(std::size(values) == kLinkValues);
    link_stats_.add(read_at, values);
}

void NodeHistory::add(Instant read_at, const ChannelSample& s) {
    if (!anew(channels_at_, read_at)) return;
    become(NodeKind::Rx);
    channels_.add(read_at, s);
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
                                        e.yaw * kDegreesPerRadian, units_to_degrees(n.lat),
                                        units_to_degrees(n.lon)});
                   },
                   [&](const ConfigRx&) {
                       const LinkStats& l = n.link_stats;
                       // Braces refuse a non-constant integer where a double is wanted, hence the
                       // explicit conversion.
                       const auto f = [](auto v) { return static_cast<double>(v); };
                       if (n.read_at.link_stats) {
                           h.add(*n.read_at.link_stats,
                                 LinkSample{f(rssi_dbm(l.uplink_rssi_1)),
                                            f(rssi_dbm(l.uplink_rssi_2)), f(l.uplink_link_quality),
                                            f(l.uplink_snr), f(l.rf_mode), f(l.downlink_rssi),
                                            f(l.downlink_link_quality), f(l.downlink_snr)});
                       }
                       // The link statistics and the channels carry separate instants, so one call
                       // may add either, both or neither.
                       if (n.read_at.channels && n.channel_data) {
                           ChannelSample ch{};
                           for (size_t i = 0; i < kChannels; ++i) {
                               ch[i] = f(n.channel_data->channels[i]);
                           }
                           h.add(*n.read_at.channels, ch);
                       }
                   },
               },
               n.config);
}

}  // namespace ui_history
