// The exit statuses of nodeward-cli, one for each way a command can end, so
// that a script can tell them apart without reading the messages; and the
// table that says, for each status, what it means and which commands can end
// with it (each command's --help lists its own from it; the manual and the
// README list the same statuses).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The subcommands, in the order the help lists them.
enum class Command : uint8_t { Ports, Show, Apply, Watch, Calibrate, Record, Export };
inline constexpr Command kCommands[] = {Command::Ports, Command::Show,      Command::Apply,
                                        Command::Watch, Command::Calibrate, Command::Record,
                                        Command::Export};
std::string_view command_name(Command c);

struct ExitStatusRow {
    // As the help writes it: "3", or "128 + the signal's number".
    std::string_view status;
    std::string_view meaning;
    uint8_t commands;  // one bit per Command
    // The numbers it stands for: one, or those of SIGINT and SIGTERM; -1 for none.
    std::array<int, 2> numbers;

    bool applies_to(Command c) const { return (commands >> static_cast<unsigned>(c)) & 1u; }
};

std::span<const ExitStatusRow> exit_statuses();
// "Exit status: 0 done; 2 bad usage or a bad file; ..." for `command`, or
// every status for none (the program's own --help).
std::string exit_status_footer(std::optional<Command> command);

}  // namespace cli
