// Contents: text and entry helpers (the u8/u16 entries' parse-on-edit callbacks,
// widths that fit their text); the shared layout helpers; the rows of a
// configuration (params, sensor status, node id and CAN protocol); draw(), the
// whole window for one frame.
#include "src/ui/ui.h"

#include <algorithm>
#include <string>

#include "src/ui/ui_extras.h"
#include "src/ui/ui_gnss.h"
#include "src/ui/ui_rx.h"

namespace ui {

using ui_format::Rgb;

namespace {

// Both ends go to ImGui, so the view needs no terminating zero, and a percent sign prints as
// itself because nothing is read as a format.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

float text_width(std::string_view s) {
    return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

// Replaces the entry's whole text, leaving the cursor at its end.
void rewrite(ImGuiInputTextCallbackData* data, const std::string& s) {
    // Text that already matches is left alone, so the cursor stays where the user is typing;
    // typing in the middle of a number would otherwise throw it to the end.
    if (std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)) == s) return;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, s.c_str());
}

// What the entry's callback needs, handed over through ImGui's untyped UserData pointer. It
// borrows the value and the text, and lives on the stack of text_edit_u8 for the length of one
// InputText call.
struct EditU8 {
    uint8_t* value;
    uint8_t fallback, min, max;
    bool edited;
    std::string* text;
};

struct EditU16 {
    uint16_t* value;
    uint16_t fallback;
    bool edited;
    std::string* text;
};

// The entry's text lives in a string that grows with whatever is typed or
// pasted, so the whole of it is parsed, not what a fixed buffer would keep.
bool resized(ImGuiInputTextCallbackData* data, std::string& text) {
    // One callback serves both events, so the event flag tells them apart. After a resize Buf has
    // to point at the string's storage again, since growing may have moved it. True tells the
    // caller that there is nothing to parse.
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return false;
    text.resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text.data();
    return true;
}

constexpr ImGuiInputTextFlags kEntryFlags =
    ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackResize;

// ImGui keeps its own buffer while the entry is active, so the value's text
// has to be written back here for the entry to show what the edit produced.
int edit_u8_callback(ImGuiInputTextCallbackData* data) {
    auto* e = static_cast<EditU8*>(data->UserData);
    if (resized(data, *e->text)) return 0;
    // This view looks into ImGui's buffer, so the value is worked out before rewrite() changes
    // that buffer. With limits of 0 and 127, typing 200 stores 127 and the entry then shows 127.
    const std::string_view typed(data->Buf, static_cast<size_t>(data->BufTextLen));
    *e->value = ui_format::edited_u8(typed, e->fallback, e->min, e->max);
    // Set on each text edit, even when the resulting number equals the old one: the flag means
    // that the user typed, not that the value differs.
    e->edited = true;
    rewrite(data, std::to_string(*e->value));
    return 0;
}

// Same path as the 8-bit callback, but without limits: only the fallback is passed on. UserData
// must be an EditU16, because the cast checks nothing.
int edit_u16_callback(ImGuiInputTextCallbackData* data) {
    auto* e = static_cast<EditU16*>(data->UserData);
    if (resized(data, *e->text)) return 0;
    const std::string_view typed(data->Buf, static_cast<size_t>(data->BufTextLen));
    *e->value = ui_format::edited_u16(typed, e->fallback);
    e->edited = true;
    rewrite(data, std::to_string(*e->value));
    return 0;
}

constexpr float kEntryWidth = 40.0f;

// Widths are what the layout asks for; a box grows rather than cut off its own
// text (a long choice in a narrow combo box, five digits in an entry). An entry
// is sized for its largest value, so it does not change width while typed into.
float fitting_width(float desired, std::string_view shown, float extra) {
    // Padding counts on both sides, plus one spare point. With digits 7 wide and a padding of 4,
    // "65535" needs 35 + 8 + 0 + 1 = 44, so a desired 40 becomes 44, while "255" needs 30 and
    // stays at 40.
    const float needed = text_width(shown) + 2.0f * ImGui::GetStyle().FramePadding.x + extra + 1.0f;
    return std::max(desired, needed);
}

// Shared body of the combo_box overloads. `edit` is written only when a different choice is
// clicked, so true means that the value really changed.
template <class T>
bool combo_impl(const char* id, float width, std::string_view face, const Choice<T>* choices,
                int count, T& edit) {
    bool changed = false;
    // BeginCombo wants a terminated string, which a view does not promise, hence the copy; the
    // items below are copied for the same reason.
    const std::string face_text(face);
    // The extra frame height makes room for the square arrow button.
    ImGui::SetNextItemWidth(fitting_width(width, face, ImGui::GetFrameHeight()));
    if (ImGui::BeginCombo(id, face_text.c_str())) {
        for (int i = 0; i < count; ++i) {
            // When `edit` holds a value that is not among the choices, no item is highlighted, but
            // the closed box still shows it through `face`.
            const bool selected = choices[i].value == edit;
            // The index keeps the items' ids apart even if two texts are equal.
            ImGui::PushID(i);
            const std::string item(choices[i].text);
            if (ImGui::Selectable(item.c_str(), selected) && !selected) {
                edit = choices[i].value;
                changed = true;
            }
            ImGui::PopID();
        }
        // EndCombo belongs only to a BeginCombo that returned true.
        ImGui::EndCombo();
    }
    return changed;
}

