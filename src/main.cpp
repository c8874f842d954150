#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/std_descriptors.h"
#include "shared/serial_interface.h"
#include "src/core/link_worker.h"
#include "src/ui/app.h"
#include "src/ui/logic/state.h"

int main() {
    keep_output_harmless();
    // Blocks of 128 KiB and more come from mmap and go back to the system when
    // freed: a decoded map tile and the renderer's copy of its texture are
    // 256 KiB each, and dragging the map frees as many as it makes. Without
    // this glibc raises the threshold after the first such block is freed, and
    // keeps every later one in a heap that only grows. (Measured against a
    // trim after each eviction: as flat, without walking the heap on the main
    // thread.)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    auto state = std::make_unique<State>();
    // The program's world: real port discovery, the monotonic clock, and the
    // window's recorder watching the wire.
    FrameTap* const tap = state->add_taps();
    state->set_link_starter([tap](std::function<void()> changed) -> std::unique_ptr<LinkControl> {
        return LinkWorker::start(
            {[] { return SerialInterface::connect(); }, [] { return Clock::now(); }, tap},
            std::move(changed));
    });
    const auto error = run(std::move(state), "Corvane Nodeward", 900.0f, 900.0f);
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
