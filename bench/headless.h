// The window's frame without a window: an ImGui context with the program's
// fonts and a 900 × 900 display, and a map tile store that never reaches a
// server and uploads nothing to a GPU.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "slippy_map/tile_store.h"
#include "window/fonts.h"
#include "window/gui_context.h"

namespace bench_headless {

// Textures are handles only: nothing is drawn on a GPU here.
class NullUploader final : public slippy_map::TextureUploader {
  public:
    slippy_map::TextureId upload(const std::uint8_t*, int, int) override { return next_++; }
    void release(slippy_map::TextureId) override {}

  private:
    slippy_map::TextureId next_ = 1;
};

class Headless {
  public:
    Headless() {
        fonts_ = window::load_fonts(atlas_);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
        context_ = ImGui::CreateContext(&atlas_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900.0f, 900.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::StyleColorsDark();
        gui_ = GuiContext{[] {}, fonts_.heading, fonts_.marker};
    }
    ~Headless() { ImGui::DestroyContext(context_); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;
    const GuiContext& gui() const { return gui_; }

  private:
    ImFontAtlas atlas_;
    window::Fonts fonts_;
    ImGuiContext* context_ = nullptr;
    GuiContext gui_;
};

// A tile store whose server refuses connections: the map is laid out and asks
// for tiles, as it does without a network.
inline std::unique_ptr<slippy_map::TileStore> offline_tiles() {
    slippy_map::TileStoreOptions o;
    o.base_url = "https://127.0.0.1:9";
    return std::make_unique<slippy_map::TileStore>(o, nullptr, std::make_unique<NullUploader>());
}

}  // namespace bench_headless
