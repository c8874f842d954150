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
    ImFont* body = nullptr;     // DejaVu Sans with Symbola's ☹ ➕ ➖ (the atlas's default font)
    ImFont* heading = nullptr;  // DejaVu Sans, headings
    ImFont* marker = nullptr;   // Symbola's ⬉ at kMarkerFontSize in DejaVu Sans's line box
    bool text_font_found = false;
    bool symbol_font_found = false;
};

// 10 pt at 96 dpi, the usual desktop text size; at this size the widest row (the
// receiver's link statistics) still fits the 900-point window.
inline constexpr float kBodySize = 10.0f * 96.0f / 72.0f;
inline constexpr float kHeadingSize = 18.0f;

// The map marker, the one glyph of the marker font: U+2B09 north-west black arrow.
inline constexpr unsigned kMarkerGlyph = 0x2B09;

// Horizontal oversampling of every font. ImGui's default of 3 makes the atlas
// three times as wide; screenshots at 1x and 2x scale show no difference a
// reader would see between 3, 2 and 1, so the smallest atlas wins.
inline constexpr int kOversampleH = 1;

// The file of an installed font whose family is exactly `family`, if any.
std::optional<std::string> find_font_file(const char* family);

// Adds the three fonts to `atlas`, rasterised at `pixel_scale` times their size,
// each with only the characters it draws: body and headings Latin text and
// punctuation, the body merged with Symbola for ☹ ➕ ➖, the marker Symbola's ⬉
// alone. Each font file is read once; the atlas owns its bytes. A missing font
// falls back to ImGui's built-in one, so the window always starts.
Fonts load_fonts(ImFontAtlas& atlas, float pixel_scale = 1.0f);

// Frees what the atlas keeps on the CPU once its texture exists: the pixels
// and the font files. The fonts stay usable (their glyphs and metrics are
// kept), but the atlas cannot be built again: to change it (another scale,
// say) clear it, load_fonts() anew and have the backend make a new texture
// (ImGui_ImplOpenGL3_DestroyFontsTexture, then CreateFontsTexture).
void release_font_sources(ImFontAtlas& atlas);

}  // namespace window
