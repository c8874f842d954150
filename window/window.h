// The window shell: one native window with an OpenGL 3 context and ImGui.
//
// Threads: run() and request_close() belong to the main thread (the toolkit
// allows no other), and so does everything the shell calls: create, and the
// app's update() and destructor. Other threads reach the shell only through
// GuiContext::request_repaint (see window/gui_context.h).
// One window at a time: run() is not re-entered while it runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window/gui_context.h"

namespace window {

// What the shell drives: one update per displayed frame, on the main thread,
// between ImGui's NewFrame and Render. The shell owns the app.
class App {
  public:
    virtual ~App() = default;
    virtual void update(const GuiContext& ctx) = 0;
};

// Opens a window `width` × `height` logical points titled `title`, builds the
// app with `create` once the GUI context exists, and runs frames until the
// window is closed. The app is destroyed while the GL context is still current
// (its resources may be GL textures), then the shell shuts down; `create` is
// called once, and not at all when the window cannot be opened.
// Returns nothing on a normal close, or the toolkit's error text.
std::optional<std::string> run(const char* title, float width, float height,
                               const std::function<std::unique_ptr<App>()>& create);

// Asks the running window to close, as its close button does; the loop ends
// after the current frame. Main thread only; nothing happens outside run().
void request_close();

}  // namespace window
