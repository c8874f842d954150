/*
 * Writes data straight to the standard output descriptor and turns failures into the two
 * exceptions, so a caller learns at once that its text was not taken. A flag set at startup makes
 * all later writes fail. The rest ends the process by signal and decides on colour.
 */
#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

namespace cli {

namespace {
bool stdout_was_closed = false;
}  // namespace

void stdout_closed_at_start() { stdout_was_closed = true; }

void out(std::string_view text) {
    if (stdout_was_closed) throw StdoutFailed{EBADF};
    const char* p = text.data();
    size_t left = text.size();
    // A write may take only part of the text, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) throw StdoutClosed{};
        if (n < 0) throw StdoutFailed{errno};
        // Without this a write that takes nothing would loop forever.
        if (n == 0) throw StdoutFailed{EIO};
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void say(std::string_view line) { print_diagnostic(line); }

void end_as_broken_pipe() {
    // The default action must be back before the raise, and the signal unblocked, or it would be
    // ignored or stay pending.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    ::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);  // only when the signal could not end the process
}

bool colour_on_stdout() {
    static const bool on = [] {
        if (!::isatty(STDOUT_FILENO) || std::getenv("NO_COLOR")) return false;
        const char* term = std::getenv("TERM");
        return term && std::strcmp(term, "dumb") != 0;
    }();
    return on;
}

std::string tinted(std::string_view text, Tone tone) {
    if (!colour_on_stdout()) return std::string(text);
    const char* start = tone == Tone::Good ? "\033[32m" : "\033[31m";
    return start + std::string(text) + "\033[0m";
}

}  // namespace cli
