// Puts the shell's frames on screen. Where the GL driver can copy a rectangle of
// the back buffer to the window (GLX_MESA_copy_sub_buffer), the back buffer is
// never swapped: it keeps the frame shown, and each new frame is drawn and
// copied only over the part of it that changed. Elsewhere every frame is drawn
// whole and swapped. Main thread only, with the window's context current.
#pragma once

#include <vector>

#include "window/damage.h"

struct GLFWwindow;
struct ImDrawData;
struct ImVec4;

namespace window {

// The triangles of a frame, as changed_area() compares them; those clipped away
// entirely are left out.
std::vector<Shape> shapes_of(const ImDrawData& d);

class Presenter {
  public:
    explicit Presenter(GLFWwindow* win);
    // Draws `d` on the background colour and shows it: whole when `whole` (the
    // window system may have lost what the window showed), else over the part
    // that differs from the frame shown last. Clips `d`'s commands to that part.
    void show(ImDrawData& d, int fb_w, int fb_h, bool whole, const ImVec4& background);

  private:
    GLFWwindow* win_;
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width,
                                   int height);
    CopySubBuffer copy_ = nullptr;  // null: swap whole frames
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    std::vector<Shape> shown_;  // the shapes of the frame in the back buffer
};

}  // namespace window
