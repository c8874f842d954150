// Fonts for the window, found through fontconfig.
//
// The fonts returned point into the atlas they were added to, which owns them:
// they are valid as long as the atlas (the ImGui context's) is. load_fonts() runs
// where the atlas is used, on the main thread; find_font_file() keeps no state.
#pragma once

#include <optional>
#include <string>

struct ImFont;
struct ImFontAtlas;

namespace window {

struct Fonts {
    ImFont* body = nullptr;     // DejaVu Sans, body text (the atlas's default font)
    ImFont* heading = nullptr;  // DejaVu Sans, headings
    ImFont* marker = nullptr;   // DejaVu Sans at kMarkerFontSize, for the map marker
    bool text_font_found = false;
    bool symbol_font_found = false;
};

// 10 pt at 96 dpi, the usual desktop text size; at this size the widest row (the
// receiver's link statistics) still fits the 900-point window.
inline constexpr float kBodySize = 10.0f * 96.0f / 72.0f;
inline constexpr float kHeadingSize = 18.0f;

// The file of an installed font whose family is exactly `family`, if any.
std::optional<std::string> find_font_file(const char* family);

// Adds the three fonts to `atlas`, rasterised at `pixel_scale` times their size,
// each merged with Symbola for ➕ ➖ ⬉ ☹ and U+FE0F. A missing font falls back to
// ImGui's built-in one, so the window always starts.
Fonts load_fonts(ImFontAtlas& atlas, float pixel_scale = 1.0f);

}  // namespace window
