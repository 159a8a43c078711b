#pragma once
// What the application shell asks of the window system: GLFW (the window,
// its OpenGL context, events, monitors) and Dear ImGui's GLFW and OpenGL 3
// back ends on it, plus the clock and the sleep its frame loop paces with.
//
// The application reaches all of it through this interface, so that its frame
// loop, window set-up and shutdown can be tested without a display (tests
// hand App a fake); glfw_window_system() is the real one.
//
// Everything runs on the interface thread, except post_empty_event(), which
// any thread may call while the window system is initialised.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

namespace mosaro::platform {

// A rectangle in screen coordinates: a window (position and size) or a
// monitor's work area.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool operator==(const ScreenRect&) const = default;
};

struct WindowRequest {
    int width = 1280;
    int height = 720;
    std::string title;
    int gl_major = 3;  // the OpenGL version asked for first
    int gl_minor = 3;
    std::string glsl_version;  // the shader version line for that version
};

struct OpenedWindow {
    GLFWwindow* window = nullptr;  // null: no window could be made
    std::string glsl_version;      // the shader version line for the context obtained
};

class WindowSystem {
public:
    // GLFW's file-drop callback, with the dropped paths as GLFW gives them.
    // Must not throw.
    using DropCallback = std::function<void(GLFWwindow* window, int count, const char** paths)>;

    virtual ~WindowSystem() = default;

    // --- GLFW --------------------------------------------------------------------
    // Each successful init() is balanced by one terminate(). GLFW is one per
    // process: the real one terminates it only with the balance of the last
    // init() in the process, so that other applications keep their windows.
    virtual bool init() = 0;
    virtual void terminate() = 0;
    // Opens a visible window whose OpenGL context is the version asked for
    // (with no further context hints) or, failing that, the newest core
    // profile the driver offers, down to 3.3. Null window when none opens.
    virtual OpenedWindow create_window(const WindowRequest& request) = 0;
    virtual void destroy_window(GLFWwindow* window) = 0;
    // Makes the window's OpenGL context current on this thread (nothing when
    // it is already).
    virtual void make_context_current(GLFWwindow* window) = 0;
    virtual void swap_interval(int interval) = 0;
    // An empty callback removes it.
    virtual void set_drop_callback(GLFWwindow* window, DropCallback callback) = 0;
    // Every connected monitor's work area (the screen less task bars), the
    // primary monitor first; empty when none is known.
    virtual std::vector<ScreenRect> monitor_work_areas() = 0;
    virtual ScreenRect window_rect(GLFWwindow* window) = 0;
    virtual void set_window_size(GLFWwindow* window, int width, int height) = 0;
    virtual void set_window_pos(GLFWwindow* window, int x, int y) = 0;
    // 8-bit RGBA pixels, rows from the top.
    virtual void set_window_icon(GLFWwindow* window, int width, int height, const unsigned char* rgba) = 0;
    virtual bool window_should_close(GLFWwindow* window) = 0;
    virtual void poll_events() = 0;
    virtual void wait_events_timeout(double timeout_s) = 0;
    // Ends a wait_events_timeout under way on the interface thread. Any thread.
    virtual void post_empty_event() = 0;
    virtual void swap_buffers(GLFWwindow* window) = 0;

    // --- Dear ImGui's back ends, on the current Dear ImGui context ---------------------
    // Throws RuntimeError when one does not start; then neither is left running.
    // The window's input reaches the context current at init_gui_backends,
    // whichever context is current when GLFW reports it (another
    // application's window may be polling).
    virtual void init_gui_backends(GLFWwindow* window, const std::string& glsl_version) = 0;
    virtual void shutdown_gui_backends() = 0;
    // The back ends' part of a new frame (display size, time, input); call
    // before ImGui::NewFrame().
    virtual void new_gui_frame() = 0;
    // Makes the window's OpenGL context current, sets the viewport to the
    // window's framebuffer, clears it to `clear` and draws the frame's draw
    // data (after ImGui::Render()).
    virtual void render_gui(GLFWwindow* window, const ImVec4& clear) = 0;

    // --- time --------------------------------------------------------------------
    // Monotonic seconds.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;
};

// GLFW and Dear ImGui's GLFW and OpenGL 3 back ends; steady_clock and
// this_thread::sleep_for.
std::shared_ptr<WindowSystem> glfw_window_system();

}  // namespace mosaro::platform
