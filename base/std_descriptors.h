// Standard descriptors that a program was started without.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// the next file the program opens (a serial port, say) cannot take its
// number and receive what was meant for standard output. Returns a mask of
// those that were closed (bit 0: standard input, ...). Call first in main.
inline unsigned open_closed_standard_descriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1u << fd;
        // open() takes the lowest free number, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

// For a program whose standard output carries only its diagnostic lines (the
// window): descriptors 0 to 2 held open as above, and a standard output whose
// reader has gone (a desktop launcher's pipe, closed) costs a line, never the
// program with the user's edits: SIGPIPE is ignored, so such a write fails
// with EPIPE and the line is dropped.
inline void keep_output_harmless() {
    open_closed_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
}
