// Contents: the panel's memory; reading a chosen file; the live controls and
// the compare table; the save with its copy first; the offline lines and save.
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

struct Note {
    std::vector<std::string> lines;  // the first says what happened; the rest are reasons
    bool ok = false;
};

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
    Note note;
    Mode shown_in = Mode::Live;  // where the note was written
};

FilesPanel& panel(State& state) {
    if (!state.files_panel) state.files_panel = std::make_unique<FilesPanel>();
    auto& p = static_cast<FilesPanel&>(*state.files_panel);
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

void show(const Note& note) {
    for (size_t i = 0; i < note.lines.size(); ++i) {
        if (i == 0) {
            paragraph_coloured(note.lines[0],
                               note.ok ? ui_format::kLightGreen : ui_format::kWarning);
        } else {
            paragraph_coloured(note.lines[i], ui_format::kLightRed);
        }
    }
}

// The file at `path` as settings of its own, or why not: nothing of it is
// taken when the file cannot be read or is no settings text.
std::optional<node_settings::FileSettings> read_file(const std::string& path, Note& note) {
    auto text = node_settings::read_settings_file(path);
    if (!text) {
        note = {{"Not opened: " + text.error().sentence}, false};
        return std::nullopt;
    }
    node_settings::FileSettings file = node_settings::parse_settings_file(text.value());
    if (file.refused) {
        note = {{"Not opened: " + file_name(path) + ": " + *file.refused}, false};
        return std::nullopt;
    }
    return file;
}

void write_file(const std::string& path, const Config& config, Note& note) {
    auto written = node_settings::write_settings_file(path, node_settings::settings_text(config));
    if (!written) {
        note = {{"Not saved: " + written.error().sentence}, false};
    } else {
        note = {{"Settings saved to " + path}, true};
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
        node_settings::compare_with_file(file, state.node.config, state.config_edit);
    if (c.refused) {
        p.compare.reset();
        p.note = {{"Not compared: " + *c.refused}, false};
        return;
    }
    p.note = {};
    p.compare.emplace(make_compare_view(std::move(c), path));
    p.compare->port = port_of(state.others);
}

}  // namespace

void settings_files(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    space(10.0f);
    if (ImGui::Button("Save settings to file\u2026") && !p.save_ask.asking()) {
        p.save_ask.save(ctx.request_repaint, "Save the settings to a file",
                        suggested_path(state.config_edit));
    }
    row_space(12.0f);
    if (state.settings_file) {
        const std::string text =
            "Compare with the open file (" + file_name(state.settings_file->path) + ")";
        if (ImGui::Button(text.c_str())) {
            // What the file holds now, as the user would read it.
            if (auto file = read_file(state.settings_file->path, p.note)) {
                start_compare(state, p, *file, state.settings_file->path);
            }
        }
        row_space(12.0f);
    }
    if (ImGui::Button("Compare with a file\u2026") && !p.compare_ask.asking()) {
        p.compare_ask.open(ctx.request_repaint, "Compare the node with a settings file",
                           settings_filters());
    }

    if (auto path = p.save_ask.step("Save the settings to this file:")) {
        write_file(*path, state.config_edit, p.note);
    }
    if (auto path = p.compare_ask.step("Compare with this file:")) {
        if (auto file = read_file(*path, p.note)) start_compare(state, p, *file, *path);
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
        if (state.mode() == Mode::Replay || (!state.node.connected && state.back_from_replay)) {
            // Kept through a replay, while the link asks again after it: the
            // same node, when it answers, keeps its table.
        } else if (!state.node.connected ||
                   !same_kind(state.node.config, p.compare->stored_kind()) ||
                   port_of(state.others) != p.compare->port) {
            close_comparison(p);
        } else {
            space(10.0f);
            if (compare_table(*p.compare, state.config_edit)) {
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
    if (p.keep_copies && !is_none(state.node.config)) {
        if (p.copies_folder.empty()) {
            p.note = {{"Not saved: choose a folder for the copy of the node's settings first"},
                      false};
            return;
        }
        auto copy = node_settings::write_backup(p.copies_folder, state.node.config,
                                                std::chrono::system_clock::now());
        if (!copy) {
            p.note = {{"Not saved: the copy of the node's settings could not be written: " +
                       copy.error().sentence},
                      false};
            return;
        }
        p.note = {{"The node's settings before this save are in " + copy.value()}, true};
    }
    state.save();
}

void open_settings_offer(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    if (!state.back_from_replay) close_comparison(p);
    space(20.0f);
    if (ImGui::Button("Open a settings file\u2026") && !p.edit_ask.asking()) {
        p.edit_ask.open(ctx.request_repaint, "Edit a settings file", settings_filters());
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label("to edit it with no node connected");
    if (auto path = p.edit_ask.step("Edit this settings file:")) {
        if (auto file = read_file(*path, p.note)) {
            state.settings_file = SettingsFile{*path, file->config, file->config};
            std::vector<std::string> lines = {"Opened " + *path};
            const auto refused = node_settings::file_refusal_lines(*file);
            lines.insert(lines.end(), refused.begin(), refused.end());
            p.note = {lines, true};
        }
    }
    show(p.note);
}

void offline_lines(State& state, const GuiContext&) {
    FilesPanel& p = panel(state);
    close_comparison(p);
    const SettingsFile& file = *state.settings_file;
    paragraph_coloured("Editing the settings file " + file.path +
                           ". No node is connected: nothing is written to a node.",
                       ui_format::kLightYellow);
    if (ImGui::Button("Close file")) {
        state.settings_file.reset();
        p.note = {};
        return;
    }
    show(p.note);
}

void offline_save(State& state, const GuiContext& ctx) {
    FilesPanel& p = panel(state);
    SettingsFile& file = *state.settings_file;
    if (action_button("Save to file")) {
        write_file(file.path, file.edit, p.note);
        if (p.note.ok) file.stored = file.edit;
    }
    row_space(12.0f);
    if (ImGui::Button("Save to another file\u2026") && !p.save_ask.asking()) {
        p.save_ask.save(ctx.request_repaint, "Save the settings to a file",
                        suggested_path(file.edit));
    }
    if (auto path = p.save_ask.step("Save the settings to this file:")) {
        write_file(*path, file.edit, p.note);
        if (p.note.ok) {
            file.path = *path;
            file.stored = file.edit;
        }
    }
    edits_and_clipboard(state, file.stored, file.edit, false);
}

}  // namespace ui
