// Paths for the files the window reads and writes: what a desktop file
// chooser's answer names, where a file goes when the user is not asked, and
// what a hand-typed path must be. No GUI; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace chooser {

// Why a path cannot be used, in words for the window.
struct Refusal {
    std::string reason;
};

// The local path a file:// URI names, percent escapes decoded. Any other
// scheme, another machine's host name or a malformed URI is refused: the
// program opens files by path only.
base::Result<std::string, Refusal> path_from_uri(std::string_view uri);

// The user's documents folder as the desktop names it (XDG_DOCUMENTS_DIR of
// user-dirs.dirs, as `xdg-user-dir DOCUMENTS` gives it) when that folder
// exists, else the home folder. Read once per process: the desktop's own
// programs do the same.
std::string default_folder();

// "<stem>-YYYY-MM-DD-HHMMSS.<extension>" at `when` in local time, e.g.
// "nodeward-2026-12-16-153012.pcap"; `extension` without its dot (empty: none).
// Names made a second apart never collide, and sort by time.
std::string default_file_name(std::string_view stem, std::string_view extension,
                              std::chrono::system_clock::time_point when);

// default_folder() joined with default_file_name(...).
std::string default_path(std::string_view stem, std::string_view extension,
                         std::chrono::system_clock::time_point when);

enum class Purpose { Open, Save, Folder };

// The absolute path a typed one names, or why it cannot be used: opening needs
// an existing file, saving an existing folder (an existing file is replaced),
// and choosing a folder an existing folder.
// Surrounding spaces are dropped, a leading "~" is the home folder and a
// relative path starts in `folder`.
base::Result<std::string, Refusal> check_typed_path(std::string_view typed, Purpose purpose,
                                                    std::string_view folder);

}  // namespace chooser
