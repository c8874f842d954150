#include "window/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "window/damage.h"
#include "window/fonts.h"
#include "window/present.h"

namespace window {

namespace {

// GLFW reports errors through a callback, on whichever thread made the
// failing call (other threads post empty events), and gives it no window or
// other context to reach the running shell: so the last text is kept here, the
// one piece of state outside the Shell, for the caller under its own lock.
struct LastError {
    std::mutex mu;
    std::string text;
};
LastError& last_glfw_error() {
    static LastError error;
    return error;
}

void on_glfw_error(int /*code*/, const char* description) {
    LastError& e = last_glfw_error();
    std::lock_guard lock(e.mu);
    e.text = description ? description : "unknown GLFW error";
}

void clear_glfw_error() {
    LastError& e = last_glfw_error();
    std::lock_guard lock(e.mu);
    e.text.clear();
}

std::string glfw_failure(const char* what) {
    std::string text = what;
    LastError& e = last_glfw_error();
    std::lock_guard lock(e.mu);
    if (!e.text.empty()) text += ": " + e.text;
    return text;
}

// Frames still to draw after input. ImGui settles hover and click states over
// a couple of frames, so input gets a few; nothing else needs them.
constexpr int kFramesAfterInput = 3;

// What the running shell keeps between frames. One lives in run(), and the
// GLFW callbacks reach it through the window's user pointer; that pointer also
// tells request_close() that the current context is the shell's window.
struct Shell {
    // Set by a repaint request from any thread, consumed by the loop.
    std::atomic<bool> repaint{false};
    // Frames still to draw after the last input; main thread only.
    int input_frames = 0;
    // The window system may have lost what the window showed (exposed,
    // resized, refocused): the next frame is drawn whatever it holds. Main
    // thread only, as are the two below.
    bool must_draw = true;
    // What the last frame put on screen (see draw_digest()).
    std::uint64_t shown_digest = 0;

    void request_repaint() {
        repaint.store(true);
        glfwPostEmptyEvent();
    }
};

// Input callbacks of our own, installed before ImGui's backend, which calls
// them after its own handling. Main thread only.
void on_input(GLFWwindow* win) {
    if (auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(win))) {
        shell->input_frames = kFramesAfterInput;
    }
}
void on_cursor_pos(GLFWwindow* win, double, double) { on_input(win); }
void on_mouse_button(GLFWwindow* win, int, int, int) { on_input(win); }
void on_scroll(GLFWwindow* win, double, double) { on_input(win); }
void on_key(GLFWwindow* win, int, int, int, int) { on_input(win); }
void on_char(GLFWwindow* win, unsigned int) { on_input(win); }
// The window's contents may be gone: draw them again, changed or not.
void on_damage(GLFWwindow* win) {
    on_input(win);
    if (auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(win))) shell->must_draw = true;
}
void on_focus(GLFWwindow* win, int) { on_damage(win); }
void on_cursor_enter(GLFWwindow* win, int) { on_input(win); }
void on_refresh(GLFWwindow* win) { on_damage(win); }
void on_size(GLFWwindow* win, int, int) { on_damage(win); }

void watch_input(GLFWwindow* win) {
    glfwSetCursorPosCallback(win, on_cursor_pos);
    glfwSetMouseButtonCallback(win, on_mouse_button);
    glfwSetScrollCallback(win, on_scroll);
    glfwSetKeyCallback(win, on_key);
    glfwSetCharCallback(win, on_char);
    glfwSetWindowFocusCallback(win, on_focus);
    glfwSetCursorEnterCallback(win, on_cursor_enter);
    glfwSetWindowRefreshCallback(win, on_refresh);
    glfwSetFramebufferSizeCallback(win, on_size);
}

