// Contents: the rate columns; system status; position and attitude with the
// motion row; the street map's scroll area; broadcast rates; the fused
// position format; the calibration button and what became of it; draw(), the
// panel in order.
#include "src/ui/panels/gnss_panel.h"

#include <imgui.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/settings/table.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/common_settings.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/rows.h"
#include "src/ui/panels/street_map.h"

namespace ui_gnss {

namespace {

using node_settings::Setting;

// The rates block's two columns, top to bottom.
constexpr Setting kRatesLeft[] = {Setting::GnssRatio, Setting::FusedRate, Setting::ImuRatio};
constexpr Setting kRatesRight[] = {Setting::AhrsRatio, Setting::MagRate, Setting::BaroRate};

// A top-down column of rate rows (stored text, then the entry), each centred
// on the widest.
void rate_column(std::span<const Setting> column, const ConfigGnss& stored, ConfigGnss& edit) {
    // All rows are measured before any is drawn, because centring needs the widest one first. The
    // column must hold at least one setting, since the largest width is read through an iterator,
    // and each setting must exist in ConfigGnss, since its value is dereferenced unchecked.
    std::vector<float> widths;
    for (const Setting s : column) {
        const node_settings::Row& row = node_settings::row(s);
        const std::string text =
            node_settings::row_text(row, *node_settings::value_in(row, stored));
        // This sum has to match what stored_cell() and setting_entry() draw for the row: text,
        // gap, entry. If one of them changes its layout and this does not, the rows drift off
        // centre.
        widths.push_back(ImGui::CalcTextSize(text.c_str()).x + ui::kControlGap +
                         ui::entry_width(node_settings::field_max(row)));
    }
    const float column_width = *std::max_element(widths.begin(), widths.end());
    // The group turns the whole column into one ImGui item, which lets broadcast_rates() place the
    // second column beside the first instead of beside its last row.
    ImGui::BeginGroup();
    const float x0 = ImGui::GetCursorPosX();
    for (size_t i = 0; i < column.size(); ++i) {
        // Half of the spare width goes on the left: in a column 200 wide, a row of 140 starts 30
        // to the right of x0.
        ImGui::SetCursorPosX(x0 + (column_width - widths[i]) * 0.5f);
        ui::stored_cell(column[i], stored, edit);
        ui::setting_entry(column[i], edit);
    }
    ImGui::EndGroup();
}

void system_status(const GuiContext& ctx, const SystemStatusGnss& status) {
    ui::space(20.0f);
    ui::heading(ctx, "System status", ui_format::kWhite);
    ui::add_sensor_status("GNSS (ie GPS): ", status.gnss, false);
    // A spacing of 0 puts the next status on the same line with no gap added here, where ImGui's
    // default would insert its item spacing.
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("IMU: ", status.imu, true);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("Baro altimeter: ", status.baro, false);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("Magnetometer: ", status.mag, false);
}

// The readings in a row of centred pairs, then the motion instruments.
void position_and_attitude(const GuiContext& ctx, State& state) {
    const NodeView& readings = state.node();
    ui::space(20.0f);
    ui::heading(ctx, "Position and attitude", ui_format::kWhite);
    // Pitch, roll and yaw texts are all made from one attitude in a single call, and are shown
    // further along the row.
    const ui_format::AttitudeTexts att = ui_format::attitude_texts(readings.attitude);
    using ui_history::Value;
    // Binds a reading's text to the mark for its history value. The mark is drawn by a callback
    // while its width is passed separately, so the two must agree. Nothing checks that the text
    // and the Value belong together; a new reading has to name the right one.
    const auto reading = [&](std::string_view name, std::string_view value, Value v) {
        ui::add_param(
            name, value, [&] { ui::plot_mark(state, v); }, ui::plot_mark_width());
    };
    reading("Latitude", ui_format::dms_text(readings.lat), Value::Latitude);
    ImGui::SameLine(0.0f, 0.0f);
    reading("Longitude", ui_format::dms_text(readings.lon), Value::Longitude);
    ImGui::SameLine(0.0f, 0.0f);
    reading("GNSS Altitude (meters MSL)", ui_format::altitude_text(readings.alt_msl),
            Value::Altitude);
    ImGui::SameLine(0.0f, 0.0f);
    reading("Static pressure (kPa)", ui_format::pressure_kpa_text(readings.pressure_static),
            Value::Pressure);
    ImGui::SameLine(0.0f, 0.0f);
    reading("Pitch", att.pitch, Value::Pitch);
    ImGui::SameLine(0.0f, 0.0f);
    reading("Roll", att.roll, Value::Roll);
    ImGui::SameLine(0.0f, 0.0f);
    reading("Yaw", att.yaw, Value::Yaw);
    ui::gnss_motion(ctx, state);
}

// The street map in a scroll area of its own.
void street_map(const GuiContext& ctx, State& state) {
    ui::space(20.0f);
    // A width of 0 takes what is left of the line, and the height is fixed at 300. EndChild() must
    // follow whatever BeginChild() returns, which is why the result is not tested.
    ImGui::BeginChild("##map_scroll", ImVec2(0.0f, 300.0f), false);
    map_view(ctx, state.map_memory(), state.street_tiles(), state.node().lat, state.node().lon);
    ImGui::EndChild();
}

void broadcast_rates(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit) {
    ui::space(40.0f);
    ui::heading(ctx, "Broadcast rates and enabling", ui_format::kWhite);
    ui::space(10.0f);
    ui::paragraph(
        "These are the rates the sensors broadcast data over CAN. The barometer takes readings at "
        "32Hz, and the magnetometer takes readings at 155Hz. The broadcast rates can be set higher "
        "than this, but there is usually not reason to do so.");
    ui::space(10.0f);
    ui::paragraph(
        "The GNSS (GPS) and IMU settings, rather than a rate in Hz, are ratios to to their data "
        "collection rate. The GNSS takes fixes at 10Hz, and the IMU measures acceleration and "
        "angular rates at 1Khz. So, a value of 2 for GNSS ratio means fixes are broadcast over CAN "
        "at 5Hz. A value of 10 for the IMU ratio means IMU readings are broadcast at 100Hz.");
    ui::space(10.0f);
    ui::paragraph("Setting any value to 0 disables that sensor's broadcast.");
    ui::space(20.0f);
    rate_column(kRatesLeft, stored, edit);
    // Continues on the line of the left column's group, so the two columns stand side by side, 30
    // apart.
    ui::row_space(30.0f);
    rate_column(kRatesRight, stored, edit);
}

void fused_format(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit) {
    ui::space(40.0f);
    ui::heading(ctx, "Fused position data format", ui_format::kWhite);
    ui::stored_cell(Setting::CustomFusedFormat, stored, edit);
    ui::setting_combo(Setting::CustomFusedFormat, 200.0f, edit);
}

void calibration_row(const GuiContext& ctx, State& state) {
    // The line below shows in the very frame of the click.
    if (ui::action_button("Calibrate accelerometer")) state.calibrate();
    calibration_status(ctx, state.calibration_line());
}

void calibration(const GuiContext& ctx, State& state) {
    ui::space(40.0f);
    ui::heading(ctx, "Accelerometer calibration", ui_format::kWhite);
    ui::paragraph(
        "To calibrate the accelerometer, place it upright on a level surface, with the Z-axis, (as "
        "indicatedby the labels on the top) facing up. Then press the 'Calibrate accelerometer' "
        "button below. This compensates foraccelerometer offsets. It is an optional procedure, and "
        "only affects AHRS, IMU, and fused position messages. If usingfused position, it's highly "
        "recommended.");
    calibration_row(ctx, state);
}

}  // namespace

void calibration_status(const GuiContext& ctx, const CalibrationLine& line) {
    // Returning before SameLine() matters: with no text to draw, SameLine() would pull whatever
    // comes next up beside the button.
    if (line.text.empty()) return;
    ImGui::SameLine();
    // A heading ignores the tone and the button-line alignment, as it returns before both are
    // looked at.
    if (line.heading) {
        ui::heading(ctx, line.text);
        return;
    }
    // Moves the text down by the frame padding so that its baseline matches that of the button to
    // its left.
    if (line.on_button_line) ImGui::AlignTextToFramePadding();
    switch (line.tone) {
        case Tone::Plain: ui::label(line.text); break;
        case Tone::Good: ui::label(line.text, ui_format::kLightGreen); break;
        case Tone::Bad: ui::label(line.text, ui_format::kLightRed); break;
    }
}

void draw(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit, State& state,
          Mode mode) {
    // The mode's rules decide what is drawn and what can be used. Status, position and map appear
    // only where the mode has readings, while the settings are drawn in every mode and merely
    // greyed where editing is not allowed.
    const ModeRules rules = rules_of(mode);
    if (rules.readings) {
        system_status(ctx, state.node().system_status);
        position_and_attitude(ctx, state);
        street_map(ctx, state);
    }
    ui::instructions(mode);
    // Begin and End are called in every mode, with the condition passed as an argument, so the
    // pair stays balanced. Everything between them, including the rows from config_items_common(),
    // is disabled together.
    ImGui::BeginDisabled(!rules.edit);
    // Only the common part of each configuration is passed, so these rows cannot touch the GNSS
    // settings; the two calls after it take the whole ConfigGnss.
    ui::config_items_common(ctx, stored.common, edit.common);
    broadcast_rates(ctx, stored, edit);
    fused_format(ctx, stored, edit);
    ImGui::EndDisabled();
    if (rules.readings) {
        // Calibration depends on two rules: without readings it is absent, and with readings but
        // no writing to the node it is shown greyed. It stands outside the block above because it
        // follows write_node and not edit.
        ImGui::BeginDisabled(!rules.write_node);
        calibration(ctx, state);
        ImGui::EndDisabled();
    }
}

}  // namespace ui_gnss
