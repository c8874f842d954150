// Asking the user for a file or a folder: the desktop's own dialog when one
// answers, else the path entry in the window. One ask at a time; starting
// another replaces it. Main thread, inside an ImGui window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/chooser/portal.h"
#include "src/ui/panels/file_entry.h"

namespace ui {

class FileAsk {
  public:
    // `wake` makes the window draw a frame (the dialog answers from a thread).
    void open(const std::function<void()>& wake, std::string title,
              std::vector<chooser::Filter> filters);
    // `suggested`: the path the entry offers (its folder is where the dialog opens).
    void save(const std::function<void()>& wake, std::string title, const std::string& suggested);
    void folder(const std::function<void()>& wake, std::string title);

    // The dialog is open or the entry is shown.
    bool asking() const { return waiting_ || entry_.has_value(); }
    void cancel();

    // Once a frame: the path chosen, in the frame it is chosen. When no dialog
    // answers, draws `prompt` and the path entry where the cursor is.
    std::optional<std::string> step(const char* prompt);

  private:
    void start(const std::function<void()>& wake);

    std::unique_ptr<chooser::FileRequest> request_;
    bool waiting_ = false;  // the dialog is open
    chooser::Purpose purpose_ = chooser::Purpose::Open;
    std::string suggested_;  // what the entry offers when no dialog answers
    std::optional<FileEntry> entry_;
};

}  // namespace ui
