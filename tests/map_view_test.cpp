// The map panel drawn in a headless ImGui context: a built font atlas and a display
// size, no window and no GL (textures are counted, not made).
//
// Contents: the fixture (a frame, its draw list, the rectangles drawn); zoom
// buttons; dragging and re-centring; the marker's place and its backdrop; tiles
// from a local server with coarser ones standing in.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "slippy_map/map_widget.h"
#include "slippy_map/tile_store.h"
#include "src/ui/panels/street_map.h"
#include "tests/map_test_support.h"

using namespace std::chrono_literals;
using slippy_map::GeoPos;
using slippy_map::MapMemory;
using slippy_map::TileState;
using slippy_map::TileStore;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
constexpr int64_t kUnits = 100000000;

// Colours nothing else in a default frame uses, so the marker's parts can be told apart.
const ImVec4 kWindowBg(0.10f, 0.20f, 0.30f, 1.0f);
const ImVec4 kText(0.90f, 0.80f, 0.70f, 1.0f);

struct Rect {
    ImVec2 min{FLT_MAX, FLT_MAX};
    ImVec2 max{-FLT_MAX, -FLT_MAX};
    int vertices = 0;
    int first_index = -1;  // position in the index buffer of its first triangle
    void add(const ImVec2& p) {
        min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
        ++vertices;
    }
};

class MapViewTest : public testing::Test {
  protected:
    void SetUp() override {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1000, 700);
        io.DeltaTime = 1.0f / 60.0f;
        // The program's fonts, so ⬉ ➕ ➖ are real glyphs; fall back to the built-in one.
        if (FILE* f = fopen(kDejaVu, "rb")) {
            fclose(f);
            io.Fonts->AddFontFromFileTTF(kDejaVu, 16.0f);
            static const ImWchar symbols[] = {0x2795, 0x2796, 0x2B09, 0x2B09, 0};
            ImFontConfig merge;
            merge.MergeMode = true;
            if (FILE* s = fopen(kSymbola, "rb")) {
                fclose(s);
                io.Fonts->AddFontFromFileTTF(kSymbola, 16.0f, &merge, symbols);
            }
            marker_font_ = io.Fonts->AddFontFromFileTTF(kDejaVu, 14.0f);
            if (FILE* s = fopen(kSymbola, "rb")) {
                fclose(s);
                io.Fonts->AddFontFromFileTTF(kSymbola, 14.0f, &merge, symbols);
            }
        }
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGuiStyle& style = ImGui::GetStyle();
        style.Colors[ImGuiCol_WindowBg] = kWindowBg;
        style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
        style.Colors[ImGuiCol_Text] = kText;
        ctx_.request_repaint = [] {};
        ctx_.marker_font = marker_font_;
    }
    void TearDown() override { ImGui::DestroyContext(); }

    std::unique_ptr<TileStore> make_store(const std::string& base, const std::string& ca = "") {
        slippy_map::TileStoreOptions o;
        o.base_url = base;
        o.ca_file = ca;
        return std::make_unique<TileStore>(o, nullptr,
                                           std::make_unique<map_test::CountingUploader>(uploads_));
    }

    // One frame of a panel like the GNSS one: the map in a 300-point child area.
    void frame(TileStore* store, int64_t lat, int64_t lon) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(920, 600));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BeginChild("map_area", ImVec2(0, 300));
        row_start_ = ImGui::GetCursorScreenPos();
        if (store) store->pump();
        map_view(ctx_, memory_, store, lat, lon);
        map_min_ = ImGui::GetItemRectMin();
        map_max_ = ImGui::GetItemRectMax();
        painter_ = ImGui::GetWindowDrawList();
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
    }

    // Where ImGui lays out the n-th button of the row: each is its label plus frame
    // padding wide, one item spacing after the previous.
    ImVec2 button_centre(int n) const {
        const char* labels[] = {"\xE2\x9E\x95", "\xE2\x9E\x96", "Re-center"};
        const ImGuiStyle& style = ImGui::GetStyle();
        float x = row_start_.x;
        ImVec2 size;
        for (int i = 0; i <= n; ++i) {
            if (i > 0) x += size.x + style.ItemSpacing.x;
            const ImVec2 text =
                ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, labels[i]);
            size = ImVec2(text.x + style.FramePadding.x * 2, text.y + style.FramePadding.y * 2);
        }
        return ImVec2(x + size.x / 2, row_start_.y + size.y / 2);
    }

    void click(TileStore* store, const ImVec2& at, int64_t lat = 0, int64_t lon = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(store, lat, lon);
        io.MouseDown[0] = true;
        frame(store, lat, lon);
        io.MouseDown[0] = false;
        frame(store, lat, lon);
    }

    void drag(TileStore* store, const ImVec2& from, const ImVec2& by, int64_t lat, int64_t lon) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = from;
        frame(store, lat, lon);
        io.MouseDown[0] = true;
        frame(store, lat, lon);
        for (int i = 1; i <= 4; ++i) {
            io.MousePos = ImVec2(from.x + by.x * i / 4, from.y + by.y * i / 4);
            frame(store, lat, lon);
        }
        io.MouseDown[0] = false;
        frame(store, lat, lon);
    }

    // Vertices of the last frame's map area painted in exactly `colour`.
    Rect painted(ImU32 colour, int from = 0) const {
        Rect r;
        for (int i = from; i < painter_->IdxBuffer.Size; ++i) {
            const ImDrawVert& v = painter_->VtxBuffer[painter_->IdxBuffer[i]];
            if (v.col != colour) continue;
            if (r.first_index < 0) r.first_index = i;
            r.add(v.pos);
        }
        return r;
    }

    std::set<slippy_map::TextureId> drawn_textures() const {
        std::set<slippy_map::TextureId> out;
        const auto font = reinterpret_cast<slippy_map::TextureId>(ImGui::GetIO().Fonts->TexID);
        for (const ImDrawCmd& cmd : painter_->CmdBuffer) {
            const auto id = reinterpret_cast<slippy_map::TextureId>(cmd.TextureId);
            if (cmd.ElemCount > 0 && id != font) out.insert(id);
        }
        return out;
    }

    ImVec2 map_centre() const {
        return ImVec2((map_min_.x + map_max_.x) / 2, (map_min_.y + map_max_.y) / 2);
    }

    GuiContext ctx_;
    ImFont* marker_font_ = nullptr;
    MapMemory memory_;
    std::shared_ptr<map_test::UploadCounters> uploads_ =
        std::make_shared<map_test::UploadCounters>();
    ImVec2 row_start_, map_min_, map_max_;
    ImDrawList* painter_ = nullptr;
};

