/*
 * Draws the GNSS node's panel from top to bottom, and as ImGui lays items out as they are
 * submitted, the order of calls in draw() is the layout. Settings come as a pair: `stored` is only
 * read, while the entries write into `edit`, and stored_label is told where the two differ. Live
 * readings, the map's memory and the calibration status come from State, which the map buttons and
 * the calibration button change in turn. The six rate settings go through tables of RateLine, so
 * one routine can measure and place them all. Nothing here sends the edited settings anywhere.
 */
#include "src/ui/ui_gnss.h"

#include <algorithm>
#include <string>

#include "src/ui/format.h"
#include "src/ui/ui.h"
#include "src/ui/ui_extras.h"
#include "src/ui/ui_map.h"

namespace ui_gnss {

namespace {

using ui_format::Rgb;

constexpr float kEntryGap = 30.0f;

// One line of the rates block: caption with the stored value, then an entry.
struct RateLine {
    const char* caption;
    // Both numbers are copies taken when the table is built. A value typed in this frame therefore
    // changes the label's mark from the next frame on.
    unsigned stored;
    unsigned edited;
    unsigned max;  // largest value the entry takes
    // Draws the entry; kept as a function so the u8 and u16 lines share the layout.
    void (*entry)(ConfigGnss& edit);
};

// These six write straight into the field of `e`. ImGui shows nothing of a label that begins with
// "##" but still makes the item's identity from it, so the names must stay different within the
// panel.
void gnss_ratio_entry(ConfigGnss& e) { ui::text_edit_u8("##gnss_ratio", e.gnss_ratio, 1, 0, 255); }
void fused_rate_entry(ConfigGnss& e) { ui::text_edit_u16("##fused_rate", e.fused_rate, 500); }
void imu_ratio_entry(ConfigGnss& e) { ui::text_edit_u8("##imu_ratio", e.imu_ratio, 0, 0, 255); }
void ahrs_ratio_entry(ConfigGnss& e) { ui::text_edit_u8("##ahrs_ratio", e.ahrs_ratio, 0, 0, 255); }
void mag_rate_entry(ConfigGnss& e) { ui::text_edit_u8("##mag_rate", e.mag_rate, 155, 0, 155); }
void baro_rate_entry(ConfigGnss& e) { ui::text_edit_u8("##baro_rate", e.baro_rate, 32, 0, 32); }

// A top-down column whose lines are centred on the widest one.
void rate_column(const RateLine* lines, int count, ConfigGnss& edit) {
    // Room for three lines, which is what both callers pass; a larger `count` would write past the
    // two arrays.
    std::string captions[3];
    float widths[3] = {};
    float column_width = 0.0f;
    // The widest line has to be known before the first one is placed, so this pass only measures
    // and the second one draws.
    for (int i = 0; i < count; ++i) {
        captions[i] = lines[i].caption + std::to_string(lines[i].stored);
        // Must add up the same parts the second pass draws, caption, gap and entry, or the lines
        // drift off centre.
        widths[i] =
            ImGui::CalcTextSize(captions[i].c_str()).x + kEntryGap + ui::entry_width(lines[i].max);
        column_width = std::max(column_width, widths[i]);
    }
    // A group counts as one item to ImGui, which lets the caller put the second column beside the
    // whole first one instead of beside its last line.
    ImGui::BeginGroup();
    const float x0 = ImGui::GetCursorPosX();
    for (int i = 0; i < count; ++i) {
        // Half of the spare width goes to the left: in a column 400 wide, a line of 340 starts 30
        // points after x0, and the widest line starts at x0 itself.
        ImGui::SetCursorPosX(x0 + (column_width - widths[i]) * 0.5f);
        // Text sits higher than framed widgets by default; this lowers the caption to the height
        // of the text in the entry that follows on the same line.
        ImGui::AlignTextToFramePadding();
        ui::stored_label(captions[i], lines[i].stored != lines[i].edited);
        ui::row_space(kEntryGap);
        lines[i].entry(edit);
    }
    ImGui::EndGroup();
}

void calibration_row(const GuiContext& ctx, State& state) {
    // A calibration that counts as in progress with nothing queued is turned into NotSent. The
    // test stands before the button, so it judges what earlier frames left behind, and a status
    // set by a click in this frame is first tested in the next one.
    if (state.cal_status == CalStatus::InProgress && !state.cal_queued) {
        state.cal_status = CalStatus::NotSent;
    }
    // The heading below shows in the very frame of the click.
    if (ui::action_button("Calibrate accelerometer")) state.calibrate();
    // Every case but Idle begins with SameLine, which puts its text to the right of the button;
    // Idle leaves the button alone on its line.
    switch (state.cal_status) {
        case CalStatus::Idle: break;
        case CalStatus::InProgress:
            ImGui::SameLine();
            ui::heading(ctx, "Calibration in progress...");
            break;
        case CalStatus::Success:
            ImGui::SameLine();
            ui::label("Calibration success\xEF\xB8\x8F", ui_format::kLightGreen);
            break;
        case CalStatus::Failure:
            ImGui::SameLine();
            ui::label("Calibration error; try again \xE2\x98\xB9\xEF\xB8\x8F",
                      ui_format::kLightRed);
            break;
        case CalStatus::NotSent:
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ui::label("The calibration command was not sent to the node", ui_format::kLightRed);
            break;
    }
}

}  // namespace

void draw(const GuiContext& ctx, const ConfigGnss& stored, ConfigGnss& edit, State& state) {
    using ui_format::kWhite;
    // References into `state`, not copies, so the readings are not duplicated for each frame.
    const NodeView& readings = state.node;
    const SystemStatusGnss& system_status = state.node.system_status;

    ui::space(20.0f);
    ui::heading(ctx, "System status", kWhite);
    ui::add_sensor_status("GNSS (ie GPS): ", system_status.gnss, false);
    // An explicit spacing of 0 replaces the style's default gap, so the fields follow each other
    // directly.
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("IMU: ", system_status.imu, true);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("Baro altimeter: ", system_status.baro, false);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_sensor_status("Magnetometer: ", system_status.mag, false);

    ui::space(20.0f);
    ui::heading(ctx, "Position and attitude", kWhite);
    const ui_format::AttitudeTexts att = ui_format::attitude_texts(readings.attitude);
    ui::add_param("Latitude", ui_format::dms_text(readings.lat));
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("Longitude", ui_format::dms_text(readings.lon));
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("GNSS Altitude (meters MSL)", ui_format::altitude_text(readings.alt_msl));
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("Static pressure (kPa)", ui_format::pressure_kpa_text(readings.pressure_static));
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("Pitch", att.pitch);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("Roll", att.roll);
    ImGui::SameLine(0.0f, 0.0f);
    ui::add_param("Yaw", att.yaw);
    ui::gnss_motion(ctx, state);

    ui::space(20.0f);
    // A width of 0 takes what is left of the line. The map view puts a button row above an area
    // 300 points high, so its content is taller than this child window and scrolls inside it.
    ImGui::BeginChild("##map_scroll", ImVec2(0.0f, 300.0f), false);
    map_view(ctx, state.map_memory, state.street_tiles.get(), readings.lat, readings.lon);
    // ImGui wants EndChild after each BeginChild, even when the child is clipped and BeginChild
    // returned false.
    ImGui::EndChild();

    ui::instructions();
    ui::config_items_common(ctx, stored.common, edit.common);

    ui::space(40.0f);
    ui::heading(ctx, "Broadcast rates and enabling", kWhite);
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

    // Built anew in each frame from the current values. The last number sets how much width is
    // reserved for the entry, which is why the u16 rate has a larger one than the u8 ratios.
    const RateLine first[] = {
        {"GNSS fix broadcast ratio (rel to 10Hz): ", stored.gnss_ratio, edit.gnss_ratio, UINT8_MAX,
         gnss_ratio_entry},
        {"Fused solution broadcast rate (Hz): ", stored.fused_rate, edit.fused_rate, UINT16_MAX,
         fused_rate_entry},
        {"Broadcast ratio IMU (rel to 1kHz): ", stored.imu_ratio, edit.imu_ratio, UINT8_MAX,
         imu_ratio_entry},
    };
    const RateLine second[] = {
        {"Broadcast ratio AHRS (rel to 1kHz): ", stored.ahrs_ratio, edit.ahrs_ratio, UINT8_MAX,
         ahrs_ratio_entry},
        {"Broadcast rate mag (Hz): ", stored.mag_rate, edit.mag_rate, UINT8_MAX, mag_rate_entry},
        {"Broadcast rate baro (Hz): ", stored.baro_rate, edit.baro_rate, UINT8_MAX,
         baro_rate_entry},
    };
    rate_column(first, 3, edit);
    ui::row_space(30.0f);
    rate_column(second, 3, edit);

    ui::space(40.0f);
    ui::heading(ctx, "Fused position data format", kWhite);
    using ui_format::fused_format_text;
    // Static, so the two labels are made once, on the first draw, and serve each later frame.
    static const ui::Choice<bool> kFormats[] = {{false, fused_format_text(false)},
                                                {true, fused_format_text(true)}};
    ImGui::AlignTextToFramePadding();
    ui::stored_label(fused_format_text(stored.custom_fused_format),
                     stored.custom_fused_format != edit.custom_fused_format);
    ui::row_space(30.0f);
    ui::combo_box("##fused_format", 200.0f, fused_format_text(edit.custom_fused_format), kFormats,
                  2, edit.custom_fused_format);

    ui::space(40.0f);
    ui::heading(ctx, "Accelerometer calibration", kWhite);
    ui::paragraph(
        "To calibrate the accelerometer, place it upright on a level surface, with the Z-axis, (as "
        "indicatedby the labels on the top) facing up. Then press the 'Calibrate accelerometer' "
        "button below. This compensates foraccelerometer offsets. It is an optional procedure, and "
        "only affects AHRS, IMU, and fused position messages. If usingfused position, it's highly "
        "recommended.");
    calibration_row(ctx, state);
}

}  // namespace ui_gnss
