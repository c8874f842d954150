// Contents: a plot's caption, frame, lines and hover readout; plots in rows of
// two; the pause and span controls; the plot mark; the GNSS panel's motion row
// (indicators beside the attitude plots, then altitude and pressure) and the
// receiver panel's plots.
#include "src/ui/panels/plots.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "maths/angles.h"
#include "src/core/link.h"
#include "src/ui/logic/format.h"
#include "src/ui/logic/plot_choice.h"
#include "src/ui/panels/attitude_indicator.h"
#include "src/ui/panels/heading_indicator.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using ui_history::NodeKind;
using ui_history::PlotFace;
using ui_history::Series;
using ui_history::Value;

constexpr float kGap = 16.0f;
constexpr float kGridPlotHeight = 36.0f;

// What every plot of one frame shares.
struct PlotsNow {
    const ui_history::NodeHistory& history;
    Instant end;  // the right edge
    Clock::duration span;
    bool paused;
};

// The narrowest of the plots drawn in one frame, in framebuffer pixels.
struct Narrowest {
    float pixels = 0.0f;
    void take(float w) {
        if (w > 0.0f && (pixels == 0.0f || w < pixels)) pixels = w;
    }
    // How long one of its pixels stands for; zero when no plot was drawn.
    Clock::duration pixel(Clock::duration span) const {
        if (pixels < 1.0f) return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(span) /
                                                           static_cast<double>(pixels));
    }
};

// The lines of one plot, kept from plot to plot and frame to frame so that
// drawing allocates only when a plot needs more points than any before.
ui_history::PlotLines& scratch_lines() {
    static ui_history::PlotLines lines;
    return lines;
}
std::vector<ImVec2>& scratch_points() {
    static std::vector<ImVec2> points;
    return points;
}

// The frame of a plot at the cursor, as ImGui draws its own plots, with the
// lines of `v` in it, each point at its time (the right edge is `now.end`),
// and under the mouse the nearest sample, read out in a tooltip.
void plot_frame(Value v, const PlotsNow& now, float width, float height,
                const ui_history::PlotLines& lines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + width, p0.y + height);
    ImGui::Dummy(ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    if (style.FrameBorderSize > 0.0f) {
        dl->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                    style.FrameBorderSize);
    }
    if (lines.empty()) return;
    const ImVec2 a(p0.x + style.FramePadding.x, p0.y + style.FramePadding.y);
    const ImVec2 b(p1.x - style.FramePadding.x, p1.y - style.FramePadding.y);
    // A flat line sits in the middle rather than on an edge.
    const double pad =
        std::max(0.05 * (lines.max() - lines.min()), 1e-9 + 1e-6 * std::abs(lines.max()));
    const double low = lines.min() - pad, range = lines.max() + pad - low;
    const auto at = [&](float x, double y) {
        return ImVec2(a.x + x * (b.x - a.x),
                      b.y - static_cast<float>((y - low) / range) * (b.y - a.y));
    };
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotLines);
    std::vector<ImVec2>& screen = scratch_points();
    screen.resize(std::max(screen.size(), lines.longest_run()));
    for (size_t r = 0; r < lines.runs(); ++r) {
        const auto run = lines.run(r);
        for (size_t i = 0; i < run.size(); ++i) screen[i] = at(run[i].x, run[i].y);
        if (run.size() == 1) {
            dl->AddCircleFilled(screen[0], 1.5f, colour);
        } else {
            dl->AddPolyline(screen.data(), static_cast<int>(run.size()), colour, ImDrawFlags_None,
                            1.0f);
        }
    }
    if (hovered && b.x > a.x) {
        const float x = (ImGui::GetIO().MousePos.x - a.x) / (b.x - a.x);
        const auto near = ui_history::nearest_sample(now.history.series(v), now.end, now.span, x);
        if (near) {
            const ImVec2 point = at(near->x, near->value);
            dl->AddLine(ImVec2(point.x, a.y), ImVec2(point.x, b.y),
                        ImGui::GetColorU32(ImGuiCol_PlotLinesHovered, 0.5f));
            dl->AddCircleFilled(point, 3.0f, ImGui::GetColorU32(ImGuiCol_PlotLinesHovered));
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(ui_history::readout_value(v, near->value).c_str());
            ImGui::TextUnformatted(
                ui_history::readout_time(near->seconds_before, now.paused).c_str());
            ImGui::EndTooltip();
        }
    }
}

