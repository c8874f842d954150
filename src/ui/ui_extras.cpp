// Contents: the attitude and heading indicators; the plots of the last minute
// and their captions; why no node answers; recording the history; unsaved
// edits, the save check and the clipboard's copy and paste.
#include "src/ui/ui_extras.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "maths/angles.h"
#include "src/ui/format.h"
#include "src/ui/instruments.h"
#include "src/ui/ui.h"

namespace ui {

namespace {

using ui_format::Rgb;
using ui_history::GnssValue;
using ui_history::RxValue;
using ui_history::Series;
namespace ins = ui_instruments;

constexpr Rgb kSky{58, 116, 190};
constexpr Rgb kGround{136, 88, 44};
constexpr Rgb kMarks{225, 225, 225};
constexpr Rgb kCard{32, 36, 44};
constexpr float kGap = 16.0f;

ImU32 u32(Rgb rgb) { return IM_COL32(rgb.r, rgb.g, rgb.b, 255); }
ImVec2 im(ins::Vec2 v) { return ImVec2(v.x, v.y); }

// Text centred on a point of the draw list.
void text_at(ImDrawList* dl, ins::Vec2 centre, std::string_view s, Rgb rgb) {
    const ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
    dl->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), u32(rgb), s.data(),
                s.data() + s.size());
}

void attitude_indicator(float pitch, float roll) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kInstrumentSize, kInstrumentSize));
    const float half = kInstrumentSize * 0.5f;
    const ins::Vec2 c{p0.x + half, p0.y + half};
    const ImVec2 p1(p0.x + kInstrumentSize, p0.y + kInstrumentSize);
    const ins::Attitude a = ins::attitude(pitch, roll, c, half);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p0, p1, true);
    dl->AddRectFilled(p0, p1, u32(kSky));
    if (a.ground_count >= 3) {
        ImVec2 ground[8];
        for (int i = 0; i < a.ground_count; ++i) ground[i] = im(a.ground[static_cast<size_t>(i)]);
        dl->AddConvexPolyFilled(ground, a.ground_count, u32(kGround));
    }
    if (a.horizon_visible) {
        dl->AddLine(im(a.horizon.a), im(a.horizon.b), u32(ui_format::kWhite), 2.0f);
    }
    for (int i = 0; i < a.rung_count; ++i) {
        const ins::Rung& r = a.rungs[static_cast<size_t>(i)];
        dl->AddLine(im(r.line.a), im(r.line.b), u32(kMarks), 1.0f);
        if (r.degrees % 10 == 0) {
            const ins::Vec2 at{r.line.b.x + 10.0f, r.line.b.y};
            text_at(dl, at, std::to_string(std::abs(r.degrees)), kMarks);
        }
    }
    for (const float bank : ins::kRollMarks) {
        const ins::Segment m = ins::roll_mark(bank, c, half);
        dl->AddLine(im(m.a), im(m.b), u32(kMarks), 1.5f);
    }
    if (a.horizon_visible || a.ground_count > 0) {
        dl->AddTriangleFilled(im(a.roll_pointer[0]), im(a.roll_pointer[1]), im(a.roll_pointer[2]),
                              u32(ui_format::kGold));
    }
    // The aircraft, fixed to the case: two wings and the nose.
    const float w = 0.42f * half, gap = 0.14f * half;
    const ImU32 gold = u32(ui_format::kGold);
    dl->AddLine(ImVec2(c.x - w, c.y), ImVec2(c.x - gap, c.y), gold, 3.0f);
    dl->AddLine(ImVec2(c.x + gap, c.y), ImVec2(c.x + w, c.y), gold, 3.0f);
    dl->AddCircleFilled(ImVec2(c.x, c.y), 3.0f, gold);
    dl->PopClipRect();
    dl->AddRect(p0, p1, u32(kMarks));
}

void heading_indicator(float yaw) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kInstrumentSize, kInstrumentSize));
    const float radius = kInstrumentSize * 0.5f - 1.0f;
    const ins::Vec2 c{p0.x + kInstrumentSize * 0.5f, p0.y + kInstrumentSize * 0.5f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(im(c), radius, u32(kCard), 48);
    dl->AddCircle(im(c), radius, u32(kMarks), 48);
    for (const ins::HeadingMark& m : ins::heading_card(ins::heading_of(yaw), c, radius)) {
        dl->AddLine(im(m.tick.a), im(m.tick.b), u32(kMarks), m.label.empty() ? 1.0f : 2.0f);
        if (!m.label.empty()) {
            text_at(dl, m.label_at, m.label, m.label == "N" ? ui_format::kLightRed : kMarks);
        }
    }
    // The lubber line at the top, and the node in the middle, nose up.
    const ImU32 gold = u32(ui_format::kGold);
    dl->AddTriangleFilled(ImVec2(c.x, c.y - radius + 14.0f),
                          ImVec2(c.x - 6.0f, c.y - radius - 1.0f),
                          ImVec2(c.x + 6.0f, c.y - radius - 1.0f), gold);
    dl->AddLine(ImVec2(c.x, c.y - 18.0f), ImVec2(c.x, c.y + 14.0f), gold, 3.0f);
    dl->AddLine(ImVec2(c.x - 14.0f, c.y - 2.0f), ImVec2(c.x + 14.0f, c.y - 2.0f), gold, 3.0f);
    dl->AddLine(ImVec2(c.x - 6.0f, c.y + 12.0f), ImVec2(c.x + 6.0f, c.y + 12.0f), gold, 2.0f);
}