// Name above a value line, both centred on the wider of the two.
void centred_pair(std::string_view name, std::string_view value, Rgb value_colour) {
    // The narrower text is shifted by half the difference: a name 80 wide over a value 50 wide
    // leaves the name at x0 and puts the value at x0 + 15.
    const float w = std::max(text_width(name), text_width(value));
    // Grouping makes the two lines one item, so the gap that follows is measured from the whole
    // pair and not from its second line.
    ImGui::BeginGroup();
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + (w - text_width(name)) * 0.5f);
    text(name);
    ImGui::SetCursorPosX(x0 + (w - text_width(value)) * 0.5f);
    label(value, value_colour);
    ImGui::EndGroup();
    row_space(26.0f);
    // This empty item uses up the same-line request, which makes the gap part of the pair. A
    // caller that wants to stay on the row has to ask for it again.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace

ImVec4 colour(Rgb rgb) {
    return ImVec4(static_cast<float>(rgb.r) / 255.0f, static_cast<float>(rgb.g) / 255.0f,
                  static_cast<float>(rgb.b) / 255.0f, 1.0f);
}

// ImGui adds its usual item spacing after the empty item, so the next widget sits a little lower
// than `points` alone.
void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

// The zero offset means right after the previous item, and `points` replaces the style's own
// spacing.
void row_space(float points) { ImGui::SameLine(0.0f, points); }

void heading(const GuiContext& ctx, std::string_view s) {
    // Without a heading font the text is drawn in the current one. Push and pop test the same
    // condition, so the font stack stays balanced.
    if (ctx.heading_font) ImGui::PushFont(ctx.heading_font);
    text(s);
    if (ctx.heading_font) ImGui::PopFont();
}

void heading(const GuiContext& ctx, std::string_view s, Rgb rgb) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(rgb));
    heading(ctx, s);
    ImGui::PopStyleColor();
}

void label(std::string_view s) { text(s); }

void label(std::string_view s, Rgb rgb) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(rgb));
    text(s);
    ImGui::PopStyleColor();
}

void paragraph(std::string_view s) {
    // A wrap position of zero stands for the right edge of the area; a negative one would turn
    // wrapping off.
    ImGui::PushTextWrapPos(0.0f);
    text(s);
    ImGui::PopTextWrapPos();
}

void paragraph_coloured(std::string_view s, Rgb rgb) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(rgb));
    paragraph(s);
    ImGui::PopStyleColor();
}

void stored_label(std::string_view s, bool edited) {
    if (!edited) {
        label(s);
        return;
    }
    label(s, ui_format::kWarning);
    // The rectangle is that of the last item, so nothing may be drawn between the label and this
    // call. The dot spans 8.5 to 15.5 points past the text, inside the 30-point gap of the
    // configuration rows, and as it goes straight to the draw list it does not move the control
    // beside it.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(max.x + 12.0f, (min.y + max.y) * 0.5f), 3.5f,
                                                ImGui::GetColorU32(colour(ui_format::kWarning)));
}

bool action_button(const char* s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(ui_format::kBlack));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(ui_format::kOrange));
    // Hover and press only lighten the fill, so the button keeps its colour.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(Rgb{240, 145, 40}));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(Rgb{250, 165, 70}));
    const bool clicked = ImGui::Button(s);
    // The count must match the four colours pushed above.
    ImGui::PopStyleColor(4);
    return clicked;
}

bool combo_box(const char* id, float width, std::string_view face, const Choice<bool>* choices,
               int count, bool& edit) {
    return combo_impl(id, width, face, choices, count, edit);
}

bool combo_box(const char* id, float width, std::string_view face,
               const Choice<CanBitrate>* choices, int count, CanBitrate& edit) {
    return combo_impl(id, width, face, choices, count, edit);
}

float entry_width(unsigned max_value) {
    return fitting_width(kEntryWidth, std::to_string(max_value), 0.0f);
}

bool text_edit_u8(const char* id, uint8_t& value, uint8_t fallback, uint8_t min, uint8_t max) {
    std::string text = std::to_string(value);
    EditU8 e{&value, fallback, min, max, false, &text};
    ImGui::SetNextItemWidth(entry_width(UINT8_MAX));
    // The size passed includes the terminating zero, hence the one added to the capacity. The
    // string is rebuilt from `value` each frame; longer input reaches resized(), which enlarges
    // it.
    ImGui::InputText(id, text.data(), text.capacity() + 1, kEntryFlags, edit_u8_callback, &e);
    return e.edited;
}

