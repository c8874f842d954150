// Contents: the instructions above a node's settings; the node id and CAN
// protocol rows.
#include "src/ui/panels/common_settings.h"

#include "src/settings/table.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/rows.h"

namespace ui {

void instructions(Mode mode) {
    // The Offline branch returns early so that the two paragraphs about the device never appear
    // together with the one about the settings file; any mode other than Offline falls through to
    // them.
    space(40.0f);
    if (mode == Mode::Offline) {
        paragraph(
            "No node is connected. The values listed as text (towards the left of the window) "
            "are the ones in the settings file. The items to their right edit them; \"Save to "
            "file\" at the bottom writes the edits to the file.");
        return;
    }
    paragraph(
        "Settings listed as text (towards the left of the window) are currently stored on the "
        "device. Editable items to their right (dropdowns and number-entry fields) allow you to "
        "edit the associated item. Click \"Save config to device\" on the bottom to store "
        "settings to the device. ");
    space(10.0f);
    paragraph("You can verify the settings saved succesfully by the text items changing.");
}

void config_items_common(const GuiContext& ctx, const ConfigCommon& stored, ConfigCommon& edit) {
    using node_settings::Setting;
    // Each setting takes two calls naming the same Setting, first its stored text and then its
    // control, and ImGui lays them out in call order, so a pair has to stay together. The stored
    // values are const, so a change made here can land only in the edits. Nothing here checks the
    // mode: the caller greys the rows by wrapping the call in BeginDisabled, as the GNSS panel's
    // draw() does.
    space(40.0f);
    heading(ctx, "Node ID", ui_format::kWhite);
    stored_cell(Setting::NodeId, stored, edit);
    setting_entry(Setting::NodeId, edit);
    stored_cell(Setting::DynamicId, stored, edit);
    setting_combo(Setting::DynamicId, 180.0f, edit);

    space(40.0f);
    heading(ctx, "CAN protocol", ui_format::kWhite);
    stored_cell(Setting::CanFd, stored, edit);
    setting_combo(Setting::CanFd, 200.0f, edit);
    stored_cell(Setting::CanBitrate, stored, edit);
    setting_combo(Setting::CanBitrate, 80.0f, edit);
}

}  // namespace ui
