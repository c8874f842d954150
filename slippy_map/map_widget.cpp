/*
 * Draws one frame of a draggable tile map as a single ImGui item. show() turns a drag into a new
 * held centre before it builds the projector, so the same frame already shows the move. The
 * visible tiles are reported to the store, then each is painted from its own texture or from an
 * enlarged part of a coarser one. Overlay and attribution follow, under the same clip rectangle.
 */
#include "slippy_map/map_widget.h"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace slippy_map {
namespace {

// How many zoom levels up to look for a tile that can stand in for a missing one.
constexpr int kStandInLevels = 5;
const ImU32 kBackground = IM_COL32(224, 224, 224, 255);
const ImU32 kAttributionText = IM_COL32(30, 30, 30, 255);
const ImU32 kAttributionBackdrop = IM_COL32(255, 255, 255, 170);

ImVec2 to_im(ScreenPos p) { return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y)); }

ImTextureID to_im(TextureId t) { return reinterpret_cast<ImTextureID>(t); }

void draw_attribution(ImDrawList* painter, const char* text, const ImVec2& max) {
    ImFont* font = ImGui::GetFont();
    const float size = std::max(10.0f, ImGui::GetFontSize() * 0.8f);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    const float pad = 3.0f;
    const ImVec2 lo(max.x - extent.x - 2 * pad, max.y - extent.y - 2 * pad);
    painter->AddRectFilled(lo, max, kAttributionBackdrop, 3.0f, ImDrawFlags_RoundCornersTopLeft);
    painter->AddText(font, size, ImVec2(lo.x + pad, lo.y + pad), kAttributionText, text);
}

}  // namespace

Map::Map(TileStore& tiles, MapMemory& memory, GeoPos my_position)
    : tiles_(tiles), memory_(memory), my_position_(my_position) {}

Map& Map::with_overlay(OverlayCallback overlay) {
    overlay_ = std::move(overlay);
    return *this;
}

Map& Map::with_attribution(const char* text) {
    // Only the pointer is kept, so the text must stay alive until show() returns.
    attribution_ = text;
    return *this;
}

void Map::show(const char* id, const ImVec2& size) {
    // A rectangle under one pixel adds no ImGui item and leaves the store's wanted list as it was.
    if (size.x < 1.0f || size.y < 1.0f) return;

    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const ImVec2 hi(lo.x + size.x, lo.y + size.y);
    ImGui::InvisibleButton(id, size);
    const ScreenPos smin{lo.x, lo.y};
    const ScreenPos smax{hi.x, hi.y};

    if (ImGui::IsItemActive()) {
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        if (delta.x != 0.0f || delta.y != 0.0f) {
            // Whatever is under the pointer stays under it: the new centre is the
            // place that was `delta` away from the old one.
            const Projector before(memory_.center(my_position_), memory_.zoom(), smin, smax);
            // A drag of 10 px to the right in a map spanning x 0 to 400 unprojects x 190, so the
            // centre moves west.
            const ScreenPos mid{(smin.x + smax.x) / 2.0 - delta.x,
                                (smin.y + smax.y) / 2.0 - delta.y};
            memory_.hold(before.unproject(mid));
        }
    }

    const Projector projector(memory_.center(my_position_), memory_.zoom(), smin, smax);
    const std::vector<TilePlacement> placements = projector.visible_tiles();
    std::vector<TileCoord> needed;
    needed.reserve(placements.size());
    for (const TilePlacement& p : placements) needed.push_back(p.tile);
    // The order is that of visible_tiles(), nearest the middle first; a tile repeats when the view
    // shows several copies of the world.
    tiles_.want(needed);
    tiles_.keep_textures_for(projector.visible_span(), kStandInLevels);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect(lo, hi, true);
    painter->AddRectFilled(lo, hi, kBackground);
    for (const TilePlacement& p : placements) {
        if (TextureId t = tiles_.texture(p.tile)) {
            painter->AddImage(to_im(t), to_im(p.min), to_im(p.max));
            continue;
        }
        // The closest ancestor wins, being the sharpest. At zoom 2 the search stops after two
        // levels, and at zoom 0 it does not run.
        for (int up = 1; up <= std::min(kStandInLevels, p.tile.zoom); ++up) {
            const Ancestor a = ancestor(p.tile, up);
            if (TextureId t = tiles_.texture(a.tile)) {
                painter->AddImage(to_im(t), to_im(p.min), to_im(p.max), ImVec2(a.u0, a.v0),
                                  ImVec2(a.u1, a.v1));
                break;
            }
        }
    }
    if (overlay_) overlay_(painter, projector);
    // Null or empty text draws no attribution.
    if (attribution_ && *attribution_) draw_attribution(painter, attribution_, hi);
    painter->PopClipRect();
}

}  // namespace slippy_map
