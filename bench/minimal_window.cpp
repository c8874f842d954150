// The floor under the window's memory: a GLFW window like nodeward's (OpenGL
// 3.3 core, 900×900 points, scaled to the monitor) drawing one blended,
// textured quad with ImGui's own OpenGL 3 backend and shaders, ten times a
// second, until it is closed or killed. bench/window_memory.sh runs it beside
// nodeward: what nodeward holds above it is the window's own share.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* win = glfwCreateWindow(900, 900, "Minimal GL3 window", nullptr, nullptr);
    if (!win) {
        std::fprintf(stderr, "cannot create the window\n");
        return 1;
    }
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(win, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    // The backend's font texture (ImGui's small built-in font) is the quad's texture;
    // its CPU copy goes once it is uploaded, as nodeward's does.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    io.Fonts->ClearTexData();
    io.Fonts->ClearInputData();

    while (!glfwWindowShouldClose(win)) {
        glfwWaitEventsTimeout(0.1);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        // One quad over the window, textured and blended.
        ImGui::GetBackgroundDrawList()->AddImage(io.Fonts->TexID, ImVec2(0, 0), io.DisplaySize,
                                                 ImVec2(0, 0), ImVec2(1, 1),
                                                 IM_COL32(255, 255, 255, 128));
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(win, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(win);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(win);
    glfwTerminate();
    return 0;
}
