#include "src/ui/panels/replay_bar.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "src/ui/logic/replay_session.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

// A frame every 33 ms while it plays: smooth enough for the bars and plots at
// ×16, where ten records arrive between two frames.
constexpr std::chrono::milliseconds kPlayFrame{33};

}  // namespace

void replay_bar(State& state, const GuiContext& ctx) {
    if (!state.replay()) return;
    const ReplaySession& r = *state.replay();
    state.keep_replay_awake(ctx.request_repaint, kPlayFrame);
    ImGui::PushID("replay_bar");
    const Instant wall = Clock::now();

    if (ImGui::Button(r.playing() ? "Pause" : "Play", ImVec2(60.0f, 0.0f)))
        state.replay_play_pause(wall);
    for (const int speed : kReplaySpeeds) {
        ImGui::SameLine();
        const std::string text = "\xC3\x97" + std::to_string(speed);  // ×N
        const bool chosen = r.speed() == speed;
        if (chosen)
            ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::Button(text.c_str())) state.replay_speed(wall, speed);
        if (chosen) ImGui::PopStyleColor();
    }

    // The seek bar in seconds; the replay moves when the handle is let go, so
    // that a drag across an hour does not rebuild the view at every step.
    ImGui::SameLine();
    const double length_s = static_cast<double>(r.length()) / 1e9;
    const ImGuiID drag_id = ImGui::GetID("seek_value");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float seconds = static_cast<float>(static_cast<double>(r.position()) / 1e9);
    const bool dragging = storage->GetBool(ImGui::GetID("seek_dragging"), false);
    if (dragging) seconds = storage->GetFloat(drag_id, seconds);
    const int64_t shown =
        dragging ? static_cast<int64_t>(static_cast<double>(seconds) * 1e9) : r.position();
    const std::string position = replay_position_text(shown, r.length());
    // The position beside the bar, where the handle never covers it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float after = ImGui::CalcTextSize("00:00 / 00:00").x + ImGui::CalcTextSize("One tick").x +
                        ImGui::CalcTextSize("Back to live").x + 4.0f * style.FramePadding.x +
                        4.0f * style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(100.0f, ImGui::GetContentRegionAvail().x - after));
    ImGui::SliderFloat("##seek", &seconds, 0.0f, static_cast<float>(length_s), "",
                       ImGuiSliderFlags_NoInput);
    storage->SetBool(ImGui::GetID("seek_dragging"), ImGui::IsItemActive());
    storage->SetFloat(drag_id, seconds);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        state.replay_seek(wall, static_cast<int64_t>(static_cast<double>(seconds) * 1e9));
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label(position);

    ImGui::SameLine();
    ImGui::BeginDisabled(r.playing() || r.at_end());
    if (ImGui::Button("One tick")) state.replay_step();
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Live from the next frame: this one is drawn as it began.
    if (ImGui::Button("Back to live")) state.back_to_live();
    ImGui::PopID();

    if (!r.problem().empty() && r.at_end()) {
        paragraph_coloured(r.problem(), ui_format::kWarning);
    }
}

}  // namespace ui
