// What the window is showing, and what that lets the user do. One place for
// it: the header, the panels and the buttons ask the mode, never a flag of
// their own.
#pragma once

#include <cstdint>

enum class Mode : uint8_t {
    Live,     // the node on the wire, or the search for one
    Replay,   // a recording, played back through the link's decoders
    Offline,  // a settings file, edited with no node connected
};

struct ModeRules {
    bool readings;       // status, readings, map, plots, channel bars
    bool write_node;     // "Save config to device" and calibration
    bool edit;           // entries, Paste and Revert
    bool settings_file;  // save the settings to a file, open one to compare or edit
};

constexpr ModeRules rules_of(Mode mode) {
    switch (mode) {
        case Mode::Live: return {true, true, true, true};
        case Mode::Replay: return {true, false, false, false};
        case Mode::Offline: return {false, false, true, true};
    }
    return {true, true, true, true};
}
