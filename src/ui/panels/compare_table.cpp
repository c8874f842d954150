// Contents: the table's cells; the lists under it; "Apply selected".
#include "src/ui/panels/compare_table.h"

#include <imgui.h>

#include <string>
#include <string_view>
#include <utility>

#include "src/settings/settings.h"
#include "src/settings/table.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

namespace us = node_settings;

void greyed(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    label(s);
    ImGui::PopStyleColor();
}

// What the file gives for a row: its value's text, the word it could not read
// as one (quoted), or that it does not name the setting.
void file_cell(const us::CompareRow& c, const us::Row& r) {
    if (c.file) {
        const std::string shown = us::value_text(r, *c.file);
        if (c.differs) {
            label(shown, ui_format::kWarning);
        } else {
            label(shown);
        }
    } else if (!c.file_word.empty()) {
        label("\"" + c.file_word + "\"");
    } else {
        greyed("not in the file");
    }
}

// The tick box, or why the row cannot be applied beside a box that cannot be
// ticked. A setting the file does not name has neither.
void apply_cell(us::CompareRow& c, const us::Row& r) {
    if (!c.file && !c.refused) return;
    ImGui::PushID(r.key.data(), r.key.data() + r.key.size());
    ImGui::BeginDisabled(c.refused.has_value());
    bool ticked = c.ticked && !c.refused;
    if (ImGui::Checkbox("##apply", &ticked)) c.ticked = ticked;
    ImGui::EndDisabled();
    ImGui::PopID();
    if (c.refused) {
        ImGui::SameLine();
        paragraph_coloured(*c.refused, ui_format::kLightRed);
    }
}

void lines_under(std::string_view title, const std::vector<us::Refusal>& refusals) {
    if (refusals.empty()) return;
    label(title);
    for (const std::string& line : us::refusal_lines(refusals)) {
        paragraph_coloured(line, ui_format::kLightRed);
    }
}

}  // namespace

CompareView make_compare_view(node_settings::Comparison comparison, std::string file_path) {
    CompareView view;
    view.file_path = std::move(file_path);
    view.comparison = std::move(comparison);
    return view;
}

bool compare_table(CompareView& view, Config& edit) {
    us::Comparison& c = view.comparison;
    if (!view.file_path.empty()) paragraph(view.file_path);
    if (c.refused) {
        paragraph_coloured("Nothing to compare: " + *c.refused, ui_format::kLightRed);
        return false;
    }

    // The values' columns as wide as their texts; the last takes the rest of the
    // width, and a refusal in it wraps there.
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("compare_with_file", 5, kFlags)) {
        ImGui::TableSetupColumn("Setting");
        ImGui::TableSetupColumn("On the node");
        ImGui::TableSetupColumn("In the file");
        ImGui::TableSetupColumn("In the edits");
        ImGui::TableSetupColumn("Apply", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();
        for (us::CompareRow& row : c.rows) {
            const us::Row& r = us::row(row.setting);
            ImGui::TableNextRow();
            // Every cell's text on the tick box's line.
            const auto next_cell = [] {
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
            };
            next_cell();
            if (row.differs) {
                label(r.name, ui_format::kWarning);
            } else {
                label(r.name);
            }
            next_cell();
            label(us::value_text(r, row.stored));
            next_cell();
            file_cell(row, r);
            next_cell();
            if (const auto now = us::value_in(r, edit)) label(us::value_text(r, *now));
            next_cell();
            apply_cell(row, r);
        }
        ImGui::EndTable();
    }

    if (!c.missing.empty()) {
        paragraph("Not in the file, left as they are: " + us::setting_names(c.missing));
    }
    lines_under("Names this node has no setting for:", c.unknown);
    lines_under("Names given more than once:", c.duplicates);
    lines_under("Other lines left out:", c.others);

    space(6.0f);
    const size_t selected = us::selected_count(c.rows);
    bool applied = false;
    ImGui::BeginDisabled(selected == 0);
    if (ImGui::Button("Apply selected")) {
        edit = us::apply_selected(c.rows, edit);
        view.note = {"Applied " + std::to_string(selected) +
                     (selected == 1 ? " setting" : " settings") +
                     " from the file to the edits; nothing is sent until you save"};
        applied = true;
    }
    ImGui::EndDisabled();
    for (const std::string& line : view.note) paragraph(line);
    return applied;
}

}  // namespace ui
