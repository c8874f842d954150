#include "src/ui/panels/wire_section.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "src/core/wire_log.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

// What the section remembers between frames (for the run only).
struct WireMemory final : PanelMemory {
    WireConsole::Filter filter;
    // Kept here rather than by ImGui, whose state belongs to the header's
    // place: the section stays open when the node goes and the window shows
    // its no-node page, just when the frames matter most.
    bool open = false;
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
    WireMemory& memory = state.panel_memory<WireMemory>(PanelSlot::Wire);
    ImGui::SetNextItemOpen(memory.open);
    memory.open = ImGui::CollapsingHeader("Wire");
    console->set_open(memory.open);
    if (!memory.open) return;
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

    // Columns as wide as the widest thing they can hold, so that they stay put
    // as the list scrolls and the filters change; the longest frames' hex
    // scrolls sideways. No striped rows: a following list repaints its whole
    // area each tick, and on a software renderer the stripes' fills cost more
    // than the text.
    constexpr ImGuiTableFlags kTable = ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX |
                                       ImGuiTableFlags_BordersInnerV |
                                       ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("##wire", 8, kTable, ImVec2(0.0f, 320.0f))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    const auto widest = [](std::span<const char* const> texts) {
        float w = 0.0f;
        for (const char* t : texts) w = std::max(w, ImGui::CalcTextSize(t).x);
        return w;
    };
    const auto widest_of = [&](std::initializer_list<const char*> texts) {
        return widest(std::span<const char* const>(texts.begin(), texts.size()));
    };
    std::string longest_hex;
    for (size_t i = 0; i < WireFrame{}.bytes.size(); ++i) longest_hex += "00 ";
    const std::array<std::pair<const char*, float>, 8> columns{{
        {"ms", widest_of({"ms", "0000000.0 ms"})},
        {"", widest_of({">"})},
        {"type", widest(kTypes)},
        {"bytes", widest_of({"bytes", "000 B"})},
        {"answered in", widest_of({"answered in", "0000.0 ms"})},
        {"tick", widest_of({"tick", "0000000"})},
        {"verdict",
         widest_of({"nothing came back within the wait", "accepted (CRC does not match)",
                    "cut short after 100 of 100 bytes", "Incorrect device-specific code"})},
        {"hex", ImGui::CalcTextSize(longest_hex.c_str()).x},
    }};
    for (const auto& [name, width] : columns)
        ImGui::TableSetupColumn(name, ImGuiTableColumnFlags_WidthFixed, width);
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