// A caption with the current value, min and max, and the plot of the span
// below it, `width` wide.
void plot(Value v, const PlotsNow& now, float width, float height, Narrowest& narrowest) {
    const PlotFace face = ui_history::plot_face(v);
    const float pixels = (width - 2.0f * ImGui::GetStyle().FramePadding.x) *
                         ImGui::GetIO().DisplayFramebufferScale.x;
    ui_history::PlotLines& lines = scratch_lines();
    ui_history::plot_lines(now.history.series(v), now.end, now.span, face.scale,
                           std::max(0, static_cast<int>(pixels)), lines);
    ImGui::BeginGroup();
    label(ui_format::plot_caption(face.name, !lines.empty(), lines.current(), lines.min(),
                                  lines.max(), face.decimals));
    plot_frame(v, now, width, height, lines);
    narrowest.take(pixels);
    // Ends on a line without a text baseline, so that the caption of the plot
    // beside this one is not lowered to the plot frame's.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
}

// Plots in rows of two, each half the width of the area.
void plot_grid(const char* id, std::span<const Value> values, const PlotsNow& now,
               Narrowest& narrowest) {
    if (values.empty()) return;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kGap * 0.5f, 2.0f));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame)) {
        for (const Value v : values) {
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(v));
            plot(v, now, ImGui::GetContentRegionAvail().x, kGridPlotHeight, narrowest);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The plots the user added for a node of `kind`, in the order added.
std::vector<Value> added_plots(const State& state, NodeKind kind) {
    std::vector<Value> out;
    for (const Value v : state.plot_choice().added()) {
        if (ui_history::kind_of(v) == kind) out.push_back(v);
    }
    return out;
}

// The heading, then on its line the pause and the span buttons.
void plots_heading(const GuiContext& ctx, State& state, const char* lead) {
    const ui_history::PlotChoice& choice = state.plot_choice();
    std::string text = std::string(lead) + ui_history::span_text(choice.span());
    if (choice.paused()) text += " (paused)";
    heading(ctx, text, ui_format::kWhite);
    ImGui::SameLine(0.0f, 24.0f);
    if (small_button(choice.paused() ? "Resume plots" : "Pause plots")) {
        if (choice.paused()) {
            state.resume_plots();
        } else {
            state.pause_plots();
        }
    }
    for (const ui_history::Span span : ui_history::kSpans) {
        ImGui::SameLine(0.0f, span == ui_history::kSpans[0] ? 16.0f : 4.0f);
        const bool on = choice.span() == span;
        if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
        if (small_button(ui_history::span_text(span))) state.set_plot_span(span);
        if (on) ImGui::PopStyleColor();
    }
}

PlotsNow plots_now(const State& state) {
    return {state.history(), state.plots_end(), ui_history::span_length(state.plot_choice().span()),
            state.plot_choice().paused()};
}

float degrees(float radians) { return radians * kDegreesPerRadian; }

// Why a plot mark does what it does, for its tooltip.
std::string mark_tip(const State& state, Value v) {
    const std::string name(ui_history::plot_face(v).name);
    if (ui_history::always_plotted(v)) return name + ": always plotted";
    if (state.plot_choice().is_added(v)) return "Stop plotting " + name;
    if (!state.plot_choice().can_add(v)) {
        return std::to_string(ui_history::PlotChoice::kMostAdded) +
               " plots added: remove one to plot " + name;
    }
    return "Plot " + name;
}

}  // namespace

