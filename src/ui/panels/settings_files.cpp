// Contents: the panel's memory; the live controls and the compare table; the
// save with its copy first; the offline lines and save. The files are read and
// written by State's verbs.
#include "src/ui/panels/settings_files.h"

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/chooser/paths.h"
#include "src/settings/files.h"
#include "src/settings/settings.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/compare_table.h"
#include "src/ui/panels/edits_row.h"
#include "src/ui/panels/file_ask.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

// What the controls keep between frames (for the run only: nothing of it is
// written anywhere).
struct FilesPanel final : PanelMemory {
    FileAsk save_ask;     // where to save the edits
    FileAsk compare_ask;  // a file to compare the node with
    FileAsk edit_ask;     // a file to edit with no node
    FileAsk folder_ask;   // where the copies before each save go
    bool keep_copies = false;
    std::string copies_folder;
    std::optional<CompareView> compare;
    FileNote note;
    Mode shown_in = Mode::Live;  // where the note was written
};

FilesPanel& panel(State& state) {
    auto& p = state.panel_memory<FilesPanel>(PanelSlot::Files);
    // What was done to a file with no node is not news beside a node, nor
    // the other way round.
    if (p.shown_in != state.mode()) {
        p.shown_in = state.mode();
        p.note = {};
    }
    return p;
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

const std::vector<chooser::Filter>& settings_filters() {
    static const std::vector<chooser::Filter> filters = {{"Settings files", {"*.txt"}},
                                                         {"All files", {"*"}}};
    return filters;
}

std::string suggested_path(const Config& config) {
    const std::string stem = std::holds_alternative<ConfigRx>(config) ? "nodeward-rx-settings"
                                                                      : "nodeward-gnss-settings";
    return chooser::default_path(stem, "txt", std::chrono::system_clock::now());
}

void show(const FileNote& note) {
    for (size_t i = 0; i < note.lines.size(); ++i) {
        if (i == 0) {
            paragraph_coloured(note.lines[0],
                               note.ok ? ui_format::kLightGreen : ui_format::kWarning);
        } else {
            paragraph_coloured(note.lines[i], ui_format::kLightRed);
        }
    }
}

// With no node the comparison has nothing to stand beside.
void close_comparison(FilesPanel& p) {
    if (!p.compare) return;
    p.compare.reset();
    p.note = {{"Comparison closed: the node it was made with is not connected"}, false};
}

// Which port the node is on: its USB socket when the link listed one, else its path.
std::string port_of(const OtherPorts& others) {
    const PortAddress& at = others.current;
    return !at.id_path.empty() ? at.id_path.str() : at.device.str();
}

void start_compare(State& state, FilesPanel& p, const node_settings::FileSettings& file,
                   const std::string& path) {
    node_settings::Comparison c =
        node_settings::compare_with_file(file, state.node().config, state.node_edit());
    if (c.refused) {
        p.compare.reset();
        p.note = {{"Not compared: " + *c.refused}, false};
        return;
    }
    p.note = {};
    p.compare.emplace(make_compare_view(std::move(c), path));
    p.compare->port = port_of(state.others());
}

}  // namespace

void settings_files(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    const NodeView& node = state.node();
    space(10.0f);
    if (ImGui::Button("Save settings to file\u2026") && !p.save_ask.asking()) {
        p.save_ask.save(ctx.request_repaint, "Save the settings to a file",
                        suggested_path(state.node_edit()));
    }
    row_space(12.0f);
    if (const auto& open = state.settings_file()) {
        const std::string text = "Compare with the open file (" + file_name(open->path) + ")";
        if (ImGui::Button(text.c_str())) {
            // What the file holds now, as the user would read it.
            if (auto file = read_settings(open->path, p.note)) {
                start_compare(state, p, *file, open->path);
            }
        }
        row_space(12.0f);
    }
    if (ImGui::Button("Compare with a file\u2026") && !p.compare_ask.asking()) {
        p.compare_ask.open(ctx.request_repaint, "Compare the node with a settings file",
                           settings_filters());
    }

    if (auto path = p.save_ask.step("Save the settings to this file:")) {
        p.note = state.save_edits_to(*path);
    }
    if (auto path = p.compare_ask.step("Compare with this file:")) {
        if (auto file = read_settings(*path, p.note)) start_compare(state, p, *file, *path);
    }

    // A copy of what the node holds before each save, in a folder of the user's.
    if (ImGui::Checkbox("Keep a copy of the node's settings before each save", &p.keep_copies) &&
        p.keep_copies && p.copies_folder.empty()) {
        p.folder_ask.folder(ctx.request_repaint, "Keep the copies in this folder");
    }
    if (p.keep_copies) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        label(p.copies_folder.empty() ? std::string("(no folder chosen)")
                                      : "in " + p.copies_folder);
        ImGui::SameLine();
        if (ImGui::Button("Folder\u2026") && !p.folder_ask.asking()) {
            p.folder_ask.folder(ctx.request_repaint, "Keep the copies in this folder");
        }
    }
    if (auto folder = p.folder_ask.step("Keep the copies in this folder:")) {
        p.copies_folder = *folder;
    }

    show(p.note);
    if (p.compare) {
        // The node may have gone or changed kind since: the table is of no use then.
        if (state.mode() == Mode::Replay || (!node.connected && state.back_from_replay())) {
            // Kept through a replay, while the link asks again after it: the
            // same node, when it answers, keeps its table.
        } else if (!node.connected || !same_kind(node.config, p.compare->stored_kind()) ||
                   port_of(state.others()) != p.compare->port) {
            close_comparison(p);
        } else {
            space(10.0f);
            if (compare_table(*p.compare, state.edit())) {
                p.note = {{"The selected values are now in the edits: \"Save config to device\" "
                           "writes them"},
                          true};
            }
            if (ImGui::Button("Close the comparison")) p.compare.reset();
        }
    }
    space(6.0f);
}

void save_to_node(State& state) {
    FilesPanel& p = panel(state);
    const auto copy_to = p.keep_copies ? std::optional<std::string>(p.copies_folder) : std::nullopt;
    if (auto note = state.save_to_node(copy_to)) p.note = std::move(*note);
}

void open_settings_offer(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    if (!state.back_from_replay()) close_comparison(p);
    space(20.0f);
    if (ImGui::Button("Open a settings file\u2026") && !p.edit_ask.asking()) {
        p.edit_ask.open(ctx.request_repaint, "Edit a settings file", settings_filters());
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label("to edit it with no node connected");
    if (auto path = p.edit_ask.step("Edit this settings file:")) {
        p.note = state.open_settings_file(*path);
    }
    show(p.note);
}

void offline_lines(State& state, const GuiContext&) {
    FilesPanel& p = panel(state);
    close_comparison(p);
    paragraph_coloured("Editing the settings file " + state.settings_file()->path +
                           ". No node is connected: nothing is written to a node.",
                       ui_format::kLightYellow);
    if (ImGui::Button("Close file")) {
        state.close_settings_file();
        p.note = {};
    }
    show(p.note);
}

void offline_save(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    if (action_button("Save to file")) p.note = state.save_settings_file();
    row_space(12.0f);
    if (ImGui::Button("Save to another file\u2026") && !p.save_ask.asking()) {
        p.save_ask.save(ctx.request_repaint, "Save the settings to a file",
                        suggested_path(state.settings_file()->edit));
    }
    if (auto path = p.save_ask.step("Save the settings to this file:")) {
        p.note = state.save_settings_file_as(*path);
    }
    edits_and_clipboard(state, Mode::Offline);
}

}  // namespace ui
