#include "src/ui/panels/export_control.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/diagnostics.h"
#include "src/recording/csv_export.h"
#include "src/recording/csv_job.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

struct ExportNote {
    std::string text;  // empty: no export asked for
    bool ok = false;
};

// What became of an export, in the words the control shows.
ExportNote note_of(const std::string& folder,
                   const base::Result<recording::CsvExport, std::string>& done) {
    if (!done) return {"No CSV written: " + done.error()};
    const recording::CsvExport& e = done.value();
    std::string text = e.files.empty()
                           ? "No CSV written: the recording holds no records of a node"
                           : "CSV written to " + folder + "/ (" + std::to_string(e.files.size()) +
                                 (e.files.size() == 1 ? " table)" : " tables)");
    if (!e.problem.empty()) text += ". " + e.problem;
    return {text, !e.files.empty()};
}

// An export under way, on a thread of its own.
struct ExportRun {
    std::string folder;
    std::unique_ptr<recording::CsvExportJob> job;
};

// What the control keeps between frames.
struct ExportPanel final : PanelMemory {
    ExportNote note;
    std::optional<ExportRun> exporting;

    // The window closes during an export: it is finished, as asked, and said.
    ~ExportPanel() override {
        if (!exporting) return;
        if (!exporting->job->progress().done) {
            print_diagnostic("Finishing the CSV export to " + exporting->folder +
                             "/ before closing");
        }
        exporting->job->wait();
        if (const auto done = exporting->job->result()) {
            print_diagnostic(note_of(exporting->folder, *done).text);
        }
    }
};

ExportPanel& panel(State& state) { return state.panel_memory<ExportPanel>(PanelSlot::Export); }

// Starts the CSV tables of `recording` into "<name>-csv/" beside it.
void start_export(ExportPanel& p, const std::string& recording, const GuiContext& ctx) {
    const std::filesystem::path file(recording);
    const std::filesystem::path folder = file.parent_path() / (file.stem().string() + "-csv");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        p.note = {"No CSV written: cannot create " + folder.string() + ": " + ec.message()};
        return;
    }
    p.note = {};
    p.exporting =
        ExportRun{folder.string(), std::make_unique<recording::CsvExportJob>(
                                       recording, folder.string() + "/", ctx.request_repaint)};
}

// The export's line while it runs; its note once it has ended.
void follow_export(ExportPanel& p) {
    if (!p.exporting) return;
    const recording::CsvExportJob::Progress now = p.exporting->job->progress();
    if (!now.done) {
        std::string line = "Exporting CSV to " + p.exporting->folder + "/";
        if (now.total > 0) {
            line +=
                ": " + std::to_string(std::min<uint64_t>(now.read * 100 / now.total, 99)) + " %";
        }
        label(line);
        return;
    }
    if (const auto done = p.exporting->job->result()) {
        p.note = note_of(p.exporting->folder, *done);
    }
    p.exporting.reset();
}

}  // namespace

void export_control(State& state, const GuiContext& ctx, const std::string& recording) {
    ExportPanel& p = panel(state);
    ImGui::SameLine();
    ImGui::PushID("record");
    if (!p.exporting && small_button("Export CSV")) start_export(p, recording, ctx);
    ImGui::PopID();
    follow_export(p);
    if (!p.exporting && !p.note.text.empty()) {
        paragraph_coloured(p.note.text, p.note.ok ? ui_format::kLightGreen : ui_format::kWarning);
    }
}

void forget_export(State& state) { panel(state).note = {}; }

}  // namespace ui
