// The window shell in a real X display (Xvfb will do): what the first frame
// finds, the frame-rate cap, repaint requests from another thread, the few
// frames after input, and the order of shutting down. Skipped without a
// display.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "window/window.h"

// Last: Xlib's macros (None, Bool, Status…) would clash with the headers above.
#include <X11/Xlib.h>

// From GLFW's native access (glfw3native.h, which also wants the Xrandr headers
// this needs none of): the X window behind a GLFW window.
extern "C" ::Window glfwGetX11Window(GLFWwindow* window);

namespace {

using namespace std::chrono_literals;

struct Seen {
    int frames = 0;
    ImVec2 display_size;
    bool ini_file = true;
    bool log_file = true;
    ImVec4 window_bg;
    bool heading_font = false;
    bool heading_larger = false;
    bool marker_has_arrow = false;
    bool body_has_symbols = false;
    int refresh_hz = 0;
    Clock::duration ran{};
    bool destroyed_with_gl_current = false;
};

// Draws nothing; counts frames and closes the window after `run_for`.
class ProbeApp : public window::App {
  public:
    ProbeApp(Seen& seen, Clock::duration run_for, bool repaint)
        : seen_(seen), run_for_(run_for), repaint_(repaint) {}
    ~ProbeApp() override {
        if (waker_.joinable()) waker_.join();
        seen_.destroyed_with_gl_current =
            glfwGetCurrentContext() != nullptr && ImGui::GetCurrentContext() != nullptr;
    }
    void update(const GuiContext& ctx) override {
        const Clock::time_point now = Clock::now();
        if (seen_.frames++ == 0) {
            start_ = now;
            const ImGuiIO& io = ImGui::GetIO();
            seen_.display_size = io.DisplaySize;
            seen_.ini_file = io.IniFilename != nullptr;
            seen_.log_file = io.LogFilename != nullptr;
            seen_.window_bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
            seen_.heading_font = ctx.heading_font != nullptr;
            seen_.heading_larger =
                ctx.heading_font && ctx.heading_font->FontSize > ImGui::GetFontSize();
            seen_.marker_has_arrow =
                ctx.marker_font && ctx.marker_font->FindGlyphNoFallback(0x2B09) != nullptr;
            seen_.body_has_symbols = ImGui::GetFont()->FindGlyphNoFallback(0x2795) &&
                                     ImGui::GetFont()->FindGlyphNoFallback(0x2796) &&
                                     ImGui::GetFont()->FindGlyphNoFallback(0x2639);
            const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
            seen_.refresh_hz = mode ? mode->refreshRate : 0;
            if (!repaint_) {
                // Nothing asks for frames: only a request from another thread
                // (as the map's download worker makes) wakes the loop again.
                waker_ = std::thread([&ctx, this] {
                    std::this_thread::sleep_for(run_for_);
                    ctx.request_repaint();
                });
            }
        }
        ImGui::Begin("probe");
        ImGui::TextUnformatted("probe");
        ImGui::End();
        seen_.ran = now - start_;
        if (seen_.ran >= run_for_) window::request_close();
        if (repaint_) ctx.request_repaint();
    }

  private:
    Seen& seen_;
    Clock::duration run_for_;
    bool repaint_;
    Clock::time_point start_;
    std::thread waker_;
};

// The frame count once no frame has come for 300 ms (or after 6 s).
int settled(const std::atomic<int>& frames) {
    int last = frames.load();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(300ms);
        const int now = frames.load();
        if (now == last) break;
        last = now;
    }
    return last;
}

