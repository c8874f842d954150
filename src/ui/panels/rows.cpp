// Contents: text and entry helpers (the entries' parse-on-edit callback, widths
// that fit their text); the shared layout helpers; a setting's stored text,
// entry, combo box and check box; centred name and value pairs (params and
// sensor status).
#include "src/ui/panels/rows.h"

#include <algorithm>
#include <functional>
#include <string>

namespace ui {

using ui_format::Rgb;

namespace {

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

float text_width(std::string_view s) {
    return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

// Replaces the entry's whole text, leaving the cursor at its end.
void rewrite(ImGuiInputTextCallbackData* data, const std::string& s) {
    if (std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)) == s) return;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, s.c_str());
}

struct Edit {
    const node_settings::Row* row;
    uint32_t* value;
    bool edited;
    std::string* text;
};

// The entry's text lives in a string that grows with whatever is typed or
// pasted, so the whole of it is parsed, not what a fixed buffer would keep.
bool resized(ImGuiInputTextCallbackData* data, std::string& text) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return false;
    text.resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text.data();
    return true;
}

constexpr ImGuiInputTextFlags kEntryFlags =
    ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackResize;

// ImGui keeps its own buffer while the entry is active, so the value's text
// has to be written back here for the entry to show what the edit produced.
int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* e = static_cast<Edit*>(data->UserData);
    if (resized(data, *e->text)) return 0;
    const std::string_view typed(data->Buf, static_cast<size_t>(data->BufTextLen));
    *e->value = node_settings::entry_value(*e->row, typed);
    e->edited = true;
    rewrite(data, std::to_string(*e->value));
    return 0;
}

constexpr float kEntryWidth = 40.0f;

// Widths are what the layout asks for; a box grows rather than cut off its own
// text (a long choice in a narrow combo box, five digits in an entry). An entry
// is sized for its largest value, so it does not change width while typed into.
float fitting_width(float desired, std::string_view shown, float extra) {
    const float needed = text_width(shown) + 2.0f * ImGui::GetStyle().FramePadding.x + extra + 1.0f;
    return std::max(desired, needed);
}

// A control's identity: stable across frames and unique in the window.
std::string control_id(const node_settings::Row& row) { return "##" + std::string(row.key); }

// Name above a value line, both centred on the wider of the two; `beside`,
// `beside_width` wide, follows the value on its line.
void centred_pair(std::string_view name, std::string_view value, Rgb value_colour,
                  const std::function<void()>& beside = {}, float beside_width = 0.0f) {
    const float gap = beside ? 4.0f : 0.0f;
    const float value_line = text_width(value) + gap + beside_width;
    const float w = std::max(text_width(name), value_line);
    ImGui::BeginGroup();
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + (w - text_width(name)) * 0.5f);
    text(name);
    ImGui::SetCursorPosX(x0 + (w - value_line) * 0.5f);
    label(value, value_colour);
    if (beside) {
        ImGui::SameLine(0.0f, gap);
        beside();
    }
    ImGui::EndGroup();
    row_space(26.0f);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace

ImVec4 colour(Rgb rgb) {
    return ImVec4(static_cast<float>(rgb.r) / 255.0f, static_cast<float>(rgb.g) / 255.0f,
                  static_cast<float>(rgb.b) / 255.0f, 1.0f);
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void row_space(float points) { ImGui::SameLine(0.0f, points); }

void heading(const GuiContext& ctx, std::string_view s) {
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
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(max.x + 12.0f, (min.y + max.y) * 0.5f), 3.5f,
                                                ImGui::GetColorU32(colour(ui_format::kWarning)));
}

bool small_button(const char* text) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 1.0f));
    const bool clicked = ImGui::Button(text);
    ImGui::PopStyleVar();
    return clicked;
}

float button_width(const char* text) {
    return ImGui::CalcTextSize(text, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

bool action_button(const char* s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(ui_format::kBlack));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(ui_format::kOrange));
    // Hover and press only lighten the fill, so the button keeps its colour.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(Rgb{240, 145, 40}));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(Rgb{250, 165, 70}));
    const bool clicked = ImGui::Button(s);
    ImGui::PopStyleColor(4);
    return clicked;
}

void text_centred_at(ImDrawList* painter, ImVec2 centre, std::string_view s, Rgb rgb) {
    const ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size());
    painter->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
                     IM_COL32(rgb.r, rgb.g, rgb.b, 255), s.data(), s.data() + s.size());
}

float entry_width(unsigned max_value) {
    return fitting_width(kEntryWidth, std::to_string(max_value), 0.0f);
}

namespace detail {

void stored_cell(const node_settings::Row& row, uint32_t stored, uint32_t edited) {
    ImGui::AlignTextToFramePadding();
    stored_label(node_settings::row_text(row, stored), stored != edited);
    row_space(kControlGap);
}

bool entry(const node_settings::Row& row, uint32_t& value) {
    std::string text = std::to_string(value);
    Edit e{&row, &value, false, &text};
    ImGui::SetNextItemWidth(entry_width(node_settings::field_max(row)));
    ImGui::InputText(control_id(row).c_str(), text.data(), text.capacity() + 1, kEntryFlags,
                     edit_callback, &e);
    return e.edited;
}

bool combo(const node_settings::Row& row, float width, uint32_t& value) {
    bool changed = false;
    const std::string face = node_settings::value_text(row, value);
    ImGui::SetNextItemWidth(fitting_width(width, face, ImGui::GetFrameHeight()));
    if (ImGui::BeginCombo(control_id(row).c_str(), face.c_str())) {
        int i = 0;
        for (const node_settings::Choice& c : row.choices) {
            if (!c.offered) continue;
            const bool selected = c.value == value;
            ImGui::PushID(i++);
            const std::string item(c.text);
            if (ImGui::Selectable(item.c_str(), selected) && !selected) {
                value = c.value;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool check_box(const node_settings::Row& row, uint32_t& value) {
    bool on = value != 0;
    if (!ImGui::Checkbox(control_id(row).c_str(), &on)) return false;
    value = on ? 1 : 0;
    return true;
}

}  // namespace detail

void add_param(std::string_view name, std::string_view value) {
    centred_pair(name, value, ui_format::kGold);
}

void add_param(std::string_view name, std::string_view value, const std::function<void()>& beside,
               float beside_width) {
    centred_pair(name, value, ui_format::kGold, beside, beside_width);
}

void add_sensor_status(std::string_view name, SensorStatus status, bool warn_only) {
    centred_pair(name, sensor_status_text(status),
                 ui_format::sensor_status_colour(status, warn_only));
}

}  // namespace ui
