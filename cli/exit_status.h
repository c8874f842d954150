// The exit statuses of nodeward-cli, one for each way a command can end, so
// that a script can tell them apart without reading the messages.
#pragma once

namespace cli {

enum class Exit : int {
    Done = 0,
    NotTaken = 1,     // the node did not take the settings (apply), or a node failed (--each)
    Usage = 2,        // bad usage, or a file that cannot be read or is refused
    NoNode = 3,       // no node within the wait, or a port that never answers
    CannotOpen = 4,   // the port cannot be opened (permission, busy, ...)
    Gone = 5,         // the node went away before the command was done
    NotPossible = 6,  // the command means nothing on this node or port
};

inline int code(Exit e) { return static_cast<int>(e); }

// Ended by SIGINT or SIGTERM before the command was done: the shell's own
// number for a program stopped by that signal.
inline int interrupted_code(int signal_number) { return 128 + signal_number; }

}  // namespace cli