// A caption with the current value, min and max, and the plot of the window
// below it, `width` wide.
struct Plot {
    const char* id;
    const char* name;
    int decimals;
};

void plot(const Plot& p, const Series& s, float width, float height) {
    ImGui::BeginGroup();
    label(ui_format::plot_caption(p.name, !s.empty(), s.current(), s.min(), s.max(), p.decimals));
    const auto points = s.points();
    // A flat line sits in the middle rather than on an edge.
    const float pad = std::max(0.05f * (s.max() - s.min()), 1e-3f + 0.001f * std::abs(s.max()));
    ImGui::PlotLines(p.id, points.data(), static_cast<int>(points.size()), 0, nullptr,
                     s.min() - pad, s.max() + pad, ImVec2(width, height));
    // Ends on a line without a text baseline, so that the caption of the plot
    // beside this one is not lowered to the plot frame's.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
}

// Plots in rows of two, each half the width of the area.
template <class Value>
void plot_grid(const char* id, const Plot* plots, int count, const ui_history::NodeHistory& h,
               const Series& (ui_history::NodeHistory::*series)(Value) const, float height) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kGap * 0.5f, 2.0f));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame)) {
        for (int i = 0; i < count; ++i) {
            ImGui::TableNextColumn();
            plot(plots[i], (h.*series)(static_cast<Value>(i)), ImGui::GetContentRegionAvail().x,
                 height);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

constexpr Plot kGnssPlots[] = {
    {"##alt_history", "Altitude (m)", 1},     {"##pressure_history", "Static pressure (kPa)", 3},
    {"##pitch_history", "Pitch (\u00B0)", 1}, {"##roll_history", "Roll (\u00B0)", 1},
    {"##yaw_history", "Yaw (\u00B0)", 1},
};

constexpr Plot kRxPlots[] = {
    {"##rssi1_history", "Uplink RSSI 1 (dBm)", 0},
    {"##rssi2_history", "Uplink RSSI 2 (dBm)", 0},
    {"##lq_history", "Link quality", 0},
    {"##snr_history", "Uplink SNR", 0},
    {"##ch1_history", "Ch 1", 0},
    {"##ch2_history", "Ch 2", 0},
    {"##ch3_history", "Ch 3", 0},
    {"##ch4_history", "Ch 4", 0},
};

float degrees(float radians) { return radians * kDegreesPerRadian; }

}  // namespace

void connection_problem(const NodeView& node) {
    const LinkProblem& p = node.problem;
    if (node.connected || p.kind == LinkProblem::Kind::None) return;
    const std::string_view port = p.port.data();
    if (p.kind == LinkProblem::Kind::OpenFailed) {
        paragraph_coloured(ui_format::open_failure_line(port, p.reason.data()),
                           ui_format::kWarning);
    } else {
        paragraph_coloured(ui_format::silent_port_line(port), ui_format::kWarning);
    }
}

void gnss_motion(const GuiContext& ctx, const State& state) {
    const EulerAngles e = state.node.attitude.to_euler();
    const ui_history::NodeHistory& h = state.history;

    space(10.0f);
    heading(ctx, "Attitude and the last 60 s", ui_format::kWhite);
    space(4.0f);
    attitude_indicator(degrees(e.pitch), degrees(e.roll));
    row_space(kGap);
    heading_indicator(degrees(e.yaw));
    row_space(kGap);
    // Pitch, roll and yaw beside the indicators, as high as they are together.
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    const float line = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    const float height = (kInstrumentSize - 3.0f * line) / 3.0f;
    for (int i = 2; i < 5; ++i) {
        plot(kGnssPlots[i], h.gnss(static_cast<GnssValue>(i)), width, height);
    }
    ImGui::EndGroup();
    space(4.0f);
    plot_grid("##gnss_plots", kGnssPlots, 2, h, &ui_history::NodeHistory::gnss, 36.0f);
}

void rx_history(const GuiContext& ctx, const State& state) {
    space(40.0f);
    heading(ctx, "The last 60 s", ui_format::kWhite);
    space(10.0f);
    plot_grid("##rx_plots", kRxPlots, static_cast<int>(std::size(kRxPlots)), state.history,
              &ui_history::NodeHistory::rx, 36.0f);
}

void record_history(State& state, double seconds) {
    const NodeView& n = state.node;
    if (!n.connected) return;
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const ConfigGnss&) {
                       // The view holds zeros and a level attitude until the first readings
                       // answer, which the node sends a tick or two after its configuration.
                       const bool no_readings_yet = n.lat == 0 && n.lon == 0 && n.alt_msl == 0.0f &&
                                                    n.pressure_static == 0.0f &&
                                                    n.attitude == Quaternion::new_identity();
                       if (no_readings_yet) return;
                       const EulerAngles e = n.attitude.to_euler();
                       state.history.add(
                           seconds, ui_history::GnssSample{n.alt_msl, n.pressure_static / 1000.0f,
                                                           degrees(e.pitch), degrees(e.roll),
                                                           degrees(e.yaw)});
                   },
                   [&](const ConfigRx&) {
                       const LinkStats& l = n.link_stats;
                       ui_history::RxSample s{-static_cast<float>(l.uplink_rssi_1),
                                              -static_cast<float>(l.uplink_rssi_2),
                                              static_cast<float>(l.uplink_link_quality),
                                              static_cast<float>(l.uplink_snr), std::nullopt};
                       if (n.channel_data) {
                           const auto& ch = n.channel_data->channels;
                           s.channels = {static_cast<float>(ch[0]), static_cast<float>(ch[1]),
                                         static_cast<float>(ch[2]), static_cast<float>(ch[3])};
                       }
                       state.history.add(seconds, s);
                   },
               },
               n.config);
}

