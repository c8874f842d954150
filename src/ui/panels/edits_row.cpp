// Contents: the unsaved count and "Revert edits"; the line on the last save;
// "Copy settings" and "Paste settings" with what they did.
#include "src/ui/panels/edits_row.h"

#include <imgui.h>

#include <string>

#include "src/settings/settings.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/rows.h"

namespace ui {

void edits_and_clipboard(State& state) {
    edits_and_clipboard(state, state.node.config, state.config_edit, true);
}

void edits_and_clipboard(State& state, const Config& stored, Config& edit, bool node_save) {
    using namespace node_settings;
    const auto changed = unsaved(stored, edit);

    // Beside the save button, on its line.
    row_space(20.0f);
    ImGui::BeginDisabled(changed.empty());
    if (ImGui::Button("Revert edits")) edit = stored;
    ImGui::EndDisabled();
    row_space(12.0f);
    ImGui::AlignTextToFramePadding();
    if (changed.empty()) {
        label(unsaved_text(0));
    } else {
        label(unsaved_text(changed.size()), ui_format::kWarning);
    }

    SaveWatch& watch = state.save_watch;
    if (watch.active && !same_kind(watch.sent, stored)) watch.active = false;
    // The link's report of this save; one that never reached the link was
    // never written. Until the link takes it, there is nothing to say.
    SaveReport report;
    if (!watch.queued) {
        report.outcome = SaveReport::Outcome::NotWritten;
    } else if (state.node.save.id == watch.id) {
        report = state.node.save;
    }
    // A save that took is news until the next edit (or until the node reports
    // something else, which shows as unsaved rows).
    if (watch.active && report.outcome == SaveReport::Outcome::Confirmed && !changed.empty()) {
        watch.active = false;
    }
    if (watch.active && node_save) {
        const SaveLine line = save_line(report);
        switch (line.tone) {
            case Tone::Plain:
                if (!line.text.empty()) paragraph(line.text);
                break;
            case Tone::Good: paragraph_coloured(line.text, ui_format::kLightGreen); break;
            case Tone::Bad: paragraph_coloured(line.text, ui_format::kLightRed); break;
        }
    }

    space(10.0f);
    if (ImGui::Button("Copy settings")) {
        ImGui::SetClipboardText(settings_text(edit).c_str());
        const size_t n = settings_of(edit).size();
        state.clipboard_note = {"Copied " + std::to_string(n) +
                                " edited settings to the clipboard as text"};
    }
    row_space(12.0f);
    if (ImGui::Button("Paste settings")) {
        const char* text = ImGui::GetClipboardText();
        if (!text) {
            state.clipboard_note = {"Nothing pasted: the clipboard holds no text"};
        } else {
            PasteResult result = paste_settings(text, edit, stored);
            if (!result.refused) edit = result.config;
            state.clipboard_note = paste_lines(result);
        }
    }
    for (size_t i = 0; i < state.clipboard_note.size(); ++i) {
        // The summary first, then the lines that were refused.
        if (i == 0) {
            paragraph(state.clipboard_note[i]);
        } else {
            paragraph_coloured(state.clipboard_note[i], ui_format::kLightRed);
        }
    }
    // Room below the last line, whose descenders the scroll area would cut.
    space(6.0f);
}

}  // namespace ui
