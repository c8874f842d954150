// Contents: the street tile store over a tile server; the view buttons and the
// map; the node marker on its backdrop.
#include "src/ui/panels/street_map.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>

#include "slippy_map/map_widget.h"
#include "slippy_map/tile_store.h"
#include "src/records/types.h"

namespace {

constexpr float kMarkerMargin = 5.0f;
constexpr float kMarkerRounding = 5.0f;
constexpr const char* kMarker = "\xE2\xAC\x89";  // U+2B09 north-west black arrow
constexpr ImWchar kMarkerChar = 0x2B09;
// Below this the area is squeezed to nothing useful; the map then takes this much
// and lets the surrounding scroll area show part of it.
constexpr float kFallbackHeight = 300.0f;
constexpr float kMinUsefulHeight = 64.0f;

slippy_map::GeoPos to_geo(int64_t lat, int64_t lon) {
    return slippy_map::GeoPos{units_to_degrees(lon), units_to_degrees(lat)};
}

}  // namespace

std::unique_ptr<slippy_map::TileStore> make_street_tiles(const GuiContext& ctx) {
    return make_street_tiles(ctx, slippy_map::TileStoreOptions{});
}

std::unique_ptr<slippy_map::TileStore> make_street_tiles(
    const GuiContext& ctx, const slippy_map::TileStoreOptions& options) {
    return std::make_unique<slippy_map::TileStore>(options, ctx.request_repaint);
}

void map_view(const GuiContext& ctx, slippy_map::MapMemory& map_memory,
              slippy_map::TileStore* street_tiles, int64_t lat, int64_t lon) {
    if (ImGui::Button("\xE2\x9E\x95")) map_memory.zoom_in();  // ➕
    ImGui::SameLine();
    if (ImGui::Button("\xE2\x9E\x96")) map_memory.zoom_out();  // ➖
    ImGui::SameLine();
    if (ctx.heading_font) ImGui::PushFont(ctx.heading_font);
    const bool recenter = ImGui::Button("Re-center");
    if (ctx.heading_font) ImGui::PopFont();
    if (recenter) map_memory.follow_my_position();

    if (street_tiles == nullptr) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(avail.x, avail.y >= kMinUsefulHeight ? avail.y : kFallbackHeight);
    slippy_map::Map(*street_tiles, map_memory, to_geo(lat, lon))
        .with_overlay(
            [&ctx, lat, lon](ImDrawList* painter, const slippy_map::Projector& projector) {
                draw_posits(ctx, painter, projector, lat, lon);
            })
        .show("##street_map", size);
}

void draw_posits(const GuiContext& ctx, ImDrawList* painter, const slippy_map::Projector& projector,
                 int64_t lat, int64_t lon) {
    const slippy_map::ScreenPos at = projector.project(to_geo(lat, lon));
    ImFont* font = ctx.marker_font ? ctx.marker_font : ImGui::GetFont();

    // Laid out with the middle of its left edge on the position. ImGui draws text from
    // whole-pixel origins; taking the same origin here keeps the backdrop centred on
    // the glyph actually drawn.
    const ImVec2 extent = font->CalcTextSizeA(kMarkerFontSize, FLT_MAX, 0.0f, kMarker);
    const ImVec2 origin(std::floor(static_cast<float>(at.x)),
                        std::floor(static_cast<float>(at.y) - extent.y / 2.0f));

    // The backdrop hugs the glyph's ink, not its line box, so it sits evenly around
    // the arrow whatever the font's ascent and descent.
    ImVec2 ink_min = origin;
    ImVec2 ink_max(origin.x + extent.x, origin.y + extent.y);
    if (const ImFontGlyph* glyph = font->FindGlyph(kMarkerChar); glyph && glyph->Visible) {
        const float scale = kMarkerFontSize / font->FontSize;
        ink_min = ImVec2(origin.x + glyph->X0 * scale, origin.y + glyph->Y0 * scale);
        ink_max = ImVec2(origin.x + glyph->X1 * scale, origin.y + glyph->Y1 * scale);
    }
    const ImVec2 back_min(ink_min.x - kMarkerMargin, ink_min.y - kMarkerMargin);
    const ImVec2 back_max(ink_max.x + kMarkerMargin, ink_max.y + kMarkerMargin);

    painter->AddRectFilled(back_min, back_max, ImGui::GetColorU32(ImGuiCol_WindowBg),
                           kMarkerRounding);
    painter->AddText(font, kMarkerFontSize, origin, ImGui::GetColorU32(ImGuiCol_Text), kMarker);
}
