// The last minutes of live values: what a plot, its caption and its hover
// readout are made of, and the choices the user makes about the plots.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/ui/logic/history.h"
#include "src/ui/logic/plot_choice.h"

using namespace ui_history;

namespace {

const Instant kNow = Instant{} + std::chrono::hours(1);

// The instant `seconds` before kNow (after it when negative).
Instant ago(double seconds) {
    return kNow -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

constexpr auto kMinute = std::chrono::seconds(60);

// One value over time.
struct OneValue {
    Samples samples{1, true};
    void add(Instant at, double v) { samples.add(at, std::span<const double>(&v, 1)); }
    Series series() const { return Series(samples, 0); }
};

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
        double current, min, max;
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
        OneValue s;
        for (const Sample& x : c.samples) s.add(ago(x.ago), x.v);
        const PlotLines p = plot_lines(s.series(), kNow, kMinute, c.scale);
        expect_runs(p, c.runs);
        EXPECT_EQ(p.empty(), c.runs.empty());
        EXPECT_EQ(p.current(), c.current);
        EXPECT_EQ(p.min(), c.min);
        EXPECT_EQ(p.max(), c.max);
    }
}

TEST(History, AMinuteAtTheReceiversPaceFillsThePlotFromEdgeToEdge) {
    OneValue s;
    for (int i = 900; i >= 0; --i) s.add(ago(i / 10.0), 900 - i);  // 90 s
    const PlotLines p = plot_lines(s.series(), kNow, kMinute);
    ASSERT_EQ(p.runs(), 1u);
    ASSERT_EQ(p.run(0).size(), 601u);
    EXPECT_EQ(p.run(0).front(), (PlotPoint{0.0f, 300.0f}));
    EXPECT_EQ(p.run(0).back(), (PlotPoint{1.0f, 900.0f}));
    EXPECT_EQ(p.min(), 300.0f);
    // Later, with no new samples, the line moves left and the old end drops out.
    const PlotLines later = plot_lines(s.series(), kNow + std::chrono::seconds(30), kMinute);
    EXPECT_NEAR(later.run(0).back().x, 0.5f, 1e-6f);
    EXPECT_EQ(later.min(), 600.0f);
}

TEST(History, TheRingGrowsAsItFillsThenDropsTheOldest) {
    OneValue s;
    // Growing keeps every row in order.
    for (int i = 0; i < 100; ++i) s.add(ago(50.0 - i * 0.1), i);
    ASSERT_EQ(s.samples.size(), 100u);
    EXPECT_EQ(s.samples.value(99, 0), 99.0);
    EXPECT_EQ(s.samples.time(0), ago(50.0));
    // More than it holds, faster than a receiver: the oldest go.
    OneValue fast;
    const int n = static_cast<int>(Samples::kCapacity) + 500;
    for (int i = 0; i < n; ++i) fast.add(ago((n - 1 - i) * 0.01), i);  // 87 s
    const PlotLines p = plot_lines(fast.series(), kNow, std::chrono::minutes(10));
    EXPECT_EQ(p.min(), static_cast<double>(n - Samples::kCapacity));
    EXPECT_EQ(p.max(), static_cast<double>(n - 1));
    // Ten minutes is all the history keeps, at any pace.
    OneValue slow;
    for (int i = 0; i <= 700; ++i) slow.add(ago(700 - i), i);
    EXPECT_EQ(slow.samples.size(), 601u);
    EXPECT_EQ(slow.samples.time(0), ago(600));
    slow.samples.clear();
    EXPECT_TRUE(slow.samples.empty());
    // Kept as floats: a receiver's whole numbers stay whole.
    Samples floats(2);
    for (int i = 0; i < 100; ++i) {
        const double row[] = {992.0 + i, -128.0 + i};
        floats.add(ago(10.0 - i * 0.1), row);
    }
    EXPECT_EQ(floats.value(99, 0), 1091.0);
    EXPECT_EQ(floats.value(99, 1), -29.0);
}