// Frames are never drawn faster than the display refreshes, with or without vsync.
Clock::duration frame_period(GLFWwindow* win) {
    GLFWmonitor* monitor = glfwGetWindowMonitor(win);
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    const int hz = (mode && mode->refreshRate > 0) ? mode->refreshRate : 60;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

void wait_until(Clock::time_point deadline, GLFWwindow* win) {
    for (Clock::time_point now; (now = Clock::now()) < deadline;) {
        if (glfwWindowShouldClose(win)) return;
        glfwWaitEventsTimeout(std::chrono::duration<double>(deadline - now).count());
    }
}

GLFWwindow* create_window(const char* title, float width, float height, const char** glsl) {
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (GLFWwindow* win = glfwCreateWindow(w, h, title, nullptr, nullptr)) {
        *glsl = "#version 330 core";
        return win;
    }
    // Older drivers: a 3.0 context without a profile.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    *glsl = "#version 130";
    return glfwCreateWindow(w, h, title, nullptr, nullptr);
}

// ImGui works in logical points. Where the window system counts window sizes in
// pixels (X11), the shell divides them by the content scale; where it already
// counts in points (Wayland), the backend's framebuffer scale covers it.
void to_logical_points(GLFWwindow* win, float content_scale) {
    int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(win, &win_w, &win_h);
    glfwGetFramebufferSize(win, &fb_w, &fb_h);
    if (win_w <= 0 || win_h <= 0) return;
    const float pixel_ratio = static_cast<float>(fb_w) / static_cast<float>(win_w);
    const float extra = content_scale / std::max(pixel_ratio, 1.0f);
    if (extra <= 1.0f) return;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(win_w) / extra, static_cast<float>(win_h) / extra);
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(fb_w) / io.DisplaySize.x,
                                        static_cast<float>(fb_h) / io.DisplaySize.y);
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        io.MousePos = ImVec2(io.MousePos.x / extra, io.MousePos.y / extra);
    }
}

// The window's content scale, at least 1: the fonts are rasterised at it, and
// ImGui's points are window pixels divided by it where the system counts pixels.
float content_scale_of(GLFWwindow* win) {
    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(win, &scale_x, &scale_y);
    return std::max(1.0f, std::max(scale_x, scale_y));
}

// The backend uploads the font atlas as RGBA, four bytes a pixel, every one of
// them white with the glyph's coverage as alpha. From GL 3.3 on the same
// texture is kept as coverage alone, one byte a pixel, and sampled as white
// with that alpha through the texture's swizzle: the same values reach the
// shader, and the driver's copy is a quarter of the size.
void keep_font_texture_as_coverage(ImFontAtlas& atlas) {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 3)) return;
    unsigned char* coverage = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&coverage, &width, &height);
    if (coverage == nullptr || atlas.TexID == nullptr) return;
    GLint previous = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas.TexID)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

// ImGui in the window: its context, style and fonts, our input watch, then its
// backends (which chain to the watch). Returns the fonts the app draws with.
Fonts start_imgui(GLFWwindow* win, const char* glsl, float content_scale) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is written to disk: no window layout, no log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The dark style whatever the desktop's theme.
    ImGui::StyleColorsDark();
    const Fonts fonts = load_fonts(*io.Fonts, content_scale);
    io.FontGlobalScale = 1.0f / content_scale;

    watch_input(win);
    // With frames drawn only on demand, a blinking cursor would freeze half
    // the time: keep it steady.
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    ImGui_ImplOpenGL3_Init(glsl);
    // The font texture now rather than in the first frame, so that the atlas's
    // CPU copy (pixels, font files) can go at once: the window never rebuilds it.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    keep_font_texture_as_coverage(*io.Fonts);
    release_font_sources(*io.Fonts);
    return fonts;
}

void stop_imgui() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

// A digest of everything a frame puts on screen: the framebuffer's size, and
// each draw list's vertices, indices and commands (clip rectangle, texture,
// ranges). Two frames of one digest look alike, pixel for pixel.
std::uint64_t draw_digest(const ImDrawData& d, int fb_w, int fb_h) {
    std::uint64_t h = kFoldSeed;
    const int size[] = {fb_w, fb_h};
    h = fold(h, size, sizeof size);
    const float view[] = {d.DisplayPos.x,  d.DisplayPos.y,       d.DisplaySize.x,
                          d.DisplaySize.y, d.FramebufferScale.x, d.FramebufferScale.y};
    h = fold(h, view, sizeof view);
    for (int i = 0; i < d.CmdListsCount; ++i) {
        const ImDrawList& list = *d.CmdLists[i];
        h = fold(h, list.VtxBuffer.Data, list.VtxBuffer.size_in_bytes());
        h = fold(h, list.IdxBuffer.Data, list.IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            const float clip[] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            const std::uint64_t rest[] = {
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)),
                cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount,
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.UserCallback))};
            h = fold(h, clip, sizeof clip);
            h = fold(h, rest, sizeof rest);
        }
        h = fold(h, &i, sizeof i);  // where one list ends
    }
    return h;
}

