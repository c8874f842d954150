/*
 * Holds one table that ties each exit status to its meaning and to the commands that can end with
 * it, and builds the help text from it. Each row carries a bit mask with one bit per Command,
 * which applies_to tests when the footer picks its rows.
 */
#include "cli/exit_status.h"

#include <csignal>

namespace cli {

namespace {

// The same shift that applies_to undoes: Apply is enumerator 2, so its bit is 4. The mask has
// eight bits, so a ninth command would need a wider type.
constexpr uint8_t bit(Command c) { return static_cast<uint8_t>(1u << static_cast<unsigned>(c)); }

// Bits 0 to 6, one for each of the seven commands; an eighth command needs 0x7f widened too.
constexpr uint8_t kEvery = 0x7f;
// The commands that wait for a node on a port.
constexpr uint8_t kOnANode = bit(Command::Show) | bit(Command::Apply) | bit(Command::Watch) |
                             bit(Command::Calibrate) | bit(Command::Record);

// In the order of the statuses.
constexpr ExitStatusRow kRows[] = {
    {"0", "done", kEvery, {0, -1}},
    {"1",
     "the node did not take the settings (apply), or a node failed (apply --each)",
     bit(Command::Apply),
     {1, -1}},
    {"2", "bad usage or a bad file", kEvery, {2, -1}},
    {"3", "no node within the wait, or a port that never answers", kOnANode, {3, -1}},
    // `ports` when the ports cannot be listed.
    {"4", "the port cannot be opened", kOnANode | bit(Command::Ports), {4, -1}},
    {"5",
     "the node went away",
     bit(Command::Apply) | bit(Command::Watch) | bit(Command::Calibrate),
     {5, -1}},
    {"6",
     "not possible on this node or port",
     bit(Command::Show) | bit(Command::Apply) | bit(Command::Watch) | bit(Command::Calibrate),
     {6, -1}},
    {"128 + the signal's number",
     "when SIGINT or SIGTERM stop a command before it is done",
     kOnANode,
     {128 + SIGINT, 128 + SIGTERM}},
};

}  // namespace

std::string_view command_name(Command c) {
    switch (c) {
        case Command::Ports: return "ports";
        case Command::Show: return "show";
        case Command::Apply: return "apply";
        case Command::Watch: return "watch";
        case Command::Calibrate: return "calibrate";
        case Command::Record: return "record";
        case Command::Export: return "export";
    }
    return "";
}

std::span<const ExitStatusRow> exit_statuses() { return kRows; }

// Rows keep the table's order. For Export only the two kEvery rows pass, giving "Exit status: 0
// done; 2 bad usage or a bad file."
std::string exit_status_footer(std::optional<Command> command) {
    std::string out = "Exit status: ";
    bool first = true;
    for (const ExitStatusRow& row : kRows) {
        if (command && !row.applies_to(*command)) continue;
        if (!first) out += "; ";
        first = false;
        out += std::string(row.status) + " " + std::string(row.meaning);
    }
    return out + ".";
}

}  // namespace cli
