// Contents: why no node answers; draw(), the whole window for one frame (the
// header with the Record control, the GNSS or receiver panel, the save button,
// unsaved edits and the clipboard).
#include "src/ui/panels/main_window.h"

#include <imgui.h>

#include <string_view>
#include <variant>

#include "src/records/config.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/edits_row.h"
#include "src/ui/panels/gnss_panel.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/record_control.h"
#include "src/ui/panels/rows.h"
#include "src/ui/panels/rx_panel.h"

namespace ui {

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

void draw(State& state, const GuiContext& ctx) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    constexpr ImGuiWindowFlags kPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##central_panel", nullptr, kPanel);
    ImGui::BeginChild("##central_scroll", ImVec2(0.0f, 0.0f), false);

    heading(ctx, "Corvane Nodeward", ui_format::kWhite);
    row_space(60.0f);
    if (!state.node.connected) {
        heading(ctx, "No CAN device found", ui_format::kLightYellow);
        ImGui::SameLine();
        // On the heading's baseline rather than at the top of the row.
        if (ctx.heading_font) {
            const float drop = (ctx.heading_font->Ascent - ImGui::GetFont()->Ascent) *
                               ImGui::GetIO().FontGlobalScale;
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
        }
        label("Is it plugged in?");
        record_header(state, ctx);
        connection_problem(state.node);
        record_lines(state);
    } else {
        heading(ctx, ui_format::device_kind_text(state.node.config), ui_format::kLightGreen);
        row_space(10.0f);
        heading(ctx, ui_format::connection_text(state.node.adapter), ui_format::kLightGreen);
        record_header(state, ctx);
        record_lines(state);

        const auto* gnss = std::get_if<ConfigGnss>(&state.node.config);
        auto* gnss_edit = std::get_if<ConfigGnss>(&state.config_edit);
        const auto* rx = std::get_if<ConfigRx>(&state.node.config);
        auto* rx_edit = std::get_if<ConfigRx>(&state.config_edit);
        const bool panel = (gnss && gnss_edit) || (rx && rx_edit);
        if (gnss && gnss_edit) {
            ui_gnss::draw(ctx, *gnss, *gnss_edit, state);
        } else if (rx && rx_edit) {
            ui_rx::draw(ctx, *rx, *rx_edit, state.node.channel_data, state.node.link_stats);
            rx_history(ctx, state);
        }

        space(30.0f);
        if (action_button("Save config to device")) state.save();
        if (panel) edits_and_clipboard(state);
    }

    ImGui::EndChild();
    ImGui::End();
}

}  // namespace ui