// One frame: the app's update between ImGui's NewFrame and Render, drawn on
// the window's background colour, but only when it would change what the
// window shows (or the window system may have lost it): a new view of the
// node that shows nothing new costs the update alone, not the drawing.
void draw_frame(GLFWwindow* win, float content_scale, App& app, const GuiContext& ctx, Shell& shell,
                Presenter& presenter) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    to_logical_points(win, content_scale);
    ImGui::NewFrame();
    app.update(ctx);
    ImGui::Render();

    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(win, &fb_w, &fb_h);
    const std::uint64_t digest = draw_digest(*ImGui::GetDrawData(), fb_w, fb_h);
    if (!shell.must_draw && digest == shell.shown_digest) return;
    const bool whole = shell.must_draw;
    shell.must_draw = false;
    shell.shown_digest = digest;
    presenter.show(*ImGui::GetDrawData(), fb_w, fb_h, whole,
                   ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
}

// Frames are drawn on demand: after input, or when the app or one of its
// workers asks for one (new data, a tile). Otherwise the loop sleeps. Returns
// when the window is to close.
void run_frames(GLFWwindow* win, Shell& shell, float content_scale, App& app,
                const GuiContext& ctx) {
    Presenter presenter(win);
    shell.input_frames = kFramesAfterInput;  // the first frames come without input
    const Clock::duration period = frame_period(win);
    Clock::time_point next_frame = Clock::now();
    while (!glfwWindowShouldClose(win)) {
        if (shell.input_frames == 0 && !shell.repaint.load()) glfwWaitEvents();
        // Never faster than the display refreshes; input meanwhile still lands.
        wait_until(next_frame, win);
        glfwPollEvents();
        if (glfwWindowShouldClose(win)) break;
        shell.repaint.store(false);
        if (shell.input_frames > 0) --shell.input_frames;
        next_frame = Clock::now() + period;
        draw_frame(win, content_scale, app, ctx, shell, presenter);
    }
}

}  // namespace

std::optional<std::string> run(const char* title, float width, float height,
                               const std::function<std::unique_ptr<App>()>& create) {
    glfwSetErrorCallback(on_glfw_error);
    clear_glfw_error();
    if (!glfwInit()) return glfw_failure("cannot initialise GLFW");

    const char* glsl = nullptr;
    GLFWwindow* win = create_window(title, width, height, &glsl);
    if (!win) {
        std::string error = glfw_failure("cannot create the window");
        glfwTerminate();
        return error;
    }
    // Declared before the app, which holds its repaint request, so it outlives it.
    Shell shell;
    glfwSetWindowUserPointer(win, &shell);
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);

    const float content_scale = content_scale_of(win);
    const Fonts fonts = start_imgui(win, glsl, content_scale);
    const GuiContext ctx{[&shell] { shell.request_repaint(); }, fonts.heading, fonts.marker};
    std::unique_ptr<App> app = create();
    run_frames(win, shell, content_scale, *app, ctx);

    // The app first: it may still hold GL textures and a thread that asks for repaints.
    app.reset();
    stop_imgui();
    glfwSetWindowUserPointer(win, nullptr);
    glfwDestroyWindow(win);
    glfwTerminate();
    return std::nullopt;
}

void request_close() {
    // Inside run() the window's context is current on the main thread. Outside
    // it there is no window: GLFW answers null (and reports an error text that
    // the next run() clears).
    GLFWwindow* win = glfwGetCurrentContext();
    if (win && glfwGetWindowUserPointer(win)) glfwSetWindowShouldClose(win, GLFW_TRUE);
}

}  // namespace window
