// The last minute of live values: what a plot and its caption are made of.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "src/ui/logic/history.h"

using namespace ui_history;

namespace {

const Instant kNow = Instant{} + std::chrono::hours(1);

// The instant `seconds` before kNow (after it when negative).
Instant ago(double seconds) {
    return kNow -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// x on the plot of a sample read `seconds` before now.
float x_of(double seconds) { return static_cast<float>(1.0 - seconds / 60.0); }

using Runs = std::vector<std::vector<PlotPoint>>;

Runs runs_of(const PlotLines& p) {
    Runs out;
    for (size_t i = 0; i < p.runs(); ++i) out.emplace_back(p.run(i).begin(), p.run(i).end());
    return out;
}

void expect_runs(const PlotLines& p, const Runs& expected) {
    const Runs got = runs_of(p);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), expected[r].size()) << "run " << r;
        for (size_t i = 0; i < got[r].size(); ++i) {
            EXPECT_NEAR(got[r][i].x, expected[r][i].x, 1e-6f) << "run " << r << " point " << i;
            EXPECT_EQ(got[r][i].y, expected[r][i].y) << "run " << r << " point " << i;
        }
    }
}

TEST(History, APlotDrawsEachSampleOfTheLastMinuteWhereItWasRead) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Sample {
        double ago;  // seconds before now
        float v;
    };
    struct Case {
        const char* what;
        Scale scale;
        std::vector<Sample> samples;
        Runs runs;
        float current, min, max;
    } cases[] = {
        // clang-format off
        {"older than the window: left out, with their extremes; the line starts at the "
         "first sample inside",
         Scale::Linear, {{75.0, -50.0f}, {60.4, 100.0f}, {60.0, 2.0f}, {59.5, 3.0f}},
         {{{0.0f, 2.0f}, {x_of(59.5), 3.0f}}}, 3.0f, 2.0f, 3.0f},
        {"unplugged for 5 s: the line breaks; 1 s apart is still joined",
         Scale::Linear, {{20.0, 1.0f}, {19.5, 2.0f}, {14.5, 3.0f}, {13.5, 4.0f}},
         {{{x_of(20.0), 1.0f}, {x_of(19.5), 2.0f}}, {{x_of(14.5), 3.0f}, {x_of(13.5), 4.0f}}},
         4.0f, 1.0f, 4.0f},
        {"a steady value ends at its last sample, short of now",
         Scale::Linear, {{4.0, 7.0f}, {3.5, 7.0f}, {3.0, 7.0f}},
         {{{x_of(4.0), 7.0f}, {x_of(3.5), 7.0f}, {0.95f, 7.0f}}}, 7.0f, 7.0f, 7.0f},
        {"yaw going round at 180°: no line across",
         Scale::Degrees, {{3.0, 170.0f}, {2.5, 179.0f}, {2.0, -178.0f}, {1.5, -170.0f}},
         {{{x_of(3.0), 170.0f}, {x_of(2.5), 179.0f}}, {{x_of(2.0), -178.0f}, {x_of(1.5), -170.0f}}},
         -170.0f, -178.0f, 179.0f},
        {"an angle swinging back less than 180° stays joined",
         Scale::Degrees, {{3.0, 90.0f}, {2.5, -89.0f}},
         {{{x_of(3.0), 90.0f}, {x_of(2.5), -89.0f}}}, -89.0f, -89.0f, 90.0f},
        {"a value that is no angle is joined however far it moves",
         Scale::Linear, {{3.0, 170.0f}, {2.5, -178.0f}},
         {{{x_of(3.0), 170.0f}, {x_of(2.5), -178.0f}}}, -178.0f, -178.0f, 170.0f},
        {"a lone sample, and one read after now (a replay's position) not yet shown",
         Scale::Linear, {{10.0, 5.0f}, {-1.0, 9.0f}}, {{{x_of(10.0), 5.0f}}}, 5.0f, 5.0f, 5.0f},
        {"not a number: left out", Scale::Linear, {{2.0, 1.0f}, {1.5, kNaN}, {1.0, 3.0f}},
         {{{x_of(2.0), 1.0f}, {x_of(1.0), 3.0f}}}, 3.0f, 1.0f, 3.0f},
        {"nothing within the minute", Scale::Linear, {{61.0, 5.0f}}, {}, 0.0f, 0.0f, 0.0f},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        for (const Sample& x : c.samples) s.add(ago(x.ago), x.v);
        const PlotLines p = plot_lines(s, kNow, c.scale);
        expect_runs(p, c.runs);
        EXPECT_EQ(p.empty(), c.runs.empty());
        EXPECT_EQ(p.current(), c.current);
        EXPECT_EQ(p.min(), c.min);
        EXPECT_EQ(p.max(), c.max);
    }
}

