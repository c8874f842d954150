/*
 * Draws a path entry one frame at a time and turns the typed text into a checked path. The
 * constructor fills the text buffer and keeps the suggestion's folder; draw() runs the widgets and
 * hands the text, purpose and folder to check_typed_path(). An accepted path is stored for the
 * caller to read, while a refusal's reason is stored and drawn below the buttons.
 */
#include "src/ui/panels/file_entry.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

namespace ui {

namespace {

// The amber the window gives to what the user should look at.
constexpr ImU32 kRefusalColour = IM_COL32(255, 190, 70, 255);

}  // namespace

FileEntry::FileEntry(const std::string& suggested, chooser::Purpose purpose)
    : purpose_(purpose), folder_(std::filesystem::path(suggested).parent_path().string()) {
    // At most 4095 bytes are copied into the 4096 of the zero-filled buffer, so the last byte
    // stays NUL; a longer suggestion is cut short.
    const size_t n = std::min(suggested.size(), text_.size() - 1);
    std::copy_n(suggested.data(), n, text_.data());
}

FileEntry::Step FileEntry::draw() {
    ImGui::PushID(this);
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    // A tiny negative width makes ImGui stretch the field to the right edge of the window.
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool entered = ImGui::InputText("##path", text_.data(), text_.size(),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    // A refusal stays until the path changes: it names the path it refused.
    if (ImGui::IsItemEdited()) error_.clear();
    const bool ok = ImGui::Button("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel");
    Step step = Step::Editing;
    // Cancel is tested first, so it skips the path check.
    if (cancel) {
        step = Step::Cancelled;
    } else if (ok || entered) {
        auto checked = chooser::check_typed_path(text_.data(), purpose_, folder_);
        if (checked) {
            path_ = std::move(checked.value());
            error_.clear();
            step = Step::Accepted;
        } else {
            error_ = std::move(checked.error().reason);
        }
    }
    if (!error_.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kRefusalColour);
        // The reason goes through "%s" so that a percent sign in it is not read as a format.
        ImGui::TextWrapped("%s", error_.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
    return step;
}

}  // namespace ui
