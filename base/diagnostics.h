// The program's diagnostic lines: one line each, written whole by a single
// write(2), so that lines printed by different threads never mix and each
// reaches whatever watches the descriptor at once (nothing is buffered).
// The window writes them to standard output; a program whose standard output
// carries data sends them elsewhere with set_diagnostic_destination.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

inline std::atomic<int>& diagnostic_destination() {
    static std::atomic<int> fd{STDOUT_FILENO};
    return fd;
}

// Any thread; the lines printed after it go to `fd`.
inline void set_diagnostic_destination(int fd) { diagnostic_destination().store(fd); }

inline void print_diagnostic(std::string_view line) {
    // Lines are short: a stack buffer keeps the link's thread free of heap
    // allocations; a longer line takes one.
    std::array<char, 256> small{};
    std::string large;
    char* out = small.data();
    if (line.size() + 1 > small.size()) {
        large.resize(line.size() + 1);
        out = large.data();
    }
    std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\n';
    size_t left = line.size() + 1;
    const int fd = diagnostic_destination().load();
    while (left > 0) {
        const ssize_t n = ::write(fd, out, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to print: the line is lost, the program goes on
        out += n;
        left -= static_cast<size_t>(n);
    }
}
