/*
 * Opens a window with the first OpenGL context the driver grants from a fixed list, runs Dear
 * ImGui on it, and reads the framebuffer back for a PNG. Each GlWindow holds one count on the
 * shared GLFW library, and ImGuiOnGlWindow starts its back ends from the window's handle and GLSL
 * line. A frame runs new_frame, the widgets, render and swap_buffers in that order; a capture
 * belongs between render and the swap, after which the back buffer's contents are undefined.
 */
#include "mosaro/platform/gl_window.hpp"

#include <cstring>
#include <mutex>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
// Debian's libstb carries the implementation; defining it here would clash.
#include <stb/stb_image_write.h>

#include "mosaro/core/errors.hpp"

namespace mosaro::platform {

const std::vector<GlContextVersion>& gl_context_candidates() {
    static const std::vector<GlContextVersion> candidates = {
        {4, 5, true, "#version 450 core"},
        {4, 3, true, "#version 430 core"},
        {4, 1, true, "#version 410 core"},
        {3, 3, true, "#version 330 core"},
        {3, 0, false, "#version 130"},
    };
    return candidates;
}

namespace {
std::mutex g_glfw_mutex;
// Two acquires need two releases: the first takes the count from 2 to 1, the second to 0 and
// terminates GLFW.
int g_glfw_users = 0;  // guarded
}  // namespace

bool acquire_glfw() {
    std::lock_guard lock(g_glfw_mutex);
    if (glfwInit() != GLFW_TRUE) return false;
    ++g_glfw_users;
    return true;
}

void release_glfw() {
    std::lock_guard lock(g_glfw_mutex);
    if (g_glfw_users > 0 && --g_glfw_users == 0) glfwTerminate();
}

GLFWwindow* create_window_with_context(const GlWindowOptions& options, const GlContextVersion& v) {
    // Hints persist between calls: those of a refused core request would otherwise carry over to
    // the 3.0 one, and GLFW rejects a profile below 3.2.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, v.major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, v.minor);
    if (v.core_profile) {
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    return glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
}

namespace {

std::string gl_string(GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    // Null, as without a current context, must not reach std::string.
    return s ? s : "";
}

}  // namespace

GlWindow::GlWindow(const GlWindowOptions& options) {
    if (!acquire_glfw()) throw RuntimeError("GLFW init failed");
    for (const GlContextVersion& v : gl_context_candidates()) {
        _window = create_window_with_context(options, v);
        if (_window) {
            // This is the version asked for; the driver may give a newer compatible one, which
            // gl_version_text shows.
            _version = v;
            break;
        }
    }
    if (!_window) {
        release_glfw();
        throw RuntimeError("GLFW window create failed");
    }
    glfwMakeContextCurrent(_window);
    // The swap interval applies to the current context, so the context must be made current first.
    glfwSwapInterval(options.vsync ? 1 : 0);
}

GlWindow::~GlWindow() {
    glfwDestroyWindow(_window);
    release_glfw();
}

std::string GlWindow::gl_version_text() const {
    return gl_string(GL_VERSION);
}

std::string GlWindow::renderer_text() const {
    return gl_string(GL_RENDERER);
}

bool GlWindow::should_close() const {
    return glfwWindowShouldClose(_window) != 0;
}

int GlWindow::framebuffer_width() const {
    int w = 0;
    glfwGetFramebufferSize(_window, &w, nullptr);
    return w;
}

int GlWindow::framebuffer_height() const {
    int h = 0;
    glfwGetFramebufferSize(_window, nullptr, &h);
    return h;
}

void GlWindow::clear(float r, float g, float b, float a) {
    glViewport(0, 0, framebuffer_width(), framebuffer_height());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlWindow::swap_buffers() {
    glfwSwapBuffers(_window);
}

ImGuiOnGlWindow::ImGuiOnGlWindow(GlWindow& window) {
    IMGUI_CHECKVERSION();
    _ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(_ctx);
    if (!ImGui_ImplGlfw_InitForOpenGL(window.handle(), true)) {
        ImGui::DestroyContext(_ctx);
        throw RuntimeError("Dear ImGui GLFW back end init failed");
    }
    // The destructor does not run when this constructor throws, so each failure undoes by hand the
    // steps already done.
    if (!ImGui_ImplOpenGL3_Init(window.context_version().glsl_version.c_str())) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(_ctx);
        throw RuntimeError("Dear ImGui OpenGL back end init failed");
    }
}

ImGuiOnGlWindow::~ImGuiOnGlWindow() {
    // The shutdown calls act on the current Dear ImGui context, which may be another one by now.
    ImGui::SetCurrentContext(_ctx);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(_ctx);
}

void ImGuiOnGlWindow::new_frame() {
    ImGui::SetCurrentContext(_ctx);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // Comes last, as it uses the display size and time step set by the GLFW back end.
    ImGui::NewFrame();
}

void ImGuiOnGlWindow::render() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

std::uint32_t Image::pixel(int x, int y) const {
    // In an image 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92; bytes 11 22 33 FF
    // give 0x112233FF.
    const std::uint8_t* p = &rgba.at((static_cast<std::size_t>(y) * width + x) * 4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Image read_framebuffer(int width, int height) {
    Image img{.width = width, .height = height, .rgba = {}};
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    // OpenGL's rows start at the bottom; images start at the top.
    img.rgba.resize(bottom_up.size());
    // With height 3, image row 0 comes from source row 2 and row 2 from source row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(&img.rgba[y * row], &bottom_up[(height - 1 - y) * row], row);
    // An opaque window shows its pixels whatever blending left in the alpha
    // channel, so the image does too.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

void write_png(const std::string& path, const Image& image) {
    // stb is given no buffer length, so a short rgba would be read past its end; a 2x3 image needs
    // 24 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw ValueError("image size does not match its pixels");
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        throw OSError("cannot write PNG: " + path);
}

}  // namespace mosaro::platform
