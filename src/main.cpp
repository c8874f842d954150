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
    auto state = std::make_unique<State>();
    // The program's world: real port discovery, the monotonic clock, and the
    // window's recorder watching the wire.
    FrameTap* const tap = state->add_recorder();
    state->start_link = [tap](std::function<void()> changed) -> std::unique_ptr<LinkControl> {
        return LinkWorker::start(
            {[] { return SerialInterface::connect(); }, [] { return Clock::now(); }, tap},
            std::move(changed));
    };
    const auto error = run(std::move(state), "Corvane Nodeward", 900.0f, 900.0f);
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
