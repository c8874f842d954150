// Contents: why no node answers; the window in each mode: live (the header
// with the Record control, the GNSS or receiver panel, the save button, unsaved
// edits, the clipboard and settings files), a replay, a settings file edited
// with no node; draw(), the whole window for one frame.
#include "src/ui/panels/main_window.h"

#include <imgui.h>

#include <string>
#include <string_view>
#include <variant>

#include "src/records/config.h"
#include "src/ui/logic/format.h"
#include "src/ui/logic/replay_session.h"
#include "src/ui/panels/edits_row.h"
#include "src/ui/panels/gnss_panel.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/port_choice.h"
#include "src/ui/panels/record_control.h"
#include "src/ui/panels/replay_bar.h"
#include "src/ui/panels/rows.h"
#include "src/ui/panels/rx_panel.h"
#include "src/ui/panels/settings_files.h"
#include "src/ui/panels/wire_section.h"

namespace ui {

void connection_problem(const NodeView& node) {
    const LinkProblem& p = node.problem;
    if (node.connected) return;
    if (p.kind == LinkProblem::Kind::None) {
        if (!p.wch_port.empty())
            paragraph_coloured(ui_format::unclaimed_wch_line(p.wch_port.data()),
                               ui_format::kWarning);
        return;
    }
    const std::string_view port = p.port.data();
    if (p.kind == LinkProblem::Kind::OpenFailed) {
        paragraph_coloured(ui_format::open_failure_line(port, p.reason.data()),
                           ui_format::kWarning);
    } else {
        paragraph_coloured(ui_format::failing_port_line(p), ui_format::kWarning);
    }
}

namespace {

// The second heading on the header's line, on the first heading's baseline.
void on_heading_baseline(const GuiContext& ctx) {
    if (ctx.heading_font) {
        const float drop =
            (ctx.heading_font->Ascent - ImGui::GetFont()->Ascent) * ImGui::GetIO().FontGlobalScale;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
    }
}

// The panel of the node's kind for the settings shown, as `mode` allows.
// False when the stored settings and their edits are not of one kind (nothing
// drawn).
bool node_panel(const GuiContext& ctx, State& state, Mode mode) {
    const Config& stored = state.stored();
    Config& edit = state.edit();
    const auto* gnss = std::get_if<ConfigGnss>(&stored);
    auto* gnss_edit = std::get_if<ConfigGnss>(&edit);
    const auto* rx = std::get_if<ConfigRx>(&stored);
    auto* rx_edit = std::get_if<ConfigRx>(&edit);
    if (gnss && gnss_edit) {
        ui_gnss::draw(ctx, *gnss, *gnss_edit, state, mode);
        return true;
    }
    if (rx && rx_edit) {
        ui_rx::draw(ctx, *rx, *rx_edit, state, mode);
        if (rules_of(mode).readings) rx_history(ctx, state);
        return true;
    }
    return false;
}

// "Save config to device", where the mode lets the node be written.
void save_button(State& state, Mode mode) {
    ImGui::BeginDisabled(!rules_of(mode).write_node);
    if (action_button("Save config to device")) save_to_node(state);
    ImGui::EndDisabled();
}

void live(State& state, const GuiContext& ctx) {
    const ModeRules rules = rules_of(Mode::Live);
    const NodeView& node = state.node();
    if (!node.connected) {
        heading(ctx, "No CAN device found", ui_format::kLightYellow);
        ImGui::SameLine();
        on_heading_baseline(ctx);
        label("Is it plugged in?");
        record_header(state, ctx);
        connection_problem(node);
        other_nodes_line(state);
        record_lines(state, ctx);
        if (rules.settings_file) open_settings_offer(state, ctx);
        wire_section(state);
        return;
    }
    heading(ctx, ui_format::device_kind_text(node.config), ui_format::kLightGreen);
    row_space(10.0f);
    heading(ctx, ui_format::connection_text(node.adapter), ui_format::kLightGreen);
    record_header(state, ctx);
    other_nodes_line(state);
    record_lines(state, ctx);

    const bool panel = node_panel(ctx, state, Mode::Live);
    space(30.0f);
    save_button(state, Mode::Live);
    if (panel) {
        edits_and_clipboard(state, Mode::Live);
        if (rules.settings_file) settings_files(state, ctx);
    }
    wire_section(state);
}

void replaying(State& state, const GuiContext& ctx) {
    // As live showed it, but the header says what is shown: never "Device connected".
    const NodeView& node = state.node();
    if (node.connected) {
        const std::string_view kind = ui_format::node_kind_text(node.config);
        heading(ctx, kind.empty() ? std::string("Recorded node") : "Recorded: " + std::string(kind),
                ui_format::kLightGreen);
    } else {
        heading(ctx, "No node answering", ui_format::kLightYellow);
    }
    row_space(10.0f);
    heading(ctx, state.replay()->header_text(), ui_format::kGold);
    replay_bar(state, ctx);
    if (!node.connected) {
        connection_problem(node);
        wire_section(state);
        return;
    }
    node_panel(ctx, state, Mode::Replay);
    space(30.0f);
    save_button(state, Mode::Replay);
    wire_section(state);
}

void offline(State& state, const GuiContext& ctx) {
    heading(
        ctx,
        "Settings file: " + std::string(ui_format::node_kind_text(state.settings_file()->stored)),
        ui_format::kLightYellow);
    record_header(state, ctx);
    connection_problem(state.node());
    other_nodes_line(state);
    record_lines(state, ctx);
    offline_lines(state, ctx);
    node_panel(ctx, state, Mode::Offline);
    space(30.0f);
    if (rules_of(Mode::Offline).settings_file) offline_save(state, ctx);
}

// How tall the page was on the last frame.
struct PageMemory final : PanelMemory {
    float height = 0.0f;
};

// A page that got shorter than the last frame's (the node gone, a shorter
// panel) is drawn at the scroll position the longer one had, which may lie
// past its end: ImGui clamps the scroll only in the next frame. So that the
// window does not stay empty until something else changes, a shorter page
// asks for one more frame.
void settle_shorter_page(State& state, const GuiContext& ctx) {
    PageMemory& page = state.panel_memory<PageMemory>(PanelSlot::Page);
    const float height = ImGui::GetCursorPosY();
    if (height < page.height && ImGui::GetScrollY() > 0.0f && ctx.request_repaint) {
        ctx.request_repaint();
    }
    page.height = height;
}

}  // namespace

void draw(State& state, const GuiContext& ctx) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    // No background of its own: the shell clears the window to the same colour,
    // and a quad over the whole window is the costliest thing a software
    // renderer draws each frame.
    constexpr ImGuiWindowFlags kPanel =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;
    ImGui::Begin("##central_panel", nullptr, kPanel);
    ImGui::BeginChild("##central_scroll", ImVec2(0.0f, 0.0f), false);

    heading(ctx, "Corvane Nodeward", ui_format::kWhite);
    row_space(60.0f);
    switch (state.mode()) {
        case Mode::Live: live(state, ctx); break;
        case Mode::Replay: replaying(state, ctx); break;
        case Mode::Offline: offline(state, ctx); break;
    }
    settle_shorter_page(state, ctx);

    ImGui::EndChild();
    ImGui::End();
}

}  // namespace ui
