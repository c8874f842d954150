/*
 * Keeps timed samples in fixed rings and turns each ring into evenly spaced plot points. Every
 * accepted sample drops what has left the window, then recomputes the extremes and points, so the
 * getters only read stored results. The node's kind decides which set of series is fed, and a
 * change of kind empties both sets first.
 */
#include "src/ui/history.h"

#include <algorithm>
#include <cmath>

namespace ui_history {

namespace {

// Rounds down, not toward zero, so times just below zero get bin -1 instead of sharing bin 0.
int64_t bin_of(double t) { return static_cast<int64_t>(std::floor(t / kBinSeconds)); }

}  // namespace

void Series::add(double t, float value) {
    // A reading that is not a number has no place on a plot.
    if (!std::isfinite(value)) return;
    // Times in the ring never decrease; expiry and `rebuild` both rely on that.
    if (count_ > 0) t = std::max(t, times_[(head_ + count_ - 1) % kCapacity]);
    if (count_ == kCapacity) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    const size_t at = (head_ + count_) % kCapacity;
    times_[at] = t;
    values_[at] = value;
    ++count_;
    // Only whole bins of the window count, so a plot's points stay on the grid.
    const int64_t first_bin = bin_of(t) - (kBins - 1);
    // At t = 61.2 the bin is 122 and the first kept one 3, so samples before 1.5 s go. The new
    // sample always stays, which ends the loop.
    while (bin_of(times_[head_]) < first_bin) {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    rebuild();
}

void Series::clear() {
    head_ = 0;
    count_ = 0;
    current_ = min_ = max_ = 0.0f;
    points_count_ = 0;
}

// Needs at least one sample. Samples at 0.1, 0.3 and 1.2 s with values 5, 6 and 7 fall in bins 0,
// 0 and 2 and give the points 6, 6, 7.
void Series::rebuild() {
    const int64_t first = bin_of(times_[head_]);
    current_ = values_[(head_ + count_ - 1) % kCapacity];
    min_ = max_ = values_[head_];
    points_count_ = 0;
    int64_t bin = first;
    float held = values_[head_];
    for (size_t i = 0; i < count_; ++i) {
        const size_t k = (head_ + i) % kCapacity;
        const int64_t b = bin_of(times_[k]);
        // Bins passed without a sample hold the value before them.
        for (; bin < b; ++bin) points_[points_count_++] = held;
        held = values_[k];
        min_ = std::min(min_, held);
        max_ = std::max(max_, held);
    }
    points_[points_count_++] = held;
}

void NodeHistory::become(NodeKind kind) {
    if (kind_ == kind) return;
    for (Series& s : gnss_) s.clear();
    for (Series& s : rx_) s.clear();
    kind_ = kind;
}

void NodeHistory::add(double t, const GnssSample& s) {
    become(NodeKind::Gnss);
    // Same order as `GnssValue`, which indexes the series.
    const float values[] = {s.altitude, s.pressure, s.pitch, s.roll, s.yaw};
    for (size_t i = 0; i < gnss_.size(); ++i) gnss_[i].add(t, values[i]);
}

void NodeHistory::add(double t, const RxSample& s) {
    become(NodeKind::Rx);
    const float values[] = {s.rssi_1, s.rssi_2, s.link_quality, s.snr};
    for (size_t i = 0; i < 4; ++i) rx_[i].add(t, values[i]);
    if (s.channels) {
        for (size_t i = 0; i < 4; ++i) rx_[4 + i].add(t, (*s.channels)[i]);
    }
}

}  // namespace ui_history
