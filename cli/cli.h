// nodeward-cli: the link to a node without a window, for scripts and for
// setting up nodes in a row. The program is this function; main() only calls it.
#pragma once

namespace cli {

// Reads the command line, runs the subcommand and returns its exit status
// (exit_status.h). Ends the process by SIGPIPE when standard output is closed
// under it, after letting go of the port.
int run(int argc, char** argv);

}  // namespace cli
