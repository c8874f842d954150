// The map panel in a real GLFW window with GL textures, tiles from the local server.
// Needs an X display (Xvfb will do); skipped without one.
// NODEWARD_MAP_SCREENSHOT=<file.png> saves what the window showed.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "slippy_map/tile_store.h"
#include "src/ui/panels/street_map.h"
#include "tests/map_test_support.h"

using namespace std::chrono_literals;
using slippy_map::GeoPos;
using slippy_map::TileState;

namespace {

// Draws the map panel with real OpenGL textures, then checks the pixels it produced and prints
// what a full tile cache costs in resident memory. A frame pumps the tile store, draws the map and
// records its rectangle; from that rectangle the fixture works out which tiles are visible and
// asks the store whether they are ready. Frames repeat until they are, or until a deadline. The
// store is made and dropped while the GL context is current. Pixels come from the back buffer, so
// they have to be read between drawing a frame and swapping it.
constexpr int kWidth = 900;
constexpr int kHeight = 420;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

bool exists(const char* path) {
    std::ifstream f(path);
    return f.good();
}

// Looks for the VmRSS entry word by word and returns the number after it, in KiB. Gives -1 where
// /proc/self/status cannot be opened or has no such entry.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of the line, so that its value is not read as the next key.
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

class MapWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // A skip here still runs TearDown, which is why that checks window_ before touching ImGui
        // or GL.
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
        if (!glfwInit()) GTEST_SKIP() << "GLFW cannot start";
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        window_ = glfwCreateWindow(kWidth, kHeight, "Nodeward map", nullptr, nullptr);
        if (window_ == nullptr) GTEST_SKIP() << "no GL window";
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(1);

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsDark();
        // Inclusive pairs ended by a zero: U+2795 to U+2796, then U+2B09 alone. ImGui keeps the
        // pointer and reads it when the atlas is built, after SetUp has returned, so the array
        // must be static.
        static const ImWchar symbols[] = {0x2795, 0x2796, 0x2B09, 0x2B09, 0};
        ImFontConfig merge;
        // Merged glyphs join the font added just before them, so the Symbola calls have to stay
        // directly after the DejaVu call of the same size.
        merge.MergeMode = true;
        if (exists(kDejaVu) && exists(kSymbola)) {
            io.Fonts->AddFontFromFileTTF(kDejaVu, 16.0f, nullptr,
                                         io.Fonts->GetGlyphRangesDefault());
            io.Fonts->AddFontFromFileTTF(kSymbola, 16.0f, &merge, symbols);
            ctx_.marker_font = io.Fonts->AddFontFromFileTTF(kDejaVu, 14.0f);
            io.Fonts->AddFontFromFileTTF(kSymbola, 14.0f, &merge, symbols);
            if (exists(kDejaVuBold))
                ctx_.heading_font = io.Fonts->AddFontFromFileTTF(kDejaVuBold, 18.0f);
        }
        ImGui_ImplGlfw_InitForOpenGL(window_, true);
        ImGui_ImplOpenGL3_Init("#version 130");
        ctx_.request_repaint = [] { glfwPostEmptyEvent(); };

        ASSERT_TRUE(server_.running());
    }

    void TearDown() override {
        store_.reset();  // textures go while the GL context is still there
        if (window_ == nullptr) return;
        // The backends go before the ImGui context that holds their state, and the renderer needs
        // the window's GL context to delete its objects.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    void make_store(std::size_t capacity = slippy_map::TileStoreOptions{}.cache_capacity) {
        slippy_map::TileStoreOptions o;
        o.base_url = server_.base("ok");
        o.ca_file = server_.ca_file();
        o.cache_capacity = capacity;
        store_ = make_street_tiles(ctx_, o);  // the program's store: GL textures
    }

    // One frame shaped like the GNSS panel's map part; leaves the frame in the back buffer.
    void frame() {
        glfwPollEvents();
        // Both backends go before ImGui::NewFrame: the GLFW one sets DisplaySize, which sizes the
        // panel below, and the elapsed time.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ctx_.heading_font) ImGui::PushFont(ctx_.heading_font);
        ImGui::TextUnformatted("Position and attitude");
        if (ctx_.heading_font) ImGui::PopFont();
        ImGui::Text("Lat: %.6f  Lon: %.6f", lat_ / 1e8, lon_ / 1e8);
        ImGui::BeginChild("map_area", ImVec2(0, 300));
        if (store_) store_->pump();
        map_view(ctx_, memory_, store_.get(), lat_, lon_);
        // These read the last item submitted, so they must directly follow map_view; view_ready
        // and the pixel check depend on the rectangle.
        map_min_ = ImGui::GetItemRectMin();
        map_max_ = ImGui::GetItemRectMax();
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        int w, h;
        glfwGetFramebufferSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    // Rebuilds the projection from the centre, zoom and last drawn rectangle, so a frame must have
    // been drawn first and a store must exist.
    bool view_ready() const {
        const slippy_map::Projector p(memory_.center(GeoPos{lon_ / 1e8, lat_ / 1e8}),
                                      memory_.zoom(), {map_min_.x, map_min_.y},
                                      {map_max_.x, map_max_.y});
        for (const auto& t : p.visible_tiles())
            if (store_->state(t.tile) != TileState::Ready) return false;
        return true;
    }

    // Draws before testing, because view_ready needs the map rectangle. The extra frame at the end
    // is not swapped, so it is still in the back buffer for read_back, and readiness is judged
    // afresh after it even when the deadline has passed.
    bool run_until_ready(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            frame();
            glfwSwapBuffers(window_);
        } while (!view_ready() && std::chrono::steady_clock::now() < deadline);
        frame();  // one more so every arrived tile is drawn
        return view_ready();
    }

    // Returns RGBA rows from the top down and sets w and h to the framebuffer size. Call it before
    // glfwSwapBuffers, since the back buffer is undefined after a swap.
    std::vector<std::uint8_t> read_back(int& w, int& h) {
        glfwGetFramebufferSize(window_, &w, &h);
        std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // GL rows start at the bottom.
        std::vector<std::uint8_t> flipped(rgba.size());
        // For h = 420, output row 0 comes from GL row 419 and row 419 from GL row 0.
        for (int y = 0; y < h; ++y)
            std::memcpy(&flipped[static_cast<size_t>(y) * w * 4],
                        &rgba[static_cast<size_t>(h - 1 - y) * w * 4], static_cast<size_t>(w) * 4);
        return flipped;
    }

    map_test::TileServer server_;
    GLFWwindow* window_ = nullptr;
    GuiContext ctx_;
    slippy_map::MapMemory memory_;
    std::unique_ptr<slippy_map::TileStore> store_;
    // Units of 1e-8 degree: 5251630000 is 52.5163 north, and lon_ is 13.3777 east.
    int64_t lat_ = 5251630000;
    int64_t lon_ = 1337770000;
    ImVec2 map_min_, map_max_;
};

