/*
 * Puts the recorder's controls in the window in two steps. record_header turns the recorder's
 * status into texts and a button and places them at the right of the header's line. record_lines
 * takes up the answer to the file question that a click in the header opened, starts the recording
 * and shows how the last one ended. Both share one RecordPanel, kept in the state between frames,
 * and draw nothing when the state has no recorder.
 */
#include "src/ui/panels/record_control.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "src/chooser/paths.h"
#include "src/recording/recorder.h"
#include "src/ui/logic/ticker.h"
#include "src/ui/panels/export_control.h"
#include "src/ui/panels/file_ask.h"
#include "src/ui/panels/replay_control.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using recording::RecorderState;
using recording::RecorderStatus;

// What the control keeps between frames.
struct RecordPanel final : PanelMemory {
    FileAsk ask;               // the file to record to
    float width_error = 0.0f;  // drawn less estimated width of the header's part, last frame
    Ticker ticker;             // once a second while recording: the elapsed time moves on
};

RecordPanel& panel(State& state) { return state.panel_memory<RecordPanel>(PanelSlot::Record); }

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

// Minutes are not carried into hours, and a fraction of a second is cut off: 3725.9 s gives s =
// 3725 and reads 62:05.
std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char out[32];
    std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
    return out;
}

// 1536 bytes read 1.5 KiB; from 1048576 bytes on the unit is MiB, so 1572864 bytes read 1.5 MiB.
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
    if (!state.has_recorder()) return;
    RecordPanel& p = panel(state);
    const RecorderStatus st = state.recorder_status();
    const bool running = st.state == RecorderState::Recording;
    // The status decides, not the click, so the ticker also stops when a recording ends by itself.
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
    const char* replay_text = replay_button_text(st);

    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // Right-aligning needs the width before anything is drawn. The gaps mirror the SameLine calls
    // below: a lone button gets none, and dropped needs no test because it is set only together
    // with line.
    float width = 0.0f;
    if (!line.empty()) width += ImGui::CalcTextSize(line.c_str()).x;
    if (!dropped.empty()) width += gap + ImGui::CalcTextSize(dropped.c_str()).x;
    if (replay_text) width += (width > 0.0f ? gap : 0.0f) + button_width(replay_text);
    if (button) width += (width > 0.0f ? gap : 0.0f) + button_width(button);
    // Taken before last frame's error is added, so that the error measured at the end is the whole
    // difference again and does not fall to zero once it has been corrected.
    const float estimate = width;
    width += p.width_error;

    // Right-aligned on the header's line when it fits after the header's texts,
    // else on a line of its own; on the headings' baseline either way. The
    // visible right edge: a scroll bar takes its width from the content region.
    const float right = std::min(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x,
                                 ImGui::GetWindowDrawList()->GetClipRectMax().x) -
                        3.0f * gap;
    // Measures from the item drawn last, so this has to be called straight after the header's
    // headings. With right at 800 and width 250 the part starts at 550, and the headings may end
    // at 530 at most.
    if (ImGui::GetItemRectMax().x + 20.0f <= right - width) {
        ImGui::SameLine();
        float drop = 0.0f;
        if (ctx.heading_font) {
            drop = (ctx.heading_font->Ascent - ImGui::GetFont()->Ascent) *
                   ImGui::GetIO().FontGlobalScale;
        }
        ImGui::SetCursorScreenPos(ImVec2(right - width, ImGui::GetCursorScreenPos().y + drop));
    } else {
        // In a window narrower than the part, right - width lies left of the cursor; max then
        // starts it at the cursor and lets its end run over.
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
    if (replay_text) {
        next();
        replay_button(state, ctx, replay_text);
    }
    if (button) {
        next();
        ImGui::PushID("record");
        if (small_button(button)) {
            if (running) {
                state.stop_recording();
            } else if (!p.ask.asking()) {
                // Only opens the question: record_lines starts the recording once a path comes
                // back. A click while it is still open does nothing.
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
    if (!state.has_recorder()) return;
    RecordPanel& p = panel(state);
    if (auto path = p.ask.step("Record to this file:")) {
        forget_export(state);
        state.start_recording(*path);  // a file that cannot be made shows as a failure
    }
    replay_lines(state);
    const RecorderStatus st = state.recorder_status();
    if (st.state == RecorderState::Failed) {
        paragraph_coloured("Recording failed: " + st.error, ui_format::kWarning);
    } else if (st.state == RecorderState::Idle && !st.path.empty()) {
        // Idle with a path means a finished recording; with an empty path there is nothing to show
        // or export.
        label("Recorded " + st.path);
        export_control(state, ctx, st.path);
    }
}

}  // namespace ui
