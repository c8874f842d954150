// Contents: a plot's caption and frame, and plots in rows of two; the GNSS
// panel's motion row (indicators beside the attitude plots, then altitude and
// pressure) and the receiver panel's plots; recording the history they show.
#include "src/ui/panels/plots.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <variant>

#include "maths/angles.h"
#include "src/core/link.h"
#include "src/records/config.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/attitude_indicator.h"
#include "src/ui/panels/heading_indicator.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using ui_history::GnssValue;
using ui_history::RxValue;
using ui_history::Scale;
using ui_history::Series;

constexpr float kGap = 16.0f;

// A caption with the current value, min and max, and the plot of the window
// below it, `width` wide.
struct Plot {
    const char* name;
    int decimals;
    Scale scale = Scale::Linear;
};

// The lines of `lines` in a frame at the cursor, as ImGui draws its own plots,
// but with each point at its time: the right edge is the plot's `now`.
// Returns the width of the lines' area in framebuffer pixels.
float plot_frame(const ui_history::PlotLines& lines, float width, float height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + width, p0.y + height);
    ImGui::Dummy(ImVec2(width, height));
    const float pixels =
        (width - 2.0f * style.FramePadding.x) * ImGui::GetIO().DisplayFramebufferScale.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    if (style.FrameBorderSize > 0.0f) {
        dl->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                    style.FrameBorderSize);
    }
    if (lines.empty()) return pixels;
    const ImVec2 a(p0.x + style.FramePadding.x, p0.y + style.FramePadding.y);
    const ImVec2 b(p1.x - style.FramePadding.x, p1.y - style.FramePadding.y);
    // A flat line sits in the middle rather than on an edge.
    const float pad =
        std::max(0.05f * (lines.max() - lines.min()), 1e-3f + 0.001f * std::abs(lines.max()));
    const float low = lines.min() - pad, span = lines.max() + pad - low;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotLines);
    std::array<ImVec2, Series::kCapacity> screen;
    for (size_t r = 0; r < lines.runs(); ++r) {
        const auto run = lines.run(r);
        for (size_t i = 0; i < run.size(); ++i) {
            screen[i] =
                ImVec2(a.x + run[i].x * (b.x - a.x), b.y - (run[i].y - low) / span * (b.y - a.y));
        }
        if (run.size() == 1) {
            dl->AddCircleFilled(screen[0], 1.5f, colour);
        } else {
            dl->AddPolyline(screen.data(), static_cast<int>(run.size()), colour, ImDrawFlags_None,
                            1.0f);
        }
    }
    return pixels;
}

// The narrowest of the plots drawn in one frame, in framebuffer pixels.
struct Narrowest {
    float pixels = 0.0f;
    void take(float w) {
        if (w > 0.0f && (pixels == 0.0f || w < pixels)) pixels = w;
    }
    // How long one of its pixels stands for; zero when no plot was drawn.
    Clock::duration pixel() const {
        if (pixels < 1.0f) return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(ui_history::kWindow) / static_cast<double>(pixels));
    }
};

void plot(const Plot& p, const Series& s, Instant now, float width, float height,
          Narrowest& narrowest) {
    const ui_history::PlotLines lines = ui_history::plot_lines(s, now, p.scale);
    ImGui::BeginGroup();
    label(ui_format::plot_caption(p.name, !lines.empty(), lines.current(), lines.min(), lines.max(),
                                  p.decimals));
    narrowest.take(plot_frame(lines, width, height));
    // Ends on a line without a text baseline, so that the caption of the plot
    // beside this one is not lowered to the plot frame's.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
}

// Plots in rows of two, each half the width of the area.
template <class Value>
void plot_grid(const char* id, const Plot* plots, int count, const ui_history::NodeHistory& h,
               const Series& (ui_history::NodeHistory::*series)(Value) const, float height,
               Narrowest& narrowest) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kGap * 0.5f, 2.0f));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame)) {
        for (int i = 0; i < count; ++i) {
            ImGui::TableNextColumn();
            plot(plots[i], (h.*series)(static_cast<Value>(i)), h.now(),
                 ImGui::GetContentRegionAvail().x, height, narrowest);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

constexpr Plot kGnssPlots[] = {
    {"Altitude (m)", 1},
    {"Static pressure (kPa)", 3},
    {"Pitch (\u00B0)", 1},
    {"Roll (\u00B0)", 1, Scale::Degrees},
    {"Yaw (\u00B0)", 1, Scale::Degrees},
};

constexpr Plot kRxPlots[] = {
    {"Uplink RSSI 1 (dBm)", 0},
    {"Uplink RSSI 2 (dBm)", 0},
    {"Link quality", 0},
    {"Uplink SNR", 0},
    {"Ch 1", 0},
    {"Ch 2", 0},
    {"Ch 3", 0},
    {"Ch 4", 0},
};

float degrees(float radians) { return radians * kDegreesPerRadian; }

}  // namespace

void gnss_motion(const GuiContext& ctx, State& state) {
    const EulerAngles e = state.node().attitude.to_euler();
    const ui_history::NodeHistory& h = state.history();

    space(10.0f);
    heading(ctx, "Attitude and the last 60 s", ui_format::kWhite);
    space(4.0f);
    attitude_indicator(degrees(e.pitch), degrees(e.roll), kInstrumentSize);
    row_space(kGap);
    heading_indicator(degrees(e.yaw), kInstrumentSize);
    row_space(kGap);
    // Pitch, roll and yaw beside the indicators, as high as they are together.
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    const float line = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    const float height = (kInstrumentSize - 3.0f * line) / 3.0f;
    Narrowest narrowest;
    for (int i = 2; i < 5; ++i) {
        plot(kGnssPlots[i], h.gnss(static_cast<GnssValue>(i)), h.now(), width, height, narrowest);
    }
    ImGui::EndGroup();
    space(4.0f);
    plot_grid("##gnss_plots", kGnssPlots, 2, h, &ui_history::NodeHistory::gnss, 36.0f, narrowest);
    state.plots_drawn(narrowest.pixel());
}

void rx_history(const GuiContext& ctx, State& state) {
    space(40.0f);
    heading(ctx, "The last 60 s", ui_format::kWhite);
    space(10.0f);
    Narrowest narrowest;
    plot_grid("##rx_plots", kRxPlots, static_cast<int>(std::size(kRxPlots)), state.history(),
              &ui_history::NodeHistory::rx, 36.0f, narrowest);
    state.plots_drawn(narrowest.pixel());
}

// A plot's line breaks where the link would show the node as gone.
static_assert(ui_history::kGap == kAnswerTimeout);

}  // namespace ui
