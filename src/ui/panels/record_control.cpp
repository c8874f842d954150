#include "src/ui/panels/record_control.h"

#include <imgui.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "src/chooser/paths.h"
#include "src/chooser/portal.h"
#include "src/recording/csv_export.h"
#include "src/recording/recorder.h"
#include "src/ui/panels/file_entry.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using recording::RecorderState;
using recording::RecorderStatus;

// Wakes the window once a second, so that the elapsed time moves on even when
// the link has nothing new to show.
class Ticker {
  public:
    ~Ticker() { stop(); }
    void start(const std::function<void()>& wake) {
        if (thread_.joinable() || !wake) return;
        stopping_ = false;
        thread_ = std::thread([this, wake] {
            std::unique_lock lock(mu_);
            while (!cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
                wake();
            }
        });
    }
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

struct ExportNote {
    std::string text;  // empty: no export asked for
    bool ok = false;
};

// What the control keeps between frames.
struct RecordPanel final : PanelMemory {
    std::unique_ptr<chooser::FileRequest> request;  // the desktop's dialog, once asked
    bool asking = false;                            // the dialog is open
    std::optional<FileEntry> entry;                 // no dialog answered: the path entry
    ExportNote export_note;
    float width_error = 0.0f;  // drawn less estimated width of the header's part, last frame
    Ticker ticker;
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
    p.entry.reset();
    p.asking = false;
    p.export_note = {};
    state.recorder->start(path);  // a file that cannot be made shows as a failure
}

void ask_for_file(RecordPanel& p, const GuiContext& ctx) {
    const std::string name =
        chooser::default_file_name("nodeward", "pcap", std::chrono::system_clock::now());
    if (!p.request) p.request = std::make_unique<chooser::FileRequest>(ctx.request_repaint);
    p.request->start_save("Record to a file", name, chooser::default_folder());
    p.asking = true;
}

// The dialog's answer, once it is in.
void take_answer(State& state, RecordPanel& p) {
    if (!p.asking || !p.request) return;
    chooser::Outcome answer = p.request->poll();
    using Kind = chooser::Outcome::Kind;
    switch (answer.kind) {
        case Kind::Idle:
        case Kind::Pending: return;
        case Kind::Chosen: start_recording(state, p, answer.path); return;
        case Kind::Cancelled: p.asking = false; return;
        case Kind::Unavailable:
            p.asking = false;
            p.entry.emplace(
                chooser::default_path("nodeward", "pcap", std::chrono::system_clock::now()),
                chooser::Purpose::Save);
            return;
    }
}

// The CSV tables of `recording` into "<name>-csv/" beside it.
ExportNote export_csv(const std::string& recording) {
    const std::filesystem::path file(recording);
    const std::filesystem::path folder = file.parent_path() / (file.stem().string() + "-csv");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return {"No CSV written: cannot create " + folder.string() + ": " + ec.message()};
    auto done = recording::export_csv_files(recording, folder.string() + "/");
    if (!done) return {"No CSV written: " + done.error()};
    const recording::CsvExport& e = done.value();
    std::string text = e.files.empty() ? "No CSV written: the recording holds no records of a node"
                                       : "CSV written to " + folder.string() + "/ (" +
                                             std::to_string(e.files.size()) +
                                             (e.files.size() == 1 ? " table)" : " tables)");
    if (!e.problem.empty()) text += "; the export ends early: " + e.problem;
    return {text, !e.files.empty()};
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
    take_answer(state, p);
    const RecorderStatus st = state.recorder->status();
    const bool running = st.state == RecorderState::Recording;
    if (running) {
        p.ticker.start(ctx.request_repaint);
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

    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float width = 0.0f;
    if (!line.empty()) width += ImGui::CalcTextSize(line.c_str()).x;
    if (!dropped.empty()) width += gap + ImGui::CalcTextSize(dropped.c_str()).x;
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
    if (button) {
        next();
        ImGui::PushID("record");
        if (small_button(button)) {
            if (running) {
                state.recorder->stop();
            } else if (!p.asking && !p.entry) {
                ask_for_file(p, ctx);
            }
        }
        ImGui::PopID();
    }
    p.width_error = std::max(0.0f, ImGui::GetItemRectMax().x - start - estimate);
}

void record_lines(State& state) {
    if (!state.recorder) return;
    RecordPanel& p = panel(state);
    if (p.entry) {
        label("Record to this file:");
        switch (p.entry->draw()) {
            case FileEntry::Step::Editing: break;
            case FileEntry::Step::Accepted: start_recording(state, p, p.entry->path()); break;
            case FileEntry::Step::Cancelled: p.entry.reset(); break;
        }
    }
    const RecorderStatus st = state.recorder->status();
    if (st.state == RecorderState::Failed) {
        paragraph_coloured("Recording failed: " + st.error, ui_format::kWarning);
    } else if (st.state == RecorderState::Idle && !st.path.empty()) {
        label("Recorded " + st.path);
        ImGui::SameLine();
        ImGui::PushID("record");
        if (small_button("Export CSV")) p.export_note = export_csv(st.path);
        ImGui::PopID();
        if (!p.export_note.text.empty()) {
            paragraph_coloured(p.export_note.text,
                               p.export_note.ok ? ui_format::kLightGreen : ui_format::kWarning);
        }
    }
}

}  // namespace ui