float plot_mark_width() { return std::round(ImGui::GetTextLineHeight() * 0.8f); }

void plot_mark(State& state, Value v, float line_height) {
    const bool always = ui_history::always_plotted(v);
    const bool on = always || state.plot_choice().is_added(v);
    const bool can = on || state.plot_choice().can_add(v);
    const float side = plot_mark_width();
    ImGui::PushID(static_cast<int>(v));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Level with the text of the line, or with the frame beside it.
    if (line_height <= 0.0f) line_height = ImGui::GetTextLineHeight();
    // The button takes the line's height, so that whatever follows on the
    // line stays level with what came before.
    const ImVec2 q0(p0.x, p0.y + std::round((line_height - side) * 0.5f));
    if (ImGui::InvisibleButton("##plot_mark", ImVec2(side, line_height)) && !always && can) {
        state.toggle_plot(v);
    }
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", mark_tip(state, v).c_str());
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q1(q0.x + side, q0.y + side);
    const ImU32 line = ImGui::GetColorU32(can ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    if (on) {
        // Added by the user: the colour of a chosen button; plotted for every
        // node: dim.
        dl->AddRectFilled(q0, q1,
                          always ? ImGui::GetColorU32(ImGuiCol_PlotLines, 0.35f)
                                 : ImGui::GetColorU32(ImGuiCol_ButtonActive));
    } else if (hovered && can) {
        dl->AddRectFilled(q0, q1, ImGui::GetColorU32(ImGuiCol_FrameBgHovered));
    }
    dl->AddRect(q0, q1, line);
    // A small zig-zag: a plot.
    const float u = side / 6.0f;
    const ImVec2 zig[] = {{q0.x + u, q1.y - 1.5f * u},
                          {q0.x + 2.4f * u, q0.y + 2.5f * u},
                          {q0.x + 3.6f * u, q1.y - 2.5f * u},
                          {q1.x - u, q0.y + 1.5f * u}};
    dl->AddPolyline(zig, 4, line, ImDrawFlags_None, 1.0f);
}

void plot_toggle(State& state, Value v, const char* text) {
    const bool on = state.plot_choice().is_added(v);
    const bool can = on || state.plot_choice().can_add(v);
    ImGui::PushID(static_cast<int>(v));
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    ImGui::BeginDisabled(!can);
    if (small_button(text)) state.toggle_plot(v);
    ImGui::EndDisabled();
    if (on) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", mark_tip(state, v).c_str());
    }
    ImGui::PopID();
}

void gnss_motion(const GuiContext& ctx, State& state) {
    const EulerAngles e = state.node().attitude.to_euler();
    const PlotsNow now = plots_now(state);

    space(10.0f);
    plots_heading(ctx, state, "Attitude and the last ");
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
    for (const Value v : {Value::Pitch, Value::Roll, Value::Yaw}) {
        ImGui::PushID(static_cast<int>(v));
        plot(v, now, width, height, narrowest);
        ImGui::PopID();
    }
    ImGui::EndGroup();
    space(4.0f);
    static constexpr Value kBelow[] = {Value::Altitude, Value::Pressure};
    plot_grid("##gnss_plots", kBelow, now, narrowest);
    plot_grid("##gnss_added", added_plots(state, NodeKind::Gnss), now, narrowest);
    state.plots_drawn(narrowest.pixel(now.span));
}

void rx_history(const GuiContext& ctx, State& state) {
    const PlotsNow now = plots_now(state);
    space(40.0f);
    plots_heading(ctx, state, "The last ");
    space(10.0f);
    Narrowest narrowest;
    plot_grid("##rx_plots", ui_history::standard_plots(NodeKind::Rx), now, narrowest);
    plot_grid("##rx_added", added_plots(state, NodeKind::Rx), now, narrowest);
    state.plots_drawn(narrowest.pixel(now.span));
}

// A plot's line breaks where the link would show the node as gone.
static_assert(ui_history::kGap == kAnswerTimeout);

}  // namespace ui