// Counts frames. From another thread, once the loop has gone to sleep, it
// exposes the window as the X server does when a covering window goes away,
// counts the frames that follow until the loop sleeps again, and closes.
class ExposeProbe : public window::App {
  public:
    explicit ExposeProbe(int& frames_after_expose) : frames_after_expose_(frames_after_expose) {}
    ~ExposeProbe() override {
        if (worker_.joinable()) worker_.join();
    }
    void update(const GuiContext& ctx) override {
        frames_.fetch_add(1);
        if (!worker_.joinable()) {
            const ::Window xwin = glfwGetX11Window(glfwGetCurrentContext());
            worker_ = std::thread([this, xwin, &ctx] {
                const int before = settled_frames();
                expose(xwin);
                frames_after_expose_ = settled_frames() - before;
                done_.store(true);
                ctx.request_repaint();
            });
        }
        if (done_.load()) window::request_close();
    }

  private:
    int settled_frames() const { return settled(frames_); }
    static void expose(::Window xwin) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.window = xwin;
        event.xexpose.width = 100;
        event.xexpose.height = 100;
        XSendEvent(display, xwin, False, ExposureMask, &event);
        XCloseDisplay(display);  // flushes
    }

    int& frames_after_expose_;
    std::atomic<int> frames_{0};
    std::atomic<bool> done_{false};
    std::thread worker_;
};

class WindowShell : public testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    }
    std::optional<std::string> run(Seen& seen, Clock::duration run_for, bool repaint) {
        return window::run("Nodeward shell test", 900.0f, 900.0f,
                           [&] { return std::make_unique<ProbeApp>(seen, run_for, repaint); });
    }
};

TEST_F(WindowShell, FirstFrameAndShutdown) {
    Seen seen;
    ASSERT_EQ(run(seen, 300ms, true), std::nullopt);
    EXPECT_GE(seen.frames, 2);
    EXPECT_EQ(seen.display_size.x, 900.0f);  // Xvfb's content scale is 1
    EXPECT_EQ(seen.display_size.y, 900.0f);
    EXPECT_FALSE(seen.ini_file);
    EXPECT_FALSE(seen.log_file);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(seen.window_bg.x, dark.Colors[ImGuiCol_WindowBg].x);
    EXPECT_EQ(seen.window_bg.w, dark.Colors[ImGuiCol_WindowBg].w);
    EXPECT_TRUE(seen.heading_font);
    EXPECT_TRUE(seen.heading_larger);
    EXPECT_TRUE(seen.marker_has_arrow);
    EXPECT_TRUE(seen.body_has_symbols);
    // The app (and the tile store inside it) goes while GL can still free textures.
    EXPECT_TRUE(seen.destroyed_with_gl_current);
}

TEST_F(WindowShell, ContinuousFramesNeverOutpaceTheDisplay) {
    Seen seen;
    ASSERT_EQ(run(seen, 1500ms, true), std::nullopt);
    const double seconds = std::chrono::duration<double>(seen.ran).count();
    const double hz = seen.refresh_hz > 0 ? seen.refresh_hz : 60.0;
    const double fps = (seen.frames - 1) / seconds;
    RecordProperty("frames_per_second", std::to_string(fps));
    EXPECT_LE(fps, hz * 1.05 + 1.0) << seen.frames << " frames in " << seconds << " s";
    EXPECT_GE(fps, 10.0) << "frames must keep coming while they are asked for";
}

TEST_F(WindowShell, IdleLoopSleepsUntilARepaintRequest) {
    Seen seen;
    ASSERT_EQ(run(seen, 1000ms, false), std::nullopt);
    // A few frames while the window maps and gets its first events, then sleep
    // until the other thread's request.
    EXPECT_LE(seen.frames, 15);
    EXPECT_GE(seen.ran, 1000ms);
}

TEST_F(WindowShell, InputGivesAFewFramesThenTheLoopSleepsAgain) {
    int frames = -1;
    ASSERT_EQ(window::run("Nodeward shell test", 900.0f, 900.0f,
                          [&] { return std::make_unique<ExposeProbe>(frames); }),
              std::nullopt);
    // ImGui settles hover and click states over a couple of frames: three, no more.
    EXPECT_EQ(frames, 3);
}

}  // namespace
