// What drawing code may ask of the window shell, without depending on it.
//
// The shell makes one GuiContext per run and hands it to every App::update();
// it and everything it points to stay valid until the app has been destroyed.
#pragma once

#include <functional>

struct ImFont;

// The size of the map marker: the shell rasterises the marker font at it, and
// the map draws the marker at it, so the glyph is drawn unscaled.
inline constexpr float kMarkerFontSize = 14.0f;

struct GuiContext {
    // Wakes the event loop for another frame. Callable from any thread, as
    // often as wanted, until the app's destructor returns: an app whose threads
    // call it (the link, the tile store's worker) stops them in its destructor.
    std::function<void()> request_repaint;
    // Fonts loaded by the shell, owned by its ImGui font atlas; null means "use
    // the current font". Main thread only, like all ImGui calls.
    ImFont* heading_font = nullptr;
    ImFont* marker_font = nullptr;  // proportional font at kMarkerFontSize, has U+2B09
};