TEST_F(MapViewTest, ZoomButtonsStepAndStopAtTheLimits) {
    struct Case {
        int start_zoom;
        int button;
        float expected;
    };
    const Case cases[] = {
        {16, 0, 17.0f}, {18, 0, 19.0f}, {19, 0, 19.0f},  // ➕
        {16, 1, 15.0f}, {1, 1, 0.0f},   {0, 1, 0.0f},    // ➖
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.start_zoom << " button " << c.button);
        memory_ = MapMemory();
        while (memory_.zoom() < c.start_zoom) memory_.zoom_in();
        while (memory_.zoom() > c.start_zoom) memory_.zoom_out();
        frame(nullptr, 0, 0);
        click(nullptr, button_centre(c.button));
        EXPECT_EQ(memory_.zoom(), c.expected);
        EXPECT_TRUE(memory_.following());
    }
}

TEST_F(MapViewTest, DraggingHoldsTheViewAndReCenterFollowsAgainAtTheSameZoom) {
    // No server at all: the map, dragging, buttons and marker work without tiles.
    auto store = make_store(map_test::closed_port_base());
    const int64_t lat = -2295190000, lon = -4321050000;  // southern and western hemispheres
    frame(store.get(), lat, lon);
    ASSERT_GT(map_max_.x - map_min_.x, 800.0f);

    drag(store.get(), map_centre(), ImVec2(128, -64), lat, lon);
    EXPECT_FALSE(memory_.following());
    const GeoPos me{lon / 1e8, lat / 1e8};
    const GeoPos held = memory_.center(me);
    // Half a tile right and a quarter up moves the centre half a tile west and a quarter south.
    EXPECT_NEAR(held.lon, me.lon - 0.5 * 360.0 / 65536.0, 1e-6);
    EXPECT_LT(held.lat, me.lat);

    // New readings move the marker but not the view.
    const int64_t lat2 = lat + 100000, lon2 = lon + 100000;
    frame(store.get(), lat2, lon2);
    EXPECT_EQ(memory_.center(GeoPos{lon2 / 1e8, lat2 / 1e8}).lon, held.lon);
    const Rect before = painted(ImGui::GetColorU32(ImGuiCol_WindowBg));
    frame(store.get(), lat, lon);
    const Rect after = painted(ImGui::GetColorU32(ImGuiCol_WindowBg));
    EXPECT_GT(before.min.x, after.min.x);  // further east is further right

    memory_.zoom_in();
    click(store.get(), button_centre(2), lat, lon);
    EXPECT_TRUE(memory_.following());
    EXPECT_EQ(memory_.zoom(), 17.0f);
    EXPECT_TRUE(drawn_textures().empty());  // and nothing pretended to be a tile
}

