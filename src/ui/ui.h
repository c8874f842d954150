// The main window and the drawing routines the two device panels share.
//
// Everything is immediate mode: each frame rebuilds the widgets from State, and
// a click or an edit lands in config_edit in the frame it happens. Every
// function here draws: main thread, inside an ImGui frame. Texts passed in are
// used during the call only.
#pragma once

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "src/ui/format.h"
#include "src/ui/state.h"
#include "window/gui_context.h"

namespace ui {

// The whole window for one frame: header, the node's panel, the save button.
void draw(State& state, const GuiContext& ctx);

// The two paragraphs that explain stored texts versus editable controls.
void instructions();
// Node id and CAN protocol rows: stored value on the left, control on the right.
void config_items_common(const GuiContext& ctx, const ConfigCommon& stored, ConfigCommon& edit);
// A 40-wide entry bound to `value`. Every edit re-parses the text (fallback on
// failure, then clamped) and the entry shows the result at once. `id` must be
// unique in the window and stable across frames. Returns true when edited.
bool text_edit_u8(const char* id, uint8_t& value, uint8_t fallback, uint8_t min, uint8_t max);
// Width of an entry for values up to `max_value`: 40, or more when its digits need it.
float entry_width(unsigned max_value);
// The same for a 16-bit value, with a fallback and no limits.
bool text_edit_u16(const char* id, uint16_t& value, uint16_t fallback);
// Name above a gold value, centred, then a space of 26 (for use inside a row).
void add_param(std::string_view name, std::string_view value);
// Name above the coloured status text, centred, then a space of 26.
void add_sensor_status(std::string_view name, SensorStatus status, bool warn_only);

// ---- small layout helpers the panels share --------------------------------

ImVec4 colour(ui_format::Rgb rgb);
// An empty advance downwards.
void space(float points);
// Continue the current row after a gap of exactly `points`.
void row_space(float points);
// Heading style in a colour; `rgb` absent means the style's text colour.
void heading(const GuiContext& ctx, std::string_view text);
void heading(const GuiContext& ctx, std::string_view text, ui_format::Rgb rgb);
void label(std::string_view text);
void label(std::string_view text, ui_format::Rgb rgb);
// A paragraph that wraps at the right edge of the area.
void paragraph(std::string_view text);
void paragraph_coloured(std::string_view text, ui_format::Rgb rgb);
// The stored value's text on the left of a configuration row. When the edited
// value differs, it is drawn in the warning colour with a dot in the gap after it.
void stored_label(std::string_view text, bool edited);
// Orange button with black text; true when clicked.
bool action_button(const char* text);

// A combo box with a fixed identity: shows `edit`'s text, offers `choices` in
// order, and writes a newly chosen value into `edit`.
template <class T>
struct Choice {
    T value;
    std::string_view text;
};
bool combo_box(const char* id, float width, std::string_view face, const Choice<bool>* choices,
               int count, bool& edit);
bool combo_box(const char* id, float width, std::string_view face,
               const Choice<CanBitrate>* choices, int count, CanBitrate& edit);

}  // namespace ui
