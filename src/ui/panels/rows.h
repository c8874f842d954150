// The helpers every panel's rows are built from: colours, spaces, headings,
// labels and paragraphs; a configuration row's stored text and its entry, combo
// box or check box, bound to a setting of the settings table; centred name and
// value pairs; the orange action button.
//
// Everything is immediate mode: each frame rebuilds the widgets from State, and
// a click or an edit lands in config_edit in the frame it happens. Every
// function here draws: main thread, inside an ImGui frame. Texts passed in are
// used during the call only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "base/contract.h"
#include "src/records/types.h"
#include "src/settings/table.h"
#include "src/ui/logic/format.h"
#include "window/gui_context.h"

namespace ui {

// Width of an entry for values up to `max_value`: 40, or more when its digits need it.
float entry_width(unsigned max_value);
// Name above a gold value, centred, then a space of 26 (for use inside a row).
void add_param(std::string_view name, std::string_view value);
// The same with `beside`, `beside_width` wide, after the value on its line.
void add_param(std::string_view name, std::string_view value, const std::function<void()>& beside,
               float beside_width);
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
// A button hardly taller than a line of text, set where the cursor is (ImGui's
// SmallButton moves itself to the line's baseline and cuts descenders there).
bool small_button(const char* text);
// The width a button of `text` takes.
float button_width(const char* text);
// Text centred on a point of a draw list (an instrument's scale marks).
void text_centred_at(ImDrawList* painter, ImVec2 centre, std::string_view text, ui_format::Rgb rgb);

// ---- a setting's row ---------------------------------------------------------
// Captions, ranges, fallbacks and choices come from the settings table. `Record`
// is the part of a configuration the panel edits (ConfigCommon, ConfigGnss or
// ConfigRx), and holds the setting. Controls are identified by the setting's key.

// Between a row's stored text and its control.
inline constexpr float kControlGap = 30.0f;

namespace detail {
void stored_cell(const node_settings::Row& row, uint32_t stored, uint32_t edited);
bool entry(const node_settings::Row& row, uint32_t& value);
bool combo(const node_settings::Row& row, float width, uint32_t& value);
bool check_box(const node_settings::Row& row, uint32_t& value);

template <class Record>
uint32_t value(const node_settings::Row& row, const Record& record) {
    const auto v = node_settings::value_in(row, record);
    NW_REQUIRE(v);
    return *v;
}

// Runs `control` on the setting's value and writes back what it changed.
template <class Record, class Control>
bool edit(const node_settings::Row& row, Record& record, Control control) {
    uint32_t v = value(row, record);
    if (!control(v)) return false;
    node_settings::set_in(row, record, v);
    return true;
}
}  // namespace detail

// The left of the row: the stored value's text as stored_label draws it, then
// kControlGap to the control.
template <class Record>
void stored_cell(node_settings::Setting s, const Record& stored, const Record& edit) {
    const node_settings::Row& row = node_settings::row(s);
    detail::stored_cell(row, detail::value(row, stored), detail::value(row, edit));
}

// An entry bound to a number setting's member. Every edit re-parses the text
// (the row's fallback for no number the member can hold, then held to the
// row's range) and the entry shows the result at once. As wide as the member's
// largest value, so that it fits whatever a node holds. True when edited.
template <class Record>
bool setting_entry(node_settings::Setting s, Record& edit) {
    const node_settings::Row& row = node_settings::row(s);
    return detail::edit(row, edit, [&](uint32_t& v) { return detail::entry(row, v); });
}

// A combo box that shows the edited value's text and offers the row's offered
// choices in order; `width` grows to fit a long face. True when a new choice
// was picked.
template <class Record>
bool setting_combo(node_settings::Setting s, float width, Record& edit) {
    const node_settings::Row& row = node_settings::row(s);
    return detail::edit(row, edit, [&](uint32_t& v) { return detail::combo(row, width, v); });
}

// A check box for a flag. True when clicked.
template <class Record>
bool setting_check_box(node_settings::Setting s, Record& edit) {
    const node_settings::Row& row = node_settings::row(s);
    return detail::edit(row, edit, [&](uint32_t& v) { return detail::check_box(row, v); });
}

}  // namespace ui