TEST_F(MapViewTest, MarkerAtNullIslandStandsMidMapWhileFollowing) {
    auto store = make_store(map_test::closed_port_base());
    frame(store.get(), 0, 0);
    const Rect back = painted(ImGui::GetColorU32(ImGuiCol_WindowBg));
    ASSERT_GT(back.vertices, 0);
    const ImVec2 mid = map_centre();
    // Anchored by the middle of its left edge: the backdrop starts just left of the
    // point and is centred on it vertically.
    EXPECT_LT(back.min.x, mid.x);
    EXPECT_GT(back.min.x, mid.x - 8.0f);
    EXPECT_NEAR((back.min.y + back.max.y) / 2, mid.y, 4.0f);
}

TEST_F(MapViewTest, DrawPositsPaintsARoundedBackdropThenTheArrow) {
    ImGui::NewFrame();
    // Placed and sized so the window's clip rect holds the marker: text outside it is dropped.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("plain");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const int first = painter->IdxBuffer.Size;
    const slippy_map::Projector projector(GeoPos{151.2, -33.86}, 16.0f, {100, 100}, {500, 400});
    draw_posits(ctx_, painter, projector, static_cast<int64_t>(-33.86 * kUnits),
                static_cast<int64_t>(151.2 * kUnits));
    painter_ = painter;
    ImGui::End();
    ImGui::Render();

    // Only what draw_posits added: the window's own background and title come first.
    const Rect back = painted(ImGui::GetColorU32(ImGuiCol_WindowBg), first);
    const Rect arrow = painted(ImGui::GetColorU32(ImGuiCol_Text), first);
    ASSERT_GT(back.vertices, 0);
    ASSERT_GT(arrow.vertices, 0);
    EXPECT_LT(back.first_index, arrow.first_index);  // backdrop under the text
    // Rounded corners need more than the four corners of a square.
    EXPECT_GT(back.vertices, 8);
    // The arrow's glyph quad is its visible box; the backdrop is that grown by 5.
    // (Anti-aliasing moves the inner edge by half a point.)
    EXPECT_NEAR(back.min.x, arrow.min.x - 5.0f, 1.0f);
    EXPECT_NEAR(back.min.y, arrow.min.y - 5.0f, 1.0f);
    EXPECT_NEAR(back.max.x, arrow.max.x + 5.0f, 1.0f);
    EXPECT_NEAR(back.max.y, arrow.max.y + 5.0f, 1.0f);
    // The text is laid out from the projected point (mid-rect here) rightwards.
    EXPECT_GE(arrow.min.x, 300.0f - 1.0f);
    EXPECT_LT(arrow.min.x, 305.0f);
    EXPECT_LT(arrow.min.y, 250.0f);
    EXPECT_GT(arrow.max.y, 250.0f - 7.0f);
    if (marker_font_) {
        // Drawn at size 14 from the marker font: the real glyph, not a fallback box.
        EXPECT_NE(marker_font_->FindGlyphNoFallback(0x2B09), nullptr);
        EXPECT_LE(arrow.max.y - arrow.min.y, 14.0f);
    }
}

TEST_F(MapViewTest, TilesFromTheServerFillTheMapAndCoarserOnesStandIn) {
    map_test::TileServer server;
    ASSERT_TRUE(server.running());
    // Slow enough that zoom-17 tiles cannot arrive within the three frames of a click.
    auto store = make_store(server.base("delay"), server.ca_file());
    const int64_t lat = 5252000000, lon = 1340500000;
    const GeoPos me{lon / 1e8, lat / 1e8};

    auto visible = [&] {
        return slippy_map::Projector(memory_.center(me), memory_.zoom(), {map_min_.x, map_min_.y},
                                     {map_max_.x, map_max_.y})
            .visible_tiles();
    };
    auto all_ready = [&] {
        for (const auto& p : visible())
            if (store->state(p.tile) != TileState::Ready) return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    frame(store.get(), lat, lon);
    while (!all_ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        frame(store.get(), lat, lon);
    }
    ASSERT_TRUE(all_ready());
    frame(store.get(), lat, lon);
    const auto tiles_z16 = drawn_textures();
    EXPECT_EQ(tiles_z16.size(), visible().size());
    for (auto id : tiles_z16) {
        EXPECT_NE(std::find(uploads_->live_ids.begin(), uploads_->live_ids.end(), id),
                  uploads_->live_ids.end());
    }

    // Right after zooming in, the zoom-16 tiles stand in, scaled up, for the new ones.
    click(store.get(), button_centre(0), lat, lon);
    ASSERT_EQ(memory_.zoom(), 17.0f);
    const auto stand_ins = drawn_textures();
    ASSERT_FALSE(stand_ins.empty());
    bool any_z16 = false;
    for (auto id : stand_ins) any_z16 |= tiles_z16.count(id) > 0;
    EXPECT_TRUE(any_z16);
}

}  // namespace