bool text_edit_u16(const char* id, uint16_t& value, uint16_t fallback) {
    std::string text = std::to_string(value);
    EditU16 e{&value, fallback, false, &text};
    ImGui::SetNextItemWidth(entry_width(UINT16_MAX));
    ImGui::InputText(id, text.data(), text.capacity() + 1, kEntryFlags, edit_u16_callback, &e);
    return e.edited;
}

void add_param(std::string_view name, std::string_view value) {
    centred_pair(name, value, ui_format::kGold);
}

void add_sensor_status(std::string_view name, SensorStatus status, bool warn_only) {
    centred_pair(name, ui_format::sensor_status_text(status),
                 ui_format::sensor_status_colour(status, warn_only));
}

void instructions() {
    space(40.0f);
    paragraph(
        "Settings listed as text (towards the left of the window) are currently stored on the "
        "device. Editable items to their right (dropdowns and number-entry fields) allow you to "
        "edit the associated item. Click \"Save config to device\" on the bottom to store "
        "settings to the device. ");
    space(10.0f);
    paragraph("You can verify the settings saved succesfully by the text items changing.");
}

void config_items_common(const GuiContext& ctx, const ConfigCommon& stored, ConfigCommon& edit) {
    using ui_format::can_fd_text;
    using ui_format::dynamic_id_text;
    // Built on the first call and kept, so the texts behind these views must stay valid between
    // frames.
    static const Choice<bool> kDynamicId[] = {{true, dynamic_id_text(true)},
                                              {false, dynamic_id_text(false)}};
    static const Choice<bool> kCanFd[] = {{true, can_fd_text(true)}, {false, can_fd_text(false)}};

    space(40.0f);
    heading(ctx, "Node ID", ui_format::kWhite);

    // Lowers the text to line up with the framed control that follows on the same row.
    ImGui::AlignTextToFramePadding();
    // The label is drawn before its control, so an edit made in this frame marks the row from the
    // next frame on.
    stored_label("Node id: " + std::to_string(stored.node_id), stored.node_id != edit.node_id);
    row_space(30.0f);
    text_edit_u8("##node_id", edit.node_id, 0, 0, 127);

    ImGui::AlignTextToFramePadding();
    stored_label(dynamic_id_text(stored.dynamic_id), stored.dynamic_id != edit.dynamic_id);
    row_space(30.0f);
    combo_box("##dynamic_id", 180.0f, dynamic_id_text(edit.dynamic_id), kDynamicId, 2,
              edit.dynamic_id);

    space(40.0f);
    heading(ctx, "CAN protocol", ui_format::kWhite);

    ImGui::AlignTextToFramePadding();
    stored_label(can_fd_text(stored.can_fd), stored.can_fd != edit.can_fd);
    row_space(30.0f);
    combo_box("##can_fd", 200.0f, can_fd_text(edit.can_fd), kCanFd, 2, edit.can_fd);

    ImGui::AlignTextToFramePadding();
    stored_label("CAN bitrate: " + std::string(can_bitrate_label(stored.can_bitrate)),
                 stored.can_bitrate != edit.can_bitrate);
    row_space(30.0f);
    // Sized and filled from kOfferedBitrates, so the list follows that table without a second
    // count to maintain.
    Choice<CanBitrate> rates[std::size(ui_format::kOfferedBitrates)];
    for (size_t i = 0; i < std::size(rates); ++i) {
        const CanBitrate r = ui_format::kOfferedBitrates[i];
        rates[i] = {r, can_bitrate_label(r)};
    }
    combo_box("##can_bitrate", 80.0f, can_bitrate_label(edit.can_bitrate), rates,
              static_cast<int>(std::size(rates)), edit.can_bitrate);
}

void draw(State& state, const GuiContext& ctx) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    // The panel has no scrollbar of its own; the child area below fills it and does the scrolling.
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
            // The difference of the two ascents brings both baselines together: 24 against 13 at
            // scale 1 moves the smaller text down by 11. Without a heading font both texts share
            // one font and need no shift.
            const float drop = (ctx.heading_font->Ascent - ImGui::GetFont()->Ascent) *
                               ImGui::GetIO().FontGlobalScale;
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
        }
        label("Is it plugged in?");
        connection_problem(state.node);
    } else {
        heading(ctx, ui_format::device_kind_text(state.node.config), ui_format::kLightGreen);
        row_space(10.0f);
        heading(ctx, ui_format::connection_text(state.node.adapter), ui_format::kLightGreen);

        // get_if gives null for another kind, so a panel is drawn only when the stored and the
        // edited configuration are of the same kind. These pointers look into the variants in
        // `state`; revert and paste, which assign config_edit, run after their last use here.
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
        // Comes after the panel, so a click saves edits made earlier in the same frame.
        if (action_button("Save config to device")) state.save();
        // Must directly follow the save button, because it starts by continuing that button's row.
        if (panel) edits_and_clipboard(state);
    }

    // Both ends are called whatever Begin and BeginChild returned, as ImGui requires, and the
    // child closes first.
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace ui
