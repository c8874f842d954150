#include "window/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <strings.h>

#include <cstdio>
#include <initializer_list>

#include "window/gui_context.h"

namespace window {

namespace {

// A font file's bytes, read once and shared by every font added from it. The
// memory is ImGui's (IM_ALLOC), so the atlas can free it.
struct FontFile {
    void* data = nullptr;
    int size = 0;
};

FontFile read_font_file(const std::optional<std::string>& path) {
    FontFile file;
    if (!path) return file;
    FILE* f = std::fopen(path->c_str(), "rbe");
    if (!f) return file;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && size < (1L << 30) && std::fseek(f, 0, SEEK_SET) == 0) {
            void* data = IM_ALLOC(static_cast<size_t>(size));
            if (std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
                file = {data, static_cast<int>(size)};
            } else {
                IM_FREE(data);
            }
        }
    }
    std::fclose(f);
    return file;
}

// Each font's ranges: only what it draws, so that its lookup tables reach
// no further than its highest character.
// Body and headings: Latin text, the degree sign among it, and the punctuation block.
constexpr ImWchar kTextRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0};
// The marker font draws the marker alone: of DejaVu Sans, which gives it its
// line box, only the space and the fallback '?'.
constexpr ImWchar kMarkerTextRanges[] = {0x0020, 0x0020, 0x003F, 0x003F, 0};
// From Symbola, merged. Body: ☹ ➕ ➖; marker: ⬉.
constexpr ImWchar kBodySymbolRanges[] = {0x2639, 0x2639, 0x2795, 0x2796, 0};
constexpr ImWchar kMarkerSymbolRanges[] = {kMarkerGlyph, kMarkerGlyph, 0};

// Added from memory the atlas owns; fonts sharing a file are sorted out in
// share_font_data().
ImFont* add_font(ImFontAtlas& atlas, const FontFile& text, const FontFile& symbol, float size,
                 const ImWchar* text_ranges, const ImWchar* symbol_ranges) {
    ImFont* font = nullptr;
    if (text.data) {
        ImFontConfig cfg;
        cfg.OversampleH = kOversampleH;
        font = atlas.AddFontFromMemoryTTF(text.data, text.size, size, &cfg, text_ranges);
    }
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        font = atlas.AddFontDefault(&cfg);
    }
    if (symbol.data && symbol_ranges) {
        ImFontConfig cfg;
        cfg.MergeMode = true;
        cfg.OversampleH = kOversampleH;
        atlas.AddFontFromMemoryTTF(symbol.data, symbol.size, size, &cfg, symbol_ranges);
    }
    return font;
}

// Every font added from one file points at the same bytes: the first to use
// them owns them (frees them in ClearInputData() or the atlas's destructor),
// the others only borrow. A file no font used is freed here.
void share_font_data(ImFontAtlas& atlas, std::initializer_list<FontFile> files) {
    for (const FontFile& file : files) {
        bool owned = false;
        for (ImFontConfig& cfg : atlas.ConfigData) {
            if (cfg.FontData != file.data) continue;
            cfg.FontDataOwnedByAtlas = !owned;
            owned = true;
        }
        if (!owned && file.data) IM_FREE(file.data);
    }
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
    // Each file read once, whatever the number of fonts made of it.
    const FontFile text = read_font_file(find_font_file("DejaVu Sans"));
    const FontFile symbol = read_font_file(find_font_file("Symbola"));
    Fonts fonts;
    fonts.text_font_found = text.data != nullptr;
    fonts.symbol_font_found = symbol.data != nullptr;
    // The first font added is the one ImGui uses by default.
    fonts.body =
        add_font(atlas, text, symbol, kBodySize * pixel_scale, kTextRanges, kBodySymbolRanges);
    fonts.heading = add_font(atlas, text, symbol, kHeadingSize * pixel_scale, kTextRanges, nullptr);
    fonts.marker = add_font(atlas, text, symbol, kMarkerFontSize * pixel_scale, kMarkerTextRanges,
                            kMarkerSymbolRanges);
    share_font_data(atlas, {text, symbol});
    return fonts;
}

void release_font_sources(ImFontAtlas& atlas) {
    atlas.ClearTexData();
    atlas.ClearInputData();
}

}  // namespace window
