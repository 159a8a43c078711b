#include "mosaro/platform/gl.hpp"

#include "mosaro/platform/window_system.hpp"

#include <chrono>
#include <thread>
#include <unordered_map>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/platform/gl_window.hpp"

namespace mosaro::platform {

namespace {

class GlfwWindowSystem final : public WindowSystem {
public:
    // Another application may have windows open: GLFW goes with the last user.
    bool init() override { return acquire_glfw(); }
    void terminate() override { release_glfw(); }

    OpenedWindow create_window(const WindowRequest& request) override {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, request.gl_major);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, request.gl_minor);
        glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
        const GlWindowOptions options{.width = request.width, .height = request.height, .title = request.title};
        if (GLFWwindow* w = glfwCreateWindow(request.width, request.height, request.title.c_str(), nullptr, nullptr))
            return _opened(w, request.glsl_version);
        // Drivers refuse versions above what they offer (Mesa's software
        // renderer stops at 4.5): take the newest core profile there is.
        for (const GlContextVersion& v : gl_context_candidates()) {
            if (!v.core_profile || (v.major == request.gl_major && v.minor == request.gl_minor)) continue;
            if (GLFWwindow* w = create_window_with_context(options, v)) return _opened(w, v.glsl_version);
        }
        return {};
    }

    void destroy_window(GLFWwindow* window) override {
        _drop_callbacks.erase(window);
        _gui_contexts.erase(window);
        glfwDestroyWindow(window);
    }
    void make_context_current(GLFWwindow* window) override {
        // Switching contexts costs a round trip to the display: only when it changes.
        if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
    }
    void swap_interval(int interval) override { glfwSwapInterval(interval); }

    void set_drop_callback(GLFWwindow* window, DropCallback callback) override {
        if (callback) {
            _drop_callbacks[window] = std::move(callback);
            glfwSetDropCallback(window, &GlfwWindowSystem::_on_drop);
        } else {
            glfwSetDropCallback(window, nullptr);
            _drop_callbacks.erase(window);
        }
    }

    std::vector<ScreenRect> monitor_work_areas() override {
        std::vector<ScreenRect> areas;
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        GLFWmonitor* primary = glfwGetPrimaryMonitor();
        auto add = [&](GLFWmonitor* m) {
            ScreenRect r;
            glfwGetMonitorWorkarea(m, &r.x, &r.y, &r.w, &r.h);
            if (r.w > 0 && r.h > 0) areas.push_back(r);
        };
        if (primary) add(primary);
        for (int i = 0; i < count; ++i)
            if (monitors[i] != primary) add(monitors[i]);
        return areas;
    }

    ScreenRect window_rect(GLFWwindow* window) override {
        ScreenRect r;
        glfwGetWindowPos(window, &r.x, &r.y);
        glfwGetWindowSize(window, &r.w, &r.h);
        return r;
    }
    void set_window_size(GLFWwindow* window, int width, int height) override {
        glfwSetWindowSize(window, width, height);
    }
    void set_window_pos(GLFWwindow* window, int x, int y) override { glfwSetWindowPos(window, x, y); }

    void set_window_icon(GLFWwindow* window, int width, int height, const unsigned char* rgba) override {
        GLFWimage image{width, height, const_cast<unsigned char*>(rgba)};
        glfwSetWindowIcon(window, 1, &image);
    }

    bool window_should_close(GLFWwindow* window) override { return glfwWindowShouldClose(window) == GLFW_TRUE; }
    void poll_events() override { glfwPollEvents(); }
    void wait_events_timeout(double timeout_s) override { glfwWaitEventsTimeout(timeout_s); }
    void post_empty_event() override { glfwPostEmptyEvent(); }
    void swap_buffers(GLFWwindow* window) override { glfwSwapBuffers(window); }

