#pragma once
// A window system without a display, for the application shell's tests: one
// pretend window, monitors, a clock that only moves when the application
// sleeps or waits, and Dear ImGui "back ends" that set the display size and
// build the font atlas the way the real ones do. Every call is logged by name.

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "mosaro/platform/window_system.hpp"

namespace mosaro::testing {

class FakeWindowSystem : public platform::WindowSystem {
public:
    // --- what the tests set -----------------------------------------------------------
    bool init_ok = true;
    bool create_ok = true;
    bool fail_backends = false;  // init_gui_backends throws
    std::string obtained_glsl = "#version 450 core";
    std::vector<platform::ScreenRect> monitors{{0, 0, 1920, 1040}};
    platform::ScreenRect rect{100, 80, 0, 0};  // the window; w and h come from the request
    bool should_close = false;
    // Seconds each wait_events_timeout lasts; empty: the whole time-out.
    std::deque<double> wait_lengths;
    // Runs inside poll_events / wait_events_timeout (input arriving).
    std::function<void()> on_events;

    // --- what the tests read ------------------------------------------------------
    std::vector<std::string> calls;
    std::optional<platform::WindowRequest> request;
    std::vector<std::array<int, 2>> sizes_set;
    std::vector<std::array<int, 2>> positions_set;
    std::optional<std::array<int, 2>> icon_size;
    std::vector<double> waits;   // time-outs asked for
    std::vector<double> sleeps;  // sleeps asked for
    std::optional<int> swap_interval_set;
    std::optional<ImVec4> last_clear;
    std::string backends_glsl;
    std::atomic<int> empty_events{0};
    std::atomic<double> time{1000.0};  // the clock (timers may read it from any thread)
    int frames = 0;        // swap_buffers calls

    GLFWwindow* window() const { return reinterpret_cast<GLFWwindow*>(const_cast<int*>(&_window_tag)); }
    bool window_open() const { return _open; }
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& c : calls) n += c == name ? 1 : 0;
        return n;
    }
    // Drops files on the window as GLFW would hand them to the callback.
    void drop(std::vector<const char*> paths) {
        if (_drop) _drop(window(), static_cast<int>(paths.size()), paths.data());
    }
    bool has_drop_callback() const { return static_cast<bool>(_drop); }

    // --- WindowSystem --------------------------------------------------------------
    bool init() override {
        calls.push_back("init");
        return init_ok;
    }
    void terminate() override { calls.push_back("terminate"); }
    platform::OpenedWindow create_window(const platform::WindowRequest& req) override {
        calls.push_back("create_window");
        request = req;
        if (!create_ok) return {};
        _open = true;
        rect.w = req.width;
        rect.h = req.height;
        return {window(), obtained_glsl};
    }
    void destroy_window(GLFWwindow*) override {
        calls.push_back("destroy_window");
        _open = false;
    }
    void make_context_current(GLFWwindow*) override { calls.push_back("make_context_current"); }
    void swap_interval(int interval) override {
        calls.push_back("swap_interval");
        swap_interval_set = interval;
    }
    void set_drop_callback(GLFWwindow*, DropCallback callback) override {
        calls.push_back(callback ? "set_drop_callback" : "clear_drop_callback");
        _drop = std::move(callback);
    }
    std::vector<platform::ScreenRect> monitor_work_areas() override { return monitors; }
    platform::ScreenRect window_rect(GLFWwindow*) override { return rect; }
    void set_window_size(GLFWwindow*, int w, int h) override {
        sizes_set.push_back({w, h});
        rect.w = w;
        rect.h = h;
    }
    void set_window_pos(GLFWwindow*, int x, int y) override {
        positions_set.push_back({x, y});
        rect.x = x;
        rect.y = y;
    }
    void set_window_icon(GLFWwindow*, int w, int h, const unsigned char*) override { icon_size = {w, h}; }
    bool window_should_close(GLFWwindow*) override { return should_close; }
    void poll_events() override {
        calls.push_back("poll_events");
        if (on_events) on_events();
    }
    void wait_events_timeout(double timeout_s) override {
        calls.push_back("wait_events_timeout");
        waits.push_back(timeout_s);
        double length = timeout_s;
        if (!wait_lengths.empty()) {
            length = wait_lengths.front();
            wait_lengths.pop_front();
        }
        time += length;
        if (on_events) on_events();
    }
    void post_empty_event() override { ++empty_events; }
    void swap_buffers(GLFWwindow*) override {
        calls.push_back("swap_buffers");
        ++frames;
    }

    void init_gui_backends(GLFWwindow*, const std::string& glsl_version) override {
        calls.push_back("init_gui_backends");
        if (fail_backends) throw std::runtime_error("back end refused");
        backends_glsl = glsl_version;
        ImGuiIO& io = ImGui::GetIO();
        io.BackendPlatformName = "mosaro_fake_window_system";
        // As the GLFW back end maps Dear ImGui's keys.
        io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
        io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
        io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
        io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    }
    void shutdown_gui_backends() override { calls.push_back("shutdown_gui_backends"); }
    void new_gui_frame() override {
        calls.push_back("new_gui_frame");
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(rect.w), static_cast<float>(rect.h));
        io.DeltaTime = 1.0f / 60.0f;
        if (!io.Fonts->IsBuilt()) {
            unsigned char* pixels = nullptr;
            int w = 0;
            int h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
    }
    void render_gui(GLFWwindow*, const ImVec4& clear) override {
        calls.push_back("render_gui");
        last_clear = clear;
    }

    double now() override { return time; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        time += seconds;
    }

private:
    int _window_tag = 0;
    bool _open = false;
    DropCallback _drop;
};

}  // namespace mosaro::testing
