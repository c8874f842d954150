// Where the window asks for a file when no desktop file chooser answers: a
// path entry prefilled with a suggestion, "OK" and "Cancel", and a line that
// says why a path was refused. Independent of the panels; the caller puts it
// wherever it asks (a popup, a row). Main thread, inside an ImGui window.
#pragma once

#include <array>
#include <string>

#include "src/chooser/paths.h"

namespace ui {

class FileEntry {
  public:
    enum class Step { Editing, Accepted, Cancelled };

    // `suggested` fills the entry (chooser::default_path gives one); a
    // relative path typed instead starts in its folder.
    FileEntry(const std::string& suggested, chooser::Purpose purpose);

    // One frame of the entry: Accepted in the frame in which "OK" or Enter
    // took a path that will do, Cancelled in the one in which "Cancel" was
    // clicked, else Editing.
    Step draw();
    // The path taken, absolute: valid once draw() said Accepted.
    const std::string& path() const { return path_; }

  private:
    std::array<char, 4096> text_{};  // PATH_MAX, with its NUL
    chooser::Purpose purpose_;
    std::string folder_;
    std::string path_;
    std::string error_;
};

}  // namespace ui