    void init_gui_backends(GLFWwindow* window, const std::string& glsl_version) override {
        // The back end's own callbacks would feed whichever Dear ImGui context
        // is current when GLFW reports an event, and GLFW reports every
        // window's events while any one application polls: the window's own
        // callbacks make its context current around the back end's.
        if (!ImGui_ImplGlfw_InitForOpenGL(window, false)) throw RuntimeError("Dear ImGui GLFW back end init failed");
        if (!ImGui_ImplOpenGL3_Init(glsl_version.c_str())) {
            ImGui_ImplGlfw_Shutdown();
            throw RuntimeError("Dear ImGui OpenGL back end init failed");
        }
        _gui_contexts[window] = ImGui::GetCurrentContext();
        _set_input_callbacks(window, true);
    }
    void shutdown_gui_backends() override {
        ImGuiContext* const ctx = ImGui::GetCurrentContext();
        for (auto it = _gui_contexts.begin(); it != _gui_contexts.end(); ++it)
            if (it->second == ctx) {
                _set_input_callbacks(it->first, false);
                _gui_contexts.erase(it);
                break;
            }
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    void new_gui_frame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }
    void render_gui(GLFWwindow* window, const ImVec4& clear) override {
        // The frame's objects (font texture, shader, tiles' textures) live in
        // this window's context: another's would draw here or crash the driver.
        make_context_current(window);
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

private:
    OpenedWindow _opened(GLFWwindow* window, std::string glsl_version) {
        glfwSetWindowUserPointer(window, this);
        return {window, std::move(glsl_version)};
    }

    // Calls Dear ImGui's GLFW back end for an event of `window` with that
    // window's Dear ImGui context current, then puts the current one back.
    template <auto BACKEND_CALLBACK, class... Args>
    static void _routed(GLFWwindow* window, Args... args) {
        auto* self = static_cast<GlfwWindowSystem*>(glfwGetWindowUserPointer(window));
        if (!self) return;
        const auto it = self->_gui_contexts.find(window);
        if (it == self->_gui_contexts.end()) return;
        ImGuiContext* const previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(it->second);
        BACKEND_CALLBACK(window, args...);
        ImGui::SetCurrentContext(previous);
    }

    static void _set_input_callbacks(GLFWwindow* window, bool on) {
        glfwSetWindowFocusCallback(window, on ? &_routed<ImGui_ImplGlfw_WindowFocusCallback, int> : nullptr);
        glfwSetCursorEnterCallback(window, on ? &_routed<ImGui_ImplGlfw_CursorEnterCallback, int> : nullptr);
        glfwSetMouseButtonCallback(window,
                                   on ? &_routed<ImGui_ImplGlfw_MouseButtonCallback, int, int, int> : nullptr);
        glfwSetScrollCallback(window, on ? &_routed<ImGui_ImplGlfw_ScrollCallback, double, double> : nullptr);
        glfwSetKeyCallback(window, on ? &_routed<ImGui_ImplGlfw_KeyCallback, int, int, int, int> : nullptr);
        glfwSetCharCallback(window, on ? &_routed<ImGui_ImplGlfw_CharCallback, unsigned int> : nullptr);
    }

    static void _on_drop(GLFWwindow* window, int count, const char** paths) {
        auto* self = static_cast<GlfwWindowSystem*>(glfwGetWindowUserPointer(window));
        if (!self) return;
        auto it = self->_drop_callbacks.find(window);
        if (it == self->_drop_callbacks.end() || !it->second) return;
        // A copy: the callback may replace itself.
        const DropCallback callback = it->second;
        // Nothing may unwind through GLFW's C frames; callbacks promise not to throw.
        try {
            callback(window, count, paths);
        } catch (...) {
        }
    }

    std::unordered_map<GLFWwindow*, DropCallback> _drop_callbacks;
    // The Dear ImGui context the back ends were started on, per window.
    std::unordered_map<GLFWwindow*, ImGuiContext*> _gui_contexts;
};

}  // namespace

std::shared_ptr<WindowSystem> glfw_window_system() {
    return std::make_shared<GlfwWindowSystem>();
}

}  // namespace mosaro::platform
