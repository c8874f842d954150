// What both node panels show before their own settings: the paragraphs that
// explain stored texts versus editable controls, and the settings every node
// has (node id and CAN protocol). Main thread, inside an ImGui frame.
#pragma once

#include "src/records/config.h"
#include "src/ui/logic/mode.h"
#include "window/gui_context.h"

namespace ui {

// The two paragraphs that explain stored texts versus editable controls; with
// no node, a paragraph that says the texts are the settings file's.
void instructions(Mode mode);
// Node id and CAN protocol rows: stored value on the left, control on the right.
void config_items_common(const GuiContext& ctx, const ConfigCommon& stored, ConfigCommon& edit);

}  // namespace ui