TEST(History, AMinuteAtTheReceiversPaceFillsThePlotFromEdgeToEdge) {
    Series s;
    for (int i = 900; i >= 0; --i) s.add(ago(i / 10.0), static_cast<float>(900 - i));  // 90 s
    const PlotLines p = plot_lines(s, kNow);
    ASSERT_EQ(p.runs(), 1u);
    ASSERT_EQ(p.run(0).size(), 601u);
    EXPECT_EQ(p.run(0).front(), (PlotPoint{0.0f, 300.0f}));
    EXPECT_EQ(p.run(0).back(), (PlotPoint{1.0f, 900.0f}));
    EXPECT_EQ(p.min(), 300.0f);
    // Later, with no new samples, the line moves left and the old end drops out.
    const PlotLines later = plot_lines(s, kNow + std::chrono::seconds(30));
    EXPECT_NEAR(later.run(0).back().x, 0.5f, 1e-6f);
    EXPECT_EQ(later.min(), 600.0f);
}

TEST(History, MoreSamplesThanTheRingHoldsDropTheOldest) {
    Series s;
    const int n = static_cast<int>(Series::kCapacity) + 500;
    for (int i = 0; i < n; ++i) s.add(ago((n - 1 - i) * 0.01), static_cast<float>(i));  // 15 s
    const PlotLines p = plot_lines(s, kNow);
    EXPECT_EQ(p.min(), static_cast<float>(n - Series::kCapacity));
    EXPECT_EQ(p.max(), static_cast<float>(n - 1));
}

TEST(History, OnlyARecordReadAnewAddsASample) {
    NodeHistory h;
    EXPECT_EQ(h.kind(), NodeKind::None);
    const GnssSample first{400.0f, 96.4f, 1.0f, 2.0f, 3.0f};
    h.add(ago(30.0), first);
    // The next view, before the readings are read again, repeats them.
    h.add(ago(30.0), first);
    EXPECT_EQ(h.kind(), NodeKind::Gnss);
    EXPECT_EQ(h.gnss(GnssValue::Altitude).size(), 1u);
    // Unplugged, then the same node again: its first views still hold the
    // old readings, and add nothing until the readings are read anew.
    h.add(ago(30.0), first);
    h.add(ago(20.0), GnssSample{410.0f, 96.3f, 1.0f, 2.0f, 4.0f});
    EXPECT_EQ(h.gnss(GnssValue::Yaw).size(), 2u);
    EXPECT_EQ(plot_lines(h.gnss(GnssValue::Altitude), kNow).runs(), 2u);

    // A receiver: the GNSS histories start afresh, and the link statistics
    // and the channels each add when they are read.
    h.add(ago(10.0), LinkSample{-60.0f, -65.0f, 98.0f, 7.0f});
    EXPECT_EQ(h.kind(), NodeKind::Rx);
    EXPECT_TRUE(h.gnss(GnssValue::Altitude).empty());
    EXPECT_EQ(h.rx(RxValue::Rssi2).size(), 1u);
    EXPECT_TRUE(h.rx(RxValue::Ch1).empty());
    h.add(ago(9.9), ChannelSample{992.0f, 172.0f, 1811.0f, 500.0f});
    h.add(ago(9.9), ChannelSample{992.0f, 172.0f, 1811.0f, 500.0f});
    EXPECT_EQ(h.rx(RxValue::Ch3).size(), 1u);
    EXPECT_EQ(h.rx(RxValue::Snr).size(), 1u);

    // The GNSS node again: the readings it left in the view are not new.
    h.add(ago(20.0), GnssSample{410.0f, 96.3f, 1.0f, 2.0f, 4.0f});
    EXPECT_EQ(h.kind(), NodeKind::Rx);
    h.add(ago(1.0), GnssSample{420.0f, 96.2f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(h.rx(RxValue::Rssi1).empty());
    EXPECT_EQ(h.gnss(GnssValue::Altitude).size(), 1u);
}

}  // namespace
