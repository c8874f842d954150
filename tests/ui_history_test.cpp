// The last minute of live values: what a plot and its caption are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "src/ui/history.h"

using namespace ui_history;

namespace {

std::vector<float> points(const Series& s) { return {s.points().begin(), s.points().end()}; }

TEST(History, PointsAreTheLatestSampleOfEachHalfSecondHeldOverGaps) {
    struct Sample {
        double t;
        float v;
    };
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        std::vector<float> points;
        float current, min, max;
    } cases[] = {
        // clang-format off
        {"one sample", {{10.1, 3.0f}}, {3.0f}, 3.0f, 3.0f, 3.0f},
        {"two in a bin: the later one", {{10.1, 3.0f}, {10.3, 4.0f}}, {4.0f}, 4.0f, 3.0f, 4.0f},
        {"a gap holds the value before it",
         {{10.0, 1.0f}, {10.2, 2.0f}, {12.0, 5.0f}},
         {2.0f, 2.0f, 2.0f, 2.0f, 5.0f}, 5.0f, 1.0f, 5.0f},
        {"time running backwards counts as the last time",
         {{10.0, 1.0f}, {9.0, 2.0f}}, {2.0f}, 2.0f, 1.0f, 2.0f},
        {"values that are not numbers are left out",
         {{10.0, 1.0f}, {10.6, std::numeric_limits<float>::quiet_NaN()},
          {11.1, std::numeric_limits<float>::infinity()}, {11.2, -1.0f}},
         {1.0f, 1.0f, -1.0f}, -1.0f, -1.0f, 1.0f},
        {"samples older than the window go, with their extremes",
         {{0.0, 100.0f}, {30.0, 2.0f}, {60.4, 3.0f}}, {}, 3.0f, 2.0f, 3.0f},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        EXPECT_TRUE(s.empty());
        for (const Sample& x : c.samples) s.add(x.t, x.v);
        if (!c.points.empty()) {
            EXPECT_EQ(points(s), c.points);
        }
        EXPECT_EQ(s.current(), c.current);
        EXPECT_EQ(s.min(), c.min);
        EXPECT_EQ(s.max(), c.max);
    }
}

TEST(History, AMinuteAtTenSamplesASecondFillsEveryBin) {
    Series s;
    for (int i = 0; i <= 900; ++i) s.add((10000 + i) / 10.0, static_cast<float>(i));  // 90 s
    ASSERT_EQ(s.points().size(), static_cast<size_t>(kBins));
    EXPECT_EQ(s.points().back(), 900.0f);
    EXPECT_EQ(s.current(), 900.0f);
    EXPECT_EQ(s.max(), 900.0f);
    // The oldest kept sample is within the last 60 s.
    EXPECT_GE(s.min(), 900.0f - 600.0f);
    EXPECT_LE(s.min(), 900.0f - 590.0f);
    EXPECT_EQ(s.points().front(), s.min() + 4.0f);  // the latest of the first bin's five
}

TEST(History, MoreSamplesThanTheRingHoldsDropTheOldest) {
    Series s;
    const int n = static_cast<int>(Series::kCapacity) + 500;
    for (int i = 0; i < n; ++i) s.add(i * 0.01, static_cast<float>(i));  // 15 s
    EXPECT_EQ(s.min(), static_cast<float>(n - Series::kCapacity));
    EXPECT_EQ(s.max(), static_cast<float>(n - 1));
}

TEST(History, KeptAcrossAReplugOfTheSameKindAndStartedAfreshForTheOtherKind) {
    NodeHistory h;
    EXPECT_EQ(h.kind(), NodeKind::None);
    h.add(1.0, GnssSample{400.0f, 96.4f, 1.0f, 2.0f, 3.0f});
    // Unplugged for a while (no samples), then the same kind again.
    h.add(9.0, GnssSample{410.0f, 96.3f, 1.0f, 2.0f, 3.0f});
    EXPECT_EQ(h.kind(), NodeKind::Gnss);
    EXPECT_EQ(h.gnss(GnssValue::Altitude).min(), 400.0f);
    EXPECT_EQ(h.gnss(GnssValue::Altitude).max(), 410.0f);
    EXPECT_EQ(h.gnss(GnssValue::Yaw).current(), 3.0f);

    RxSample r{-60.0f, -65.0f, 98.0f, 7.0f, std::nullopt};
    h.add(10.0, r);
    EXPECT_EQ(h.kind(), NodeKind::Rx);
    EXPECT_TRUE(h.gnss(GnssValue::Altitude).empty());
    EXPECT_EQ(h.rx(RxValue::Rssi2).current(), -65.0f);
    EXPECT_TRUE(h.rx(RxValue::Ch1).empty());  // no channel data yet
    r.channels = std::array<float, 4>{992.0f, 172.0f, 1811.0f, 500.0f};
    h.add(10.5, r);
    EXPECT_EQ(h.rx(RxValue::Ch3).current(), 1811.0f);
    EXPECT_EQ(h.rx(RxValue::Snr).points().size(), 2u);

    h.add(11.0, GnssSample{420.0f, 96.2f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(h.rx(RxValue::Rssi1).empty());
    EXPECT_EQ(h.gnss(GnssValue::Altitude).min(), 420.0f);
}

}  // namespace
