// Prints chooser::default_folder() as a fresh process sees it: GLib reads the
// desktop's folders once per process, so each environment the tests try needs
// a process of its own.
#include <cstdio>

#include "src/chooser/paths.h"

int main() {
    std::puts(chooser::default_folder().c_str());
    return 0;
}
