// Broken preconditions between our own functions are programming errors: they
// stop the program in every build type (unlike assert, which NDEBUG removes).
#pragma once

#include <cstdio>
#include <cstdlib>

#define NW_REQUIRE(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: contract violated: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
