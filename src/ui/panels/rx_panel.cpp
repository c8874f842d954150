// Contents: a channel's name and bar, and pairs of them; the link statistics
// row; draw(), the panel in order.
#include "src/ui/panels/rx_panel.h"

#include <imgui.h>

#include <string>

#include "src/settings/table.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/common_settings.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/rows.h"

namespace ui_rx {

namespace {

using node_settings::Setting;

// Drawn from first to last by draw(), each as a stored text with its check box.
constexpr Setting kFlagRows[] = {Setting::BroadcastLinkStats, Setting::UartEnabled,
                                 Setting::OstrelMode};

using ui_history::Value;

// What each link statistics column plots; the transmit power is a word.
constexpr std::optional<Value> kLinkColumnValues[9] = {
    Value::Rssi1,       Value::Rssi2, Value::LinkQuality,  Value::Snr,
    Value::RfMode,      std::nullopt, Value::DownlinkRssi, Value::DownlinkLinkQuality,
    Value::DownlinkSnr,
};

// A channel's name and bar, then its plot mark.
void channel(State& state, const ChannelData& data, int index, const char* name, bool aux) {
    add_control_disp(data.channels[index], name, aux);
    ImGui::SameLine(0.0f, 4.0f);
    ui::plot_mark(state, ui_history::channel(index), ImGui::GetFrameHeight());
}

// `first` counts from 0 and the second channel is the one after it: with 2, the bars show
// channels[2] and channels[3], named "Ch 3" and "Ch 4".
void channel_pair(State& state, const ChannelData& data, int first, const char* name_a,
                  const char* name_b, bool aux) {
    channel(state, data, first, name_a, aux);
    ImGui::SameLine();
    channel(state, data, first + 1, name_b, aux);
}

// The channels no bar shows, to plot.
void more_channels(State& state) {
    ImGui::AlignTextToFramePadding();
    ui::label("Plot channel");
    // The bars take indices 0 to 5, so the toggles run from 6 to 15 and are numbered from 1, as
    // "7" to "16". A bar added or removed in draw() moves this start.
    for (int i = 6; i < 16; ++i) {
        ImGui::SameLine(0.0f, i == 6 ? 8.0f : 4.0f);
        const std::string number = std::to_string(i + 1);
        ui::plot_toggle(state, ui_history::channel(i), number.c_str());
    }
}

}  // namespace

// `aux` picks the scale: a stepped one for auxiliary channels, a continuous fraction for the main
// ones.
void add_control_disp(uint16_t value, std::string_view name, bool aux) {
    const float f = aux ? ui_format::aux_bar_step(value) : ui_format::main_bar_fraction(value);
    // Level with the bar, and with the bar's neighbour in the same row.
    ImGui::AlignTextToFramePadding();
    ui::label(name);
    ImGui::SameLine();
    // The fraction is clamped so that a value outside the scale still gives a full or an empty
    // bar. The empty overlay text keeps ImGui from writing its default percentage on the bar.
    ImGui::ProgressBar(ui_format::clamp_fraction(f), ImVec2(200.0f, 0.0f), "");
}

void add_link_stats(const LinkStats& link_stats, const std::function<void(int index)>& beside) {
    const ui_format::LinkColumns cols = ui_format::link_columns(link_stats);
    for (int i = 0; i < 9; ++i) {
        // The gap is looked up by the column it precedes, so the first column has none.
        if (i > 0) ui::row_space(ui_format::link_column_gap(i));
        const ui_format::LinkColumn& c = cols.columns[i];
        // The group makes name, value and mark one item; without it the next column would continue
        // beside the value's line instead of starting level with the name.
        ImGui::BeginGroup();
        ui::label(c.name);
        if (c.colour) {
            ui::label(c.value, *c.colour);
        } else {
            ui::label(c.value);
        }
        if (beside) {
            ImGui::SameLine(0.0f, 4.0f);
            beside(i);
        }
        ImGui::EndGroup();
    }
}

// Settings are drawn in every mode, greyed out when it forbids editing; the readings below them
// are drawn only when the mode has them. Edits go to `edit` alone, while `stored` supplies the
// texts on the left.
void draw(const GuiContext& ctx, const ConfigRx& stored, ConfigRx& edit, State& state, Mode mode) {
    using ui_format::kWhite;
    const ModeRules rules = rules_of(mode);

    ui::instructions(mode);
    ImGui::BeginDisabled(!rules.edit);
    ui::config_items_common(ctx, stored.common, edit.common);

    ui::space(40.0f);
    ui::heading(ctx, "Broadcast ratio", kWhite);
    ui::space(10.0f);
    ui::paragraph(
        "This setting controls how often control channel data and link stats are broadcast over "
        "CAN. A value of 1 means every received packet is transmitted over CAN. A value of 2 means "
        "every other packet is transmitted. A value of 0 disables transmission. The base "
        "transmission rate is configured on the radio transmitter, and is usually 500Hz (LoRa) or "
        "1kHz (FLRC)");
    ui::space(10.0f);
    // stored_cell leaves the cursor on its own line, so the control drawn next lands beside the
    // text; the two calls must stay together and name the same setting.
    ui::stored_cell(Setting::BroadcastRatio, stored, edit);
    ui::setting_entry(Setting::BroadcastRatio, edit);

    ui::space(40.0f);
    ui::stored_cell(Setting::AuxChannelCount, stored, edit);
    ui::setting_entry(Setting::AuxChannelCount, edit);

    ui::space(40.0f);
    for (const Setting s : kFlagRows) {
        ui::stored_cell(s, stored, edit);
        ui::setting_check_box(s, edit);
    }
    // Closed before the early return, so that the disabled state is balanced on both paths and the
    // plot marks below stay clickable when editing is off.
    ImGui::EndDisabled();
    if (!rules.readings) return;

    ui::space(40.0f);
    ImGui::BeginGroup();
    ui::heading(ctx, "Control data", kWhite);
    ui::space(20.0f);
    const std::optional<ChannelData>& channel_data = state.node().channel_data;
    if (channel_data) {
        channel_pair(state, *channel_data, 0, "Ch 1", "Ch 2", false);
        channel_pair(state, *channel_data, 2, "Ch 3", "Ch 4", false);
        // The auxiliary names start again at 1, but these are channels[4] and channels[5], and
        // their marks plot those indices.
        channel_pair(state, *channel_data, 4, "Aux 1", "Aux 2", true);
        more_channels(state);
    } else {
        ui::heading(ctx, "(Radio control link not connected)", ui_format::kGold);
    }
    ImGui::EndGroup();

    ui::space(40.0f);
    ui::heading(ctx, "Link stats", kWhite);
    ui::space(20.0f);
    // Capturing by reference is sound because add_link_stats calls this only while it runs. The
    // sixth column, index 5, has no value to plot and so gets no mark.
    add_link_stats(state.node().link_stats, [&](int i) {
        if (kLinkColumnValues[i]) ui::plot_mark(state, *kLinkColumnValues[i]);
    });
}

}  // namespace ui_rx