TEST(History, EachSpanShowsItsOwnStretchOfTheSameHistory) {
    OneValue s;
    for (int i = 6000; i >= 0; --i) s.add(ago(i / 10.0), -i / 10.0);  // 10 min, the value its age
    for (const auto& [span, oldest] :
         {std::pair{Span::Seconds10, -10.0}, {Span::Seconds60, -60.0}, {Span::Minutes10, -600.0}}) {
        SCOPED_TRACE(span_text(span));
        const PlotLines p = plot_lines(s.series(), kNow, span_length(span));
        EXPECT_NEAR(p.min(), oldest, 1e-9);
        EXPECT_EQ(p.max(), 0.0);
        EXPECT_EQ(p.run(0).front().x, 0.0f);
    }
}

TEST(History, AWidePlotKeepsEachPixelsFirstLowestHighestAndLast) {
    // Ten minutes at the receiver's pace with an unplug, on 300 pixels: 20
    // samples a pixel.
    OneValue s;
    for (int i = 6000; i >= 0; --i) {
        if (i > 3000 && i < 3050) continue;  // 5 s with nothing read
        s.add(ago(i / 10.0), std::sin(i * 0.37) * 100.0 + i);
    }
    const auto span = std::chrono::minutes(10);
    const PlotLines all = plot_lines(s.series(), kNow, span);
    PlotLines thin;
    plot_lines(s.series(), kNow, span, Scale::Linear, 300, thin);
    ASSERT_EQ(thin.runs(), all.runs());
    EXPECT_EQ(thin.min(), all.min());
    EXPECT_EQ(thin.max(), all.max());
    EXPECT_EQ(thin.current(), all.current());
    for (size_t r = 0; r < all.runs(); ++r) {
        SCOPED_TRACE(r);
        const auto a = all.run(r), t = thin.run(r);
        EXPECT_EQ(t.front(), a.front());
        EXPECT_EQ(t.back(), a.back());
        EXPECT_LE(t.size(), 4 * 300u);
        // Every pixel column spans the same values, in the order read.
        const auto column = [](float x) { return std::min(static_cast<int>(x * 300.0f), 299); };
        std::map<int, std::pair<double, double>> want, got;
        const auto take = [&](auto& m, const PlotPoint& p) {
            auto [it, added] = m.try_emplace(column(p.x), p.y, p.y);
            it->second.first = std::min(it->second.first, p.y);
            it->second.second = std::max(it->second.second, p.y);
        };
        for (const PlotPoint& p : a) take(want, p);
        for (size_t i = 0; i < t.size(); ++i) {
            take(got, t[i]);
            if (i > 0) {
                EXPECT_LE(t[i - 1].x, t[i].x);
            }
        }
        EXPECT_EQ(got, want);
    }
    // Few samples a pixel: every sample is kept.
    plot_lines(s.series(), kNow, std::chrono::seconds(10), Scale::Linear, 300, thin);
    EXPECT_EQ(thin.run(0).size(), 101u);
}

TEST(History, TheReadoutIsTheSampleNearestTheMouseInTime) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    OneValue s;
    for (const auto& [seconds, v] :
         {std::pair{40.0, 1.0}, {30.0, 2.0}, {29.0, kNaN}, {20.0, 3.0}, {-1.0, 9.0}}) {
        s.add(ago(seconds), v);
    }
    struct Case {
        double mouse_ago;  // where the mouse is, in seconds before now
        std::optional<double> seconds_before, value;
    } cases[] = {
        {60.0, 40.0, 1.0},  // left of every sample: the oldest in the span
        {34.0, 30.0, 2.0},  // nearer the later one
        {36.0, 40.0, 1.0},  // nearer the earlier one
        {29.0, 30.0, 2.0},  // on a value that is not a number: the nearest number
        {0.0, 20.0, 3.0},   // right edge: one read after now is not on the plot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mouse_ago);
        const auto n =
            nearest_sample(s.series(), kNow, kMinute, static_cast<float>(1.0 - c.mouse_ago / 60.0));
        ASSERT_TRUE(n);
        EXPECT_NEAR(n->seconds_before, *c.seconds_before, 1e-9);
        EXPECT_EQ(n->value, *c.value);
        EXPECT_NEAR(n->x, x_of(*c.seconds_before), 1e-6f);
    }
    // Nothing in the span: nothing to read.
    EXPECT_FALSE(nearest_sample(s.series(), kNow, std::chrono::seconds(10), 0.5f));
    EXPECT_EQ(readout_time(12.34, false), "12.3 s before now");
    EXPECT_EQ(readout_time(0.0, true), "0.0 s before the pause");
    EXPECT_EQ(readout_value(Value::Altitude, 402.06), "402.1 m");
    EXPECT_EQ(readout_value(Value::Yaw, -45.0), "-45.0\u00B0");
    EXPECT_EQ(readout_value(Value::Latitude, 47.123456789), "47.1234568\u00B0");
    EXPECT_EQ(readout_value(Value::Rssi1, -60.0), "-60 dBm");
    EXPECT_EQ(readout_value(channel(6), 992.0), "992");
}

