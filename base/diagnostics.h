// The program's diagnostic lines: one line each on standard output, flushed at
// once so that they interleave correctly with anything else that watches it.
#pragma once

#include <cstdio>
#include <string_view>

inline void print_diagnostic(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
