#include "src/ui/app.h"

#include <chrono>
#include <memory>
#include <utility>

#include "slippy_map/tile_store.h"
#include "src/ui/panels/main_window.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/street_map.h"
#include "window/window.h"

void update(State& state, const GuiContext& ctx) {
    // The store and the link need the window's repaint request, which exists
    // only from the first frame on. Both wake the window when they have
    // something new to show; nothing else here asks for frames.
    if (!state.street_tiles()) state.use_street_tiles(make_street_tiles(ctx));
    // Arrived tiles become textures, evicted ones are released: every frame,
    // whichever panel is shown, so downloads never wait on the map.
    state.street_tiles()->pump();
    state.start_link(ctx.request_repaint);
    // The mode change asked for in the last frame takes effect first.
    state.take_view(Clock::now());
    ui::draw(state, ctx);
}

namespace {

class NodewardApp : public window::App {
  public:
    explicit NodewardApp(std::unique_ptr<State> state) : state_(std::move(state)) {}
    void update(const GuiContext& ctx) override { ::update(*state_, ctx); }

  private:
    std::unique_ptr<State> state_;
};

}  // namespace

std::optional<std::string> run(std::unique_ptr<State> state, const char* title, float width,
                               float height) {
    // The state moves into the app once the window exists; the shell destroys
    // the app (port closed, then the tile store) before it tears the window down.
    return window::run(title, width, height, [&state]() -> std::unique_ptr<window::App> {
        return std::make_unique<NodewardApp>(std::move(state));
    });
}
