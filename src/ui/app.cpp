#include "src/ui/app.h"

#include <memory>
#include <utility>

#include "shared/window/window.h"
#include "src/core/poll.h"
#include "src/ui/ui.h"
#include "src/ui/ui_map.h"

void update(State& state, const GuiContext& ctx) {
    // The store needs the window's repaint request, which exists only from the
    // first frame on.
    if (!state.street_tiles) state.street_tiles = make_street_tiles(ctx);
    ui::draw(state, ctx);
    poll_frame(state, Clock::now());
    // The window redraws continuously: the frames drive the polling.
    if (ctx.request_repaint) ctx.request_repaint();
}

namespace {

class NodewardApp : public window::App {
public:
    explicit NodewardApp(State state) : state_(std::move(state)) {}
    void update(const GuiContext& ctx) override { ::update(state_, ctx); }

private:
    State state_;
};

}  // namespace

std::optional<std::string> run(State state, const char* title, float width, float height) {
    // The state moves into the app once the window exists; the shell destroys
    // the app (port closed, then the tile store) before it tears the window down.
    return window::run(title, width, height, [&state]() -> std::unique_ptr<window::App> {
        return std::make_unique<NodewardApp>(std::move(state));
    });
}