TEST_F(MapWindowTest, TilesAndMarkerShowInTheWindow) {
    make_store();
    ASSERT_TRUE(run_until_ready(15s));
    int w = 0, h = 0;
    const auto pixels = read_back(w, h);
    if (const char* out = std::getenv("NODEWARD_MAP_SCREENSHOT")) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = w;
        img.height = h;
        img.format = PNG_FORMAT_RGBA;
        EXPECT_TRUE(png_image_write_to_file(&img, out, 0, pixels.data(), 0, nullptr));
    }
    glfwSwapBuffers(window_);

    // Inside the map nearly everything is tile, not the empty map's grey.
    long grey = 0, total = 0;
    // Samples every third pixel both ways, inside a margin. Map coordinates serve directly as
    // pixel indices, which needs a framebuffer with one pixel per ImGui point.
    for (int y = static_cast<int>(map_min_.y) + 2; y < static_cast<int>(map_max_.y) - 30; y += 3) {
        for (int x = static_cast<int>(map_min_.x) + 2; x < static_cast<int>(map_max_.x) - 2;
             x += 3) {
            const std::uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            grey += p[0] == 224 && p[1] == 224 && p[2] == 224;
            ++total;
        }
    }
    // Under two percent may be grey: with 20000 samples, 399 pass and 400 fail. An empty sample
    // also fails, as 0 is not less than 0.
    EXPECT_LT(grey, total / 50);
}

// Not a speed test: the figure is what a full cache of GL textures costs the process.
TEST_F(MapWindowTest, ResidentMemoryWithAFullCache) {
    const std::size_t kCapacity = slippy_map::TileStoreOptions{}.cache_capacity;
    frame();  // the window and GL driver, before any map
    const long bare = resident_kib();
    make_store(kCapacity);
    ASSERT_TRUE(run_until_ready(15s));
    const long one_view = resident_kib();
    // Wander east one screen at a time until the cache has been filled and churned.
    GeoPos centre{lon_ / 1e8, lat_ / 1e8};
    for (int step = 0; step < 12; ++step) {
        // 900 points cover 900 / 256 = 3.52 tiles, and at zoom 16 a tile is 360 / 65536 degree
        // wide, so a step is about 0.0193 degree.
        centre.lon += 900.0 / 256.0 * 360.0 / 65536.0;
        // Holding the centre stops the view following lat_ and lon_, which stay put.
        memory_.hold(centre);
        ASSERT_TRUE(run_until_ready(15s));
    }
    for (int step = 0; step < 4; ++step) {
        // About 0.0032 degree, a little less than one tile: Mercator stretches latitude, so at
        // this latitude a tile is about 0.0033 degree high.
        centre.lat += 300.0 / 256.0 * 180.0 / 65536.0;
        memory_.hold(centre);
        ASSERT_TRUE(run_until_ready(15s));
    }
    EXPECT_LE(store_->size(), kCapacity);
    const long after = resident_kib();
    std::printf("resident: %ld KiB bare window, %ld KiB with one view, %ld KiB with %zu tiles\n",
                bare, one_view, after, store_->size());
    // Goes into the test report; no limit is set on the figure.
    RecordProperty("resident_kib", std::to_string(after));
}

}  // namespace
