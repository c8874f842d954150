// Where nodeward-cli's text goes: data on standard output, every message on
// standard error, so that `nodeward-cli show > file` holds the settings alone.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Thrown when standard output has been closed by its reader (`| head`): the
// command stops, lets go of the port, and the program then ends as a broken
// pipe ends a program (see end_as_broken_pipe).
struct StdoutClosed {};

// Writes `text` whole to standard output, at once (nothing is buffered, so a
// reader sees each record as it comes). Throws StdoutClosed on EPIPE.
void out(std::string_view text);

// One message line on standard error.
void say(std::string_view line);

// Ends the process by SIGPIPE, as a program writing into a closed pipe ends
// when it does not ignore the signal. Does not return.
[[noreturn]] void end_as_broken_pipe();

// Colour only where a person reads it: standard output is a terminal that is
// not "dumb", and NO_COLOR is not set.
bool colour_on_stdout();
enum class Tone { Good, Bad };
std::string tinted(std::string_view text, Tone tone);

}  // namespace cli