TEST(History, UpToEightPlotsOfEachKindCanBeAdded) {
    PlotChoice c;
    // Those every node plots take no mark.
    EXPECT_FALSE(c.toggle(Value::Altitude));
    EXPECT_FALSE(c.toggle(channel(0)));
    EXPECT_TRUE(c.toggle(Value::Latitude));
    EXPECT_TRUE(c.is_added(Value::Latitude));
    for (int i = 4; i < 12; ++i) EXPECT_TRUE(c.toggle(channel(i)));
    // Eight receiver plots: a ninth waits until one goes.
    EXPECT_FALSE(c.can_add(channel(12)));
    EXPECT_FALSE(c.toggle(channel(12)));
    EXPECT_TRUE(c.can_add(Value::Longitude));  // the GNSS node has its own eight
    EXPECT_TRUE(c.toggle(channel(5)));         // removed
    EXPECT_TRUE(c.toggle(channel(12)));
    const std::vector<Value> order = {Value::Latitude, channel(4),  channel(6),
                                      channel(7),      channel(8),  channel(9),
                                      channel(10),     channel(11), channel(12)};
    EXPECT_EQ(c.added(), order);
    // Paused, the plots end where they were paused; resumed, at now.
    c.pause(ago(5.0));
    EXPECT_EQ(c.end(kNow), ago(5.0));
    c.resume();
    EXPECT_EQ(c.end(kNow), kNow);
}

TEST(History, OnlyARecordReadAnewAddsASample) {
    NodeHistory h;
    EXPECT_EQ(h.kind(), NodeKind::None);
    const GnssSample first{400.0, 96.4, 1.0, 2.0, 3.0, 47.0, 8.0};
    h.add(ago(30.0), first);
    // The next view, before the readings are read again, repeats them.
    h.add(ago(30.0), first);
    EXPECT_EQ(h.kind(), NodeKind::Gnss);
    EXPECT_EQ(h.series(Value::Altitude).size(), 1u);
    // Unplugged, then the same node again: its first views still hold the
    // old readings, and add nothing until the readings are read anew.
    h.add(ago(30.0), first);
    h.add(ago(20.0), GnssSample{410.0, 96.3, 1.0, 2.0, 4.0, 47.0, 8.0});
    EXPECT_EQ(h.series(Value::Yaw).size(), 2u);
    EXPECT_EQ(plot_lines(h.series(Value::Altitude), kNow, kMinute).runs(), 2u);

    // A receiver: the GNSS histories start afresh, and the link statistics
    // and the channels each add when they are read.
    h.add(ago(10.0), LinkSample{-60.0, -65.0, 98.0, 7.0, 2.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(h.kind(), NodeKind::Rx);
    EXPECT_TRUE(h.series(Value::Altitude).empty());
    EXPECT_EQ(h.series(Value::Rssi2).size(), 1u);
    EXPECT_TRUE(h.series(channel(0)).empty());
    h.add(ago(9.9), ChannelSample{992.0, 172.0, 1811.0, 500.0});
    h.add(ago(9.9), ChannelSample{992.0, 172.0, 1811.0, 500.0});
    EXPECT_EQ(h.series(channel(2)).size(), 1u);
    EXPECT_EQ(h.series(Value::Snr).size(), 1u);

    // The GNSS node again: the readings it left in the view are not new.
    h.add(ago(20.0), GnssSample{410.0, 96.3, 1.0, 2.0, 4.0, 47.0, 8.0});
    EXPECT_EQ(h.kind(), NodeKind::Rx);
    h.add(ago(1.0), GnssSample{420.0, 96.2, 0.0, 0.0, 0.0, 47.0, 8.0});
    EXPECT_TRUE(h.series(Value::Rssi1).empty());
    EXPECT_EQ(h.series(Value::Altitude).size(), 1u);
}

}  // namespace
