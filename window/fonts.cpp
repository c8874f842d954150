#include "window/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <strings.h>

#include "window/gui_context.h"

namespace window {

namespace {

// Latin text, the degree sign among it, and the punctuation block.
constexpr ImWchar kTextRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0};
// The symbols the panels and the map draw: ☹ ➕ ➖ ⬉ and the emoji selector.
// clang-format off
constexpr ImWchar kSymbolRanges[] = {0x2639, 0x2639, 0x2795, 0x2796, 0x2B09, 0x2B09,
                                     0xFE0F, 0xFE0F, 0};
// clang-format on

ImFont* add_font(ImFontAtlas& atlas, const std::optional<std::string>& text_file,
                 const std::optional<std::string>& symbol_file, float size) {
    ImFont* font = nullptr;
    if (text_file) {
        ImFontConfig cfg;
        font = atlas.AddFontFromFileTTF(text_file->c_str(), size, &cfg, kTextRanges);
    }
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        font = atlas.AddFontDefault(&cfg);
    }
    if (symbol_file) {
        ImFontConfig cfg;
        cfg.MergeMode = true;
        atlas.AddFontFromFileTTF(symbol_file->c_str(), size, &cfg, kSymbolRanges);
    }
    return font;
}

}  // namespace

std::optional<std::string> find_font_file(const char* family) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<std::string> file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            // fontconfig always offers something; a stand-in of another family
            // would lack the glyphs we asked for, so only the family itself counts.
            FcChar8* found_family = nullptr;
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
                FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
                strcasecmp(reinterpret_cast<const char*>(found_family), family) == 0) {
                file = reinterpret_cast<const char*>(path);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

Fonts load_fonts(ImFontAtlas& atlas, float pixel_scale) {
    const auto text_file = find_font_file("DejaVu Sans");
    const auto symbol_file = find_font_file("Symbola");
    Fonts fonts;
    fonts.text_font_found = text_file.has_value();
    fonts.symbol_font_found = symbol_file.has_value();
    // The first font added is the one ImGui uses by default.
    fonts.body = add_font(atlas, text_file, symbol_file, kBodySize * pixel_scale);
    fonts.heading = add_font(atlas, text_file, symbol_file, kHeadingSize * pixel_scale);
    fonts.marker = add_font(atlas, text_file, symbol_file, kMarkerFontSize * pixel_scale);
    return fonts;
}

}  // namespace window
