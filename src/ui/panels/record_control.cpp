#include "src/ui/panels/record_control.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "base/diagnostics.h"
#include "src/chooser/paths.h"
#include "src/recording/csv_export.h"
#include "src/recording/csv_job.h"
#include "src/recording/recorder.h"
#include "src/ui/logic/ticker.h"
#include "src/ui/panels/file_ask.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using recording::RecorderState;
using recording::RecorderStatus;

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
struct RecordPanel final : PanelMemory {
    FileAsk ask;               // the file to record to
    FileAsk replay_ask;        // the recording to replay
    std::string replay_error;  // why the last recording chosen cannot be replayed
    ExportNote export_note;
    std::optional<ExportRun> exporting;
    float width_error = 0.0f;  // drawn less estimated width of the header's part, last frame
    Ticker ticker;             // once a second while recording: the elapsed time moves on

    // The window closes during an export: it is finished, as asked, and said.
    ~RecordPanel() override {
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

// Only this file makes the control's memory, so the cast is always right.
RecordPanel& panel(State& state) {
    if (!state.record_panel) state.record_panel = std::make_unique<RecordPanel>();
    return static_cast<RecordPanel&>(*state.record_panel);
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void start_recording(State& state, RecordPanel& p, const std::string& path) {
    p.export_note = {};
    state.recorder->start(path);  // a file that cannot be made shows as a failure
}

// Starts the CSV tables of `recording` into "<name>-csv/" beside it.
void start_export(RecordPanel& p, const std::string& recording, const GuiContext& ctx) {
    const std::filesystem::path file(recording);
    const std::filesystem::path folder = file.parent_path() / (file.stem().string() + "-csv");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        p.export_note = {"No CSV written: cannot create " + folder.string() + ": " + ec.message()};
        return;
    }
    p.export_note = {};
    p.exporting =
        ExportRun{folder.string(), std::make_unique<recording::CsvExportJob>(
                                       recording, folder.string() + "/", ctx.request_repaint)};
}

// The export's line while it runs; its note once it has ended.
void follow_export(RecordPanel& p) {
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
        p.export_note = note_of(p.exporting->folder, *done);
    }
    p.exporting.reset();
}

float button_width(const char* text) {
    return ImGui::CalcTextSize(text, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// A button hardly taller than a line of text, set where the cursor is (ImGui's
// SmallButton moves itself to the line's baseline and cuts descenders there).
bool small_button(const char* text) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 1.0f));
    const bool clicked = ImGui::Button(text);
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char out[32];
    std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
    return out;
}

std::string size_text(uint64_t bytes) {
    char out[32];
    if (bytes < 1024ull * 1024ull) {
        std::snprintf(out, sizeof out, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(out, sizeof out, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return out;
}

void record_header(State& state, const GuiContext& ctx) {
    if (!state.recorder) return;
    RecordPanel& p = panel(state);
    const RecorderStatus st = state.recorder->status();
    const bool running = st.state == RecorderState::Recording;
    if (running) {
        p.ticker.start(ctx.request_repaint, std::chrono::seconds(1));
    } else {
        p.ticker.stop();
    }

    std::string line;
    std::string dropped;
    const char* button = nullptr;
    if (running) {
        line = "Recording " + file_name(st.path) + ": " + elapsed_text(st.elapsed) + ", " +
               size_text(st.bytes_written);
        if (st.frames_dropped > 0) {
            dropped = std::to_string(st.frames_dropped) +
                      (st.frames_dropped == 1 ? " frame" : " frames") +
                      " dropped (the disk is too slow)";
        }
        button = "Stop";
    } else if (st.state == RecorderState::Stopping) {
        line = "Finishing " + file_name(st.path) + "\u2026";
    } else {
        button = "Record\u2026";
    }
    // A recording under way is not replayed beside it.
    const char* replay_button = st.state == RecorderState::Idle || st.state == RecorderState::Failed
                                    ? "Replay\u2026"
                                    : nullptr;

    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float width = 0.0f;
    if (!line.empty()) width += ImGui::CalcTextSize(line.c_str()).x;
    if (!dropped.empty()) width += gap + ImGui::CalcTextSize(dropped.c_str()).x;
    if (replay_button) width += (width > 0.0f ? gap : 0.0f) + button_width(replay_button);
    if (button) width += (width > 0.0f ? gap : 0.0f) + button_width(button);
    const float estimate = width;
    width += p.width_error;

    // Right-aligned on the header's line when it fits after the header's texts,
    // else on a line of its own; on the headings' baseline either way. The
    // visible right edge: a scroll bar takes its width from the content region.
    const float right = std::min(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x,
                                 ImGui::GetWindowDrawList()->GetClipRectMax().x) -
                        3.0f * gap;
    if (ImGui::GetItemRectMax().x + 20.0f <= right - width) {
        ImGui::SameLine();
        float drop = 0.0f;
        if (ctx.heading_font) {
            drop = (ctx.heading_font->Ascent - ImGui::GetFont()->Ascent) *
                   ImGui::GetIO().FontGlobalScale;
        }
        ImGui::SetCursorScreenPos(ImVec2(right - width, ImGui::GetCursorScreenPos().y + drop));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - width),
                                         ImGui::GetCursorScreenPos().y));
    }

    const float start = ImGui::GetCursorScreenPos().x;
    bool first = true;
    auto next = [&first] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    if (!line.empty()) {
        next();
        label(line);
    }
    if (!dropped.empty()) {
        next();
        label(dropped, ui_format::kWarning);
    }
    if (replay_button) {
        next();
        ImGui::PushID("replay");
        if (small_button(replay_button) && !p.replay_ask.asking()) {
            p.replay_ask.open(ctx.request_repaint, "Replay a recording",
                              {{"Recordings", {"*.pcap"}}, {"All files", {"*"}}});
        }
        ImGui::PopID();
    }
    if (button) {
        next();
        ImGui::PushID("record");
        if (small_button(button)) {
            if (running) {
                state.recorder->stop();
            } else if (!p.ask.asking()) {
                p.ask.save(
                    ctx.request_repaint, "Record to a file",
                    chooser::default_path("nodeward", "pcap", std::chrono::system_clock::now()));
            }
        }
        ImGui::PopID();
    }
    p.width_error = std::max(0.0f, ImGui::GetItemRectMax().x - start - estimate);
}

void record_lines(State& state, const GuiContext& ctx) {
    if (!state.recorder) return;
    RecordPanel& p = panel(state);
    if (auto path = p.ask.step("Record to this file:")) start_recording(state, p, *path);
    if (auto path = p.replay_ask.step("Replay this recording:")) {
        p.replay_error = state.start_replay(*path).value_or("");
    }
    if (!p.replay_error.empty()) {
        paragraph_coloured("Not replayed: " + p.replay_error, ui_format::kWarning);
    }
    const RecorderStatus st = state.recorder->status();
    if (st.state == RecorderState::Failed) {
        paragraph_coloured("Recording failed: " + st.error, ui_format::kWarning);
    } else if (st.state == RecorderState::Idle && !st.path.empty()) {
        label("Recorded " + st.path);
        ImGui::SameLine();
        ImGui::PushID("record");
        if (!p.exporting && small_button("Export CSV")) start_export(p, st.path, ctx);
        ImGui::PopID();
        follow_export(p);
        if (!p.exporting && !p.export_note.text.empty()) {
            paragraph_coloured(p.export_note.text,
                               p.export_note.ok ? ui_format::kLightGreen : ui_format::kWarning);
        }
    }
}

}  // namespace ui
