#include "src/ui/panels/wire_section.h"

#include <imgui.h>

#include <array>
#include <string>

#include "src/core/wire_log.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

// What the section remembers between frames (for the run only).
struct WireMemory final : PanelMemory {
    WireConsole::Filter filter;
};

constexpr std::array kTypes{"ReqConfig",    "ConfigGnss", "ConfigRx",       "SaveConfigGnss",
                            "SaveConfigRx", "CalImu",     "ReqStatusGnss",  "StatusGnss",
                            "ReqReadings",  "Readings",   "ReqChannelData", "ChannelData",
                            "ReqLinkStats", "LinkStats",  "AdapterFrame",   "?"};

void type_filter(WireConsole::Filter& f) {
    ImGui::SetNextItemWidth(170.0f);
    if (!ImGui::BeginCombo("##wire_type", f.type.empty() ? "Every type" : f.type.c_str())) return;
    if (ImGui::Selectable("Every type", f.type.empty())) f.type.clear();
    for (const char* t : kTypes) {
        if (ImGui::Selectable(t, f.type == t)) f.type = t;
    }
    ImGui::EndCombo();
}

void verdict_filter(WireConsole::Filter& f) {
    using V = WireConsole::Filter::Verdicts;
    static constexpr std::array<const char*, 3> kNames{"Every verdict", "Answers accepted",
                                                       "Answers turned down, writes failed"};
    ImGui::SetNextItemWidth(250.0f);
    if (!ImGui::BeginCombo("##wire_verdict", kNames[static_cast<size_t>(f.verdicts)])) return;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (ImGui::Selectable(kNames[i], static_cast<size_t>(f.verdicts) == i))
            f.verdicts = static_cast<V>(i);
    }
    ImGui::EndCombo();
}

ui_format::Rgb tone_of(const WireFrame& f) {
    switch (f.verdict) {
        case WireFrame::Verdict::Written:
        case WireFrame::Verdict::Accepted:
            return f.crc_mismatch ? ui_format::kWarning : ui_format::kWhite;
        default: return ui_format::kWarning;
    }
}

}  // namespace

void wire_section(State& state) {
    WireConsole* console = state.wire();
    if (!console) return;
    space(20.0f);
    const bool open = ImGui::CollapsingHeader("Wire");
    console->set_open(open);
    if (!open) return;
    WireMemory& memory = state.panel_memory<WireMemory>(PanelSlot::Wire);
    WireConsole::Filter& filter = memory.filter;

    if (small_button(console->paused() ? "Go on" : "Pause"))
        console->set_paused(!console->paused());
    ImGui::SameLine();
    type_filter(filter);
    ImGui::SameLine();
    verdict_filter(filter);
    ImGui::SameLine();
    if (small_button("Copy shown lines"))
        ImGui::SetClipboardText(console->shown_text(filter).c_str());
    const auto& frames = console->shown(filter);
    if (console->paused()) {
        ImGui::SameLine();
        label("Paused: " + std::to_string(console->came_while_paused()) + " frames came since",
              ui_format::kLightYellow);
    }

    constexpr ImGuiTableFlags kTable = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersInnerV |
                                       ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("##wire", 8, kTable, ImVec2(0.0f, 320.0f))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char* name : {"ms", "", "type", "bytes", "answered in", "tick", "verdict", "hex"})
        ImGui::TableSetupColumn(name);
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(frames.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const WireFrame& f = frames[static_cast<size_t>(i)];
            // ms, direction, type, length, hex, answered in, tick, verdict.
            const std::array<std::string, 8> fields = console->fields(f);
            ImGui::TableNextRow();
            const std::array<std::string, 8> shown{
                fields[0], f.to_node ? ">" : "<",  fields[2], fields[3],
                fields[5], std::to_string(f.tick), fields[7], fields[4]};
            for (size_t column = 0; column < shown.size(); ++column) {
                ImGui::TableSetColumnIndex(static_cast<int>(column));
                label(shown[column], column == 6 ? tone_of(f) : ui_format::kWhite);
            }
        }
    }
    // Stays at the newest line while it is shown; scrolled up, it stays put.
    if (!console->paused() && ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndTable();
}

}  // namespace ui
