// What drawing code may ask of the window shell, without depending on it.
#pragma once

#include <functional>

struct ImFont;

struct GuiContext {
    // Wakes the event loop for another frame; callable from any thread.
    std::function<void()> request_repaint;
    // Fonts loaded by the shell; null means "use the current font".
    ImFont* heading_font = nullptr;
    ImFont* marker_font = nullptr;  // proportional font at size 14, has U+2B09
};