void edits_and_clipboard(State& state) {
    using namespace ui_settings;
    const Config& stored = state.node.config;
    const auto changed = unsaved(stored, state.config_edit);

    // Beside the save button, on its line.
    row_space(20.0f);
    ImGui::BeginDisabled(changed.empty());
    if (ImGui::Button("Revert edits")) state.config_edit = stored;
    ImGui::EndDisabled();
    row_space(12.0f);
    ImGui::AlignTextToFramePadding();
    if (changed.empty()) {
        label(unsaved_text(0));
    } else {
        label(unsaved_text(changed.size()), ui_format::kWarning);
    }

    SaveWatch& watch = state.save_watch;
    if (watch.active && !same_kind(watch.sent, stored)) watch.active = false;
    // The link's report of this save; one that never reached the link was
    // never written. Until the link takes it, there is nothing to say.
    SaveReport report;
    if (!watch.queued) {
        report.outcome = SaveReport::Outcome::NotWritten;
    } else if (state.node.save.id == watch.id) {
        report = state.node.save;
    }
    // A save that took is news until the next edit (or until the node reports
    // something else, which shows as unsaved rows).
    if (watch.active && report.outcome == SaveReport::Outcome::Confirmed && !changed.empty()) {
        watch.active = false;
    }
    if (watch.active) {
        const SaveLine line = save_line(report);
        switch (line.tone) {
            case Tone::Plain:
                if (!line.text.empty()) paragraph(line.text);
                break;
            case Tone::Good: paragraph_coloured(line.text, ui_format::kLightGreen); break;
            case Tone::Bad: paragraph_coloured(line.text, ui_format::kLightRed); break;
        }
    }

    space(10.0f);
    if (ImGui::Button("Copy settings")) {
        ImGui::SetClipboardText(settings_text(state.config_edit).c_str());
        const size_t n = settings_of(state.config_edit).size();
        state.clipboard_note = {"Copied " + std::to_string(n) +
                                " edited settings to the clipboard as text"};
    }
    row_space(12.0f);
    if (ImGui::Button("Paste settings")) {
        const char* text = ImGui::GetClipboardText();
        if (!text) {
            state.clipboard_note = {"Nothing pasted: the clipboard holds no text"};
        } else {
            PasteResult result = paste_settings(text, state.config_edit);
            if (!result.refused) state.config_edit = result.config;
            state.clipboard_note = paste_lines(result);
        }
    }
    for (size_t i = 0; i < state.clipboard_note.size(); ++i) {
        // The summary first, then the lines that were refused.
        if (i == 0) {
            paragraph(state.clipboard_note[i]);
        } else {
            paragraph_coloured(state.clipboard_note[i], ui_format::kLightRed);
        }
    }
    // Room below the last line, whose descenders the scroll area would cut.
    space(6.0f);
}

}  // namespace ui
