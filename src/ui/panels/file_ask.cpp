/*
 * Runs one request for a path at a time, from the desktop dialog to a typed path if need be.
 * Opening, saving and choosing a folder each reset the state through start(), note the purpose and
 * a suggested path, and then launch the dialog. step() polls it each frame and hands over the
 * path, ends the ask, or builds the typed entry from the noted purpose and suggestion.
 */
#include "src/ui/panels/file_ask.h"

#include <imgui.h>

#include <filesystem>
#include <utility>

#include "src/chooser/paths.h"

namespace ui {

void FileAsk::start(const std::function<void()>& wake) {
    // The request object is kept for later asks, so `wake` is used only when one is built: on the
    // first ask, or after cancel() dropped it during a wait.
    if (!request_) request_ = std::make_unique<chooser::FileRequest>(wake);
    entry_.reset();
    waiting_ = true;
}

void FileAsk::open(const std::function<void()>& wake, std::string title,
                   std::vector<chooser::Filter> filters) {
    start(wake);
    purpose_ = chooser::Purpose::Open;
    // The trailing slash matters: FileEntry takes parent_path() of this, which gives "/home/u" for
    // "/home/u/" but only "/home" for "/home/u".
    suggested_ = chooser::default_folder() + "/";
    request_->start_open(std::move(title), std::move(filters));
}

void FileAsk::save(const std::function<void()>& wake, std::string title,
                   const std::string& suggested) {
    start(wake);
    purpose_ = chooser::Purpose::Save;
    suggested_ = suggested;
    const std::filesystem::path path(suggested);
    request_->start_save(std::move(title), path.filename().string(), path.parent_path().string());
}

void FileAsk::folder(const std::function<void()>& wake, std::string title) {
    start(wake);
    purpose_ = chooser::Purpose::Folder;
    suggested_ = chooser::default_folder() + "/";
    request_->start_open_folder(std::move(title));
}

void FileAsk::cancel() {
    // A new request (or none) closes the dialog; the answer of this one is
    // never taken.
    if (waiting_) request_.reset();
    waiting_ = false;
    entry_.reset();
}

std::optional<std::string> FileAsk::step(const char* prompt) {
    if (waiting_ && request_) {
        chooser::Outcome answer = request_->poll();
        using Kind = chooser::Outcome::Kind;
        switch (answer.kind) {
            case Kind::Idle:
            case Kind::Pending: break;
            // Clearing the flag before returning stops the next frame from polling for an answer
            // already taken.
            case Kind::Chosen: waiting_ = false; return std::move(answer.path);
            case Kind::Cancelled: waiting_ = false; break;
            case Kind::Unavailable:
                waiting_ = false;
                // The entry made here is drawn further down in this same call, so no frame passes
                // without a prompt.
                entry_.emplace(suggested_, purpose_);
                break;
        }
    }
    if (!entry_) return std::nullopt;
    ImGui::PushID(this);
    ImGui::TextUnformatted(prompt);
    const FileEntry::Step s = entry_->draw();
    ImGui::PopID();
    switch (s) {
        case FileEntry::Step::Editing: return std::nullopt;
        case FileEntry::Step::Accepted: {
            // Copied before the reset, since path() refers to a string inside the entry.
            std::string path = entry_->path();
            entry_.reset();
            return path;
        }
        case FileEntry::Step::Cancelled: entry_.reset(); return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ui
