#include <cstdio>

#include "src/ui/app.h"
#include "src/ui/state.h"

int main() {
    State state;
    const auto error = run(std::move(state), "Corvane Nodeward", 900.0f, 900.0f);
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
