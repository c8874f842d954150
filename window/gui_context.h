// What drawing code may ask of the window shell, without depending on it.
#pragma once

#include <functional>

struct ImFont;

// The size of the map marker: the shell rasterises the marker font at it, and
// the map draws the marker at it, so the glyph is drawn unscaled.
inline constexpr float kMarkerFontSize = 14.0f;

struct GuiContext {
    // Wakes the event loop for another frame; callable from any thread.
    std::function<void()> request_repaint;
    // Fonts loaded by the shell; null means "use the current font".
    ImFont* heading_font = nullptr;
    ImFont* marker_font = nullptr;  // proportional font at kMarkerFontSize, has U+2B09
};
