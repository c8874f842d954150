#include "window/present.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <GLFW/glfw3.h>
#include <dlfcn.h>

namespace window {

namespace {

// A changed part larger than this share of the window is drawn as a whole frame.
constexpr double kMostOfTheWindow = 0.75;

struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // framebuffer pixels, y down
};

// What ImGui's OpenGL 3 backend makes of a clip rectangle: its scissor in
// framebuffer pixels (see ImGui_ImplOpenGL3_RenderDrawData).
PixelRect backend_scissor(const ImVec4& clip, const ImDrawData& d) {
    const ImVec2 off = d.DisplayPos;
    const ImVec2 scale = d.FramebufferScale;
    const ImVec2 lo((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
    const ImVec2 hi((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
    const int x0 = static_cast<int>(lo.x);
    const int y0 = static_cast<int>(lo.y);
    return PixelRect{x0, y0, x0 + static_cast<int>(hi.x - lo.x),
                     y0 + static_cast<int>(hi.y - lo.y)};
}

// `area` widened by a pixel and out to whole framebuffer pixels, within the framebuffer.
PixelRect pixels_of(const Area& area, const ImDrawData& d, int fb_w, int fb_h) {
    const ImVec2 off = d.DisplayPos;
    const ImVec2 scale = d.FramebufferScale;
    auto at = [](float v, int lo, int hi) {
        return static_cast<int>(std::clamp(static_cast<double>(v), double(lo), double(hi)));
    };
    return PixelRect{at(std::floor((area.x0 - off.x) * scale.x) - 1.0f, 0, fb_w),
                     at(std::floor((area.y0 - off.y) * scale.y) - 1.0f, 0, fb_h),
                     at(std::ceil((area.x1 - off.x) * scale.x) + 1.0f, 0, fb_w),
                     at(std::ceil((area.y1 - off.y) * scale.y) + 1.0f, 0, fb_h)};
}

void clear(const PixelRect& r, int fb_h, const ImVec4& background) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Clips every command to `r`, so that the backend draws inside it alone; false
// (and nothing changed) if the backend would not scissor to exactly `r`'s pixels,
// which would draw over pixels not cleared or leave cleared ones bare.
bool clip_to(ImDrawData& d, const PixelRect& r) {
    const ImVec2 off = d.DisplayPos;
    const ImVec2 scale = d.FramebufferScale;
    const ImVec4 clip(
        off.x + static_cast<float>(r.x0) / scale.x, off.y + static_cast<float>(r.y0) / scale.y,
        off.x + static_cast<float>(r.x1) / scale.x, off.y + static_cast<float>(r.y1) / scale.y);
    const PixelRect back = backend_scissor(clip, d);
    if (back.x0 != r.x0 || back.y0 != r.y0 || back.x1 != r.x1 || back.y1 != r.y1) return false;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        for (ImDrawCmd& cmd : d.CmdLists[i]->CmdBuffer) {
            ImVec4& c = cmd.ClipRect;
            c = ImVec4(std::max(c.x, clip.x), std::max(c.y, clip.y), std::min(c.z, clip.z),
                       std::min(c.w, clip.w));
        }
    }
    return true;
}

}  // namespace

std::vector<Shape> shapes_of(const ImDrawData& d) {
    std::vector<Shape> out;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        const ImDrawList& list = *d.CmdLists[i];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            const Area clip{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            std::uint64_t base = fold(kFoldSeed, &clip, sizeof clip);
            const auto texture = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
            const auto callback = reinterpret_cast<std::uintptr_t>(cmd.UserCallback);
            base = fold(base, &texture, sizeof texture);
            base = fold(base, &callback, sizeof callback);
            if (cmd.UserCallback != nullptr) {  // draws who knows where
                out.push_back(Shape{base, clip});
                continue;
            }
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
                std::uint64_t look = base;
                Area box{clip.x1, clip.y1, clip.x0, clip.y0};
                for (unsigned c = 0; c < 3; ++c) {
                    const ImDrawVert& v = vtx[idx[k + c]];
                    look = fold(look, &v.pos, sizeof v.pos);
                    look = fold(look, &v.uv, sizeof v.uv);
                    look = fold(look, &v.col, sizeof v.col);
                    box = Area{std::min(box.x0, v.pos.x), std::min(box.y0, v.pos.y),
                               std::max(box.x1, v.pos.x), std::max(box.y1, v.pos.y)};
                }
                box = Area{std::max(box.x0, clip.x0), std::max(box.y0, clip.y0),
                           std::min(box.x1, clip.x1), std::min(box.y1, clip.y1)};
                if (!box.empty()) out.push_back(Shape{look, box});
            }
        }
    }
    return out;
}

Presenter::Presenter(GLFWwindow* win) : win_(win) {
    // GLFW's native accessors (glfw3native.h), looked up rather than linked: a
    // GLFW built for Wayland alone has none, and the program must still start.
    using GetDisplay = void* (*)();
    using GetWindow = unsigned long (*)(GLFWwindow*);
    const auto get_display = reinterpret_cast<GetDisplay>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
    const auto get_window = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "glfwGetGLXWindow"));
    if (get_display == nullptr || get_window == nullptr) return;
    display_ = get_display();
    drawable_ = get_window(win);
    if (display_ == nullptr || drawable_ == 0 ||
        !glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
        return;
    copy_ = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
}

void Presenter::show(ImDrawData& d, int fb_w, int fb_h, bool whole, const ImVec4& background) {
    glViewport(0, 0, fb_w, fb_h);
    const PixelRect all{0, 0, fb_w, fb_h};
    if (copy_ == nullptr) {
        clear(all, fb_h, background);
        ImGui_ImplOpenGL3_RenderDrawData(&d);
        glfwSwapBuffers(win_);
        return;
    }
    std::vector<Shape> shapes = shapes_of(d);
    PixelRect r = all;
    if (!whole) {
        // Empty when the frames draw the same shapes in another order: all of it.
        const Area changed = changed_area(shown_, shapes);
        if (!changed.empty()) r = pixels_of(changed, d, fb_w, fb_h);
        const double share = double(r.x1 - r.x0) * double(r.y1 - r.y0) / (double(fb_w) * fb_h);
        if (share > kMostOfTheWindow || !clip_to(d, r)) r = all;
    }
    shown_ = std::move(shapes);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    clear(r, fb_h, background);
    ImGui_ImplOpenGL3_RenderDrawData(&d);
    copy_(display_, drawable_, r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
}

}  // namespace window
