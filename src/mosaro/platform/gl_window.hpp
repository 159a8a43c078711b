#pragma once
// A GLFW window with the newest OpenGL context the driver offers, Dear ImGui's
// GLFW and OpenGL 3 back ends on it, and framebuffer capture to PNG.
// Everything here runs on the interface thread.

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;
struct ImGuiContext;

namespace mosaro::platform {

// The context a GlWindow got, and the GLSL version line for its shaders.
struct GlContextVersion {
    int major = 0;
    int minor = 0;
    bool core_profile = false;
    std::string glsl_version;  // e.g. "#version 450 core", "#version 130"

    bool operator==(const GlContextVersion&) const = default;
};

// Contexts tried in order: core profiles (forward-compatible) from the newest
// down, then OpenGL 3.0 without a profile.
const std::vector<GlContextVersion>& gl_context_candidates();

struct GlWindowOptions {
    int width = 1280;
    int height = 720;
    std::string title = "mosaro";
    bool vsync = true;
};

// GLFW is one per process, shared by every application and window made here:
// acquire_glfw() initialises it (false when that fails, and then nothing is
// to be released), and only the release that balances the last successful
// acquire terminates it, which destroys every window still open.
bool acquire_glfw();
void release_glfw();

// Asks GLFW (initialised) for a visible window with a context of `version`,
// starting from GLFW's default hints; null when the driver refuses.
GLFWwindow* create_window_with_context(const GlWindowOptions& options, const GlContextVersion& version);

// Holds GLFW (acquired on construction, released on destruction), and owns
// one window and its current OpenGL context.
// Throws RuntimeError "GLFW init failed" or "GLFW window create failed".
class GlWindow {
public:
    explicit GlWindow(const GlWindowOptions& options = {});
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    GLFWwindow* handle() const { return _window; }
    const GlContextVersion& context_version() const { return _version; }
    // GL_VERSION and GL_RENDERER as the driver reports them.
    std::string gl_version_text() const;
    std::string renderer_text() const;

    bool should_close() const;
    int framebuffer_width() const;
    int framebuffer_height() const;
    // Sets the viewport to the framebuffer and clears it to the colour.
    void clear(float r, float g, float b, float a = 1.0f);
    void swap_buffers();

private:
    GLFWwindow* _window = nullptr;
    GlContextVersion _version;
};

// A Dear ImGui context drawn into a GlWindow: creates the context and the GLFW
// (with input callbacks) and OpenGL 3 back ends; tears them down in reverse.
// The GlWindow must outlive it.
class ImGuiOnGlWindow {
public:
    explicit ImGuiOnGlWindow(GlWindow& window);
    ~ImGuiOnGlWindow();
    ImGuiOnGlWindow(const ImGuiOnGlWindow&) = delete;
    ImGuiOnGlWindow& operator=(const ImGuiOnGlWindow&) = delete;

    ImGuiContext* context() const { return _ctx; }
    void new_frame();
    // Ends the frame and draws it into the current framebuffer.
    void render();

private:
    ImGuiContext* _ctx = nullptr;
};

// Pixels read back from a framebuffer: RGBA, 8 bits per channel, rows from
// the top of the image down, opaque.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // The pixel at (x, y), y counted from the top, as 0xRRGGBBAA.
    std::uint32_t pixel(int x, int y) const;
};

// Reads the current read framebuffer (the back buffer before a swap).
Image read_framebuffer(int width, int height);

// Writes an Image as PNG; throws OSError "cannot write PNG: <path>".
void write_png(const std::string& path, const Image& image);

}  // namespace mosaro::platform
