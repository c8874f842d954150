// Contents: the unsaved count and "Revert edits"; the line on the last save;
// "Copy settings" and "Paste settings" with what they did.
#include "src/ui/panels/edits_row.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "src/settings/settings.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/rows.h"

namespace ui {

void edits_and_clipboard(State& state, Mode mode) {
    using namespace node_settings;
    const ModeRules rules = rules_of(mode);
    const auto changed = unsaved(state.stored(), state.edit());

    // Beside the save button, on its line.
    row_space(20.0f);
    ImGui::BeginDisabled(changed.empty() || !rules.edit);
    if (ImGui::Button("Revert edits")) state.revert_edits();
    ImGui::EndDisabled();
    row_space(12.0f);
    ImGui::AlignTextToFramePadding();
    if (changed.empty()) {
        label(unsaved_text(0));
    } else {
        label(unsaved_text(changed.size()), ui_format::kWarning);
    }

    // Asked for in every mode that shows the row: it also ends the line's news.
    const SaveLine line = state.save_line();
    if (rules.write_node) {
        switch (line.tone) {
            case Tone::Plain:
                if (!line.text.empty()) paragraph(line.text);
                break;
            case Tone::Good: paragraph_coloured(line.text, ui_format::kLightGreen); break;
            case Tone::Bad: paragraph_coloured(line.text, ui_format::kLightRed); break;
        }
    }

    space(10.0f);
    if (ImGui::Button("Copy settings")) ImGui::SetClipboardText(state.copy_settings().c_str());
    row_space(12.0f);
    ImGui::BeginDisabled(!rules.edit);
    if (ImGui::Button("Paste settings")) state.paste_settings(ImGui::GetClipboardText());
    ImGui::EndDisabled();
    const std::vector<std::string>& note = state.clipboard_note();
    for (size_t i = 0; i < note.size(); ++i) {
        // The summary first, then the lines that were refused.
        if (i == 0) {
            paragraph(note[i]);
        } else {
            paragraph_coloured(note[i], ui_format::kLightRed);
        }
    }
    // Room below the last line, whose descenders the scroll area would cut.
    space(6.0f);
}

}  // namespace ui
