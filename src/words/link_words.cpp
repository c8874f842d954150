/*
 * Puts together the sentences about ports that fail, from the port's name and what went wrong with
 * it. The two functions for a port that cannot be opened share open_advice for the remedy and
 * differ in punctuation and in where they send the reader about permissions. failing_port_line
 * chooses by the kind of problem and falls back on silent_port_line. No state is kept, and each
 * result is a new string.
 */
#include "src/words/link_words.h"

#include <optional>

namespace link_words {

namespace {

// What to do about the reasons a port fails to open, where there is something
// to do; `permissions` is what the reader is told about the udev rule and the
// dialout group, and where it is explained.
std::optional<std::string> open_advice(std::string_view reason, std::string_view permissions) {
    // Reasons are compared whole and with their case, so a translated or reworded one finds no
    // advice.
    if (reason == "Permission denied" || reason == "Operation not permitted")
        return std::string(permissions);
    if (reason == "Device or resource busy") return "another program has the port open";
    if (reason == "Input/output error") return "unplug the node and plug it in again";
    return std::nullopt;
}

}  // namespace

std::string open_failure_line(std::string_view port, std::string_view reason) {
    std::string line = "Cannot open " + std::string(port) + ". " + std::string(reason);
    const auto advice = open_advice(
        reason, "install the udev rule or add yourself to the dialout group \u2014 see README");
    // Without advice the line ends at the reason, as in "Cannot open /dev/ttyACM0. No such file or
    // directory".
    return advice ? line + ": " + *advice : line;
}

std::string open_failure_sentence(std::string_view port, std::string_view reason) {
    std::string line = "Cannot open " + std::string(port) + ": " + std::string(reason);
    const auto advice = open_advice(reason,
                                    "install the package's udev rule or join the dialout group "
                                    "(man nodeward-cli, PERMISSIONS)");
    return advice ? line + "; " + *advice : line;
}

std::string silent_port_line(std::string_view port) {
    return "Found " + std::string(port) + ", but the device does not answer";
}

std::string failing_port_line(const LinkProblem& p) {
    // Read up to the first NUL, so the buffer has to be terminated.
    const std::string port = p.port.data();
    switch (p.kind) {
        case LinkProblem::Kind::CutShort:
            return "Found " + port +
                   ", but its answer stopped short: " + std::to_string(p.arrived) + " of " +
                   std::to_string(p.asked) + " bytes came";
        case LinkProblem::Kind::Refused:
            return "Found " + port + ", and the device answers, but its answer was refused: " +
                   std::string(p.reason.data());
        // Covers silence and also a kind that has no case above.
        default: return silent_port_line(port);
    }
}

std::string unclaimed_wch_line(std::string_view port) {
    const std::string p(port);
    return "No node found. " + p +
           " is a WCH USB-serial bridge (vendor id 1a86) that Nodeward does not take by itself; "
           "if an Ostrel device is behind it, use nodeward-cli --port " +
           p + " --baud 9600";
}

}  // namespace link_words
