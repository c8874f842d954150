// Placeholder until the tile store lands: the button row above an empty area.
#include "src/ui/ui_map.h"

#include <imgui.h>

void map_view(const GuiContext& ctx, slippy_map::MapMemory& map_memory,
              slippy_map::TileStore* /*street_tiles*/, int64_t /*lat*/, int64_t /*lon*/) {
    ImGui::BeginGroup();
    if (ImGui::Button("➕")) map_memory.zoom_in();
    ImGui::SameLine();
    if (ImGui::Button("➖")) map_memory.zoom_out();
    ImGui::SameLine();
    if (ctx.heading_font) ImGui::PushFont(ctx.heading_font);
    if (ImGui::Button("Re-center")) map_memory.follow_my_position();
    if (ctx.heading_font) ImGui::PopFont();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 300.0f));
}
