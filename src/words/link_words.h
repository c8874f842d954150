// The sentences the programs say about ports and the link: why a port found
// does not give a node, in the window's words and in nodeward-cli's. One
// home, so the two programs say the same things alike.
#pragma once

#include <string>
#include <string_view>

#include "src/core/link.h"

namespace link_words {

// Why no node answers on a port that was found, for a line under the header:
// "Cannot open /dev/ttyACM0. Permission denied: install the udev rule or add
// yourself to the dialout group — see README". `reason` is the system's
// description of the open error; what to do follows the reasons we know.
std::string open_failure_line(std::string_view port, std::string_view reason);
// The same for the command-line tool, once, pointing to its installed manual:
// "Cannot open PORT: REASON; <what to do>".
std::string open_failure_sentence(std::string_view port, std::string_view reason);
// "Found /dev/ttyACM0, but the device does not answer".
std::string silent_port_line(std::string_view port);
// A port that opened and failed its tick, as the link found it: nothing came
// back (silent_port_line), an answer stopped short after k of n bytes, or an
// answer came back and a check refused it (with the check's words).
std::string failing_port_line(const LinkProblem& problem);
// When no port fits but one is behind a WCH bridge: what the user can do.
std::string unclaimed_wch_line(std::string_view port);

}  // namespace link_words
