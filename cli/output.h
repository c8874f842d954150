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

// Thrown when standard output cannot take what is written (a full disk,
// /dev/full, a descriptor that was closed when the program started): the
// command stops, lets go of the port, and ends with a message and status 2,
// so that `show > settings.txt` never leaves a script believing it holds a
// backup.
struct StdoutFailed {
    int error = 0;  // errno
};

// Writes `text` whole to standard output, at once (nothing is buffered, so a
// reader sees each record as it comes). Throws StdoutClosed on EPIPE and
// StdoutFailed on any other failure.
void out(std::string_view text);

// Standard output was closed when the program started: every write to it
// fails (with EBADF), although the descriptor now points at /dev/null so
// that nothing else takes its number.
void stdout_closed_at_start();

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
