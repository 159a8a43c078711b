/*
 * Every override first appends its text to `calls` and then answers from plain members, so a test
 * runs the code under test and afterwards compares the list. Three pieces of state carry over
 * between calls: make_context_current feeds get_current_context, set_time feeds get_time, and
 * create_window advances the handle number. The remaining setters leave only their log line.
 * Cursor, button and key answers have to be filled in before the code under test asks for them.
 */
#pragma once
// A GlfwApi for headless tests: no GLFW, every call recorded as text
// ("destroy_window(w1)"), windows are fake handles, and the input queries
// answer from maps the test fills in. Wrap it in a SceneGlfw to test what
// scenes see, or hand it to a scene through SceneParent.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "mosaro/integrations/prismo.hpp"

namespace mosaro::testing {

// The queries log too, so an added get_time() or get_key() in the code under test changes an exact
// comparison of `calls`.
class RecordingGlfw final : public GlfwApi {
public:
    // A handle that no real window has; printed as "w<n>".
    static GLFWwindow* fake_window(std::uintptr_t n) { return reinterpret_cast<GLFWwindow*>(n * 16); }
    // Undoes the multiplication in fake_window: fake_window(100) is address 1600, and 1600 / 16
    // prints "w100". A null handle prints as "w0".
    static std::string name(GLFWwindow* w) { return fmt::format("w{}", reinterpret_cast<std::uintptr_t>(w) / 16); }

    // The comma operator runs log() first and then yields the value to return; the other one-line
    // queries use the same form.
    bool init() override { return log("init()"), true; }
    void terminate() override { log("terminate()"); }
    void window_hint(int hint, int value) override { log(fmt::format("window_hint({}, {})", hint, value)); }
    GLFWwindow* create_window(int width, int height, const std::string& title, GLFWmonitor*, GLFWwindow*) override {
        // The number is taken before the increment, so the first window is w100 and the next w101.
        // Destroying a window does not free its number.
        GLFWwindow* w = fake_window(next_window++);
        log(fmt::format("create_window({}, {}, {}) -> {}", width, height, title, name(w)));
        return w;
    }
    // Leaves `current` alone: after destroying the current window, get_current_context() still
    // returns its handle.
    void destroy_window(GLFWwindow* w) override { log("destroy_window(" + name(w) + ")"); }
    void make_context_current(GLFWwindow* w) override {
        log("make_context_current(" + name(w) + ")");
        current = w;
    }
    GLFWwindow* get_current_context() override { return log("get_current_context()"), current; }
    void swap_buffers(GLFWwindow* w) override { log("swap_buffers(" + name(w) + ")"); }
    void poll_events() override { log("poll_events()"); }
    void wait_events_timeout(double t) override { log(fmt::format("wait_events_timeout({})", t)); }
    void swap_interval(int i) override { log(fmt::format("swap_interval({})", i)); }
    double get_time() override { return log("get_time()"), time; }
    void set_time(double t) override {
        log(fmt::format("set_time({})", t));
        time = t;
    }
    // The flag goes into the log only; window_should_close() answers false whatever was set here,
    // so a loop that waits for it needs another way out.
    void set_window_should_close(GLFWwindow* w, bool v) override {
        log(fmt::format("set_window_should_close({}, {})", name(w), v));
    }
    bool window_should_close(GLFWwindow* w) override { return log("window_should_close(" + name(w) + ")"), false; }
    // A fixed size, independent of the width and height given to create_window.
    FramebufferSize get_framebuffer_size(GLFWwindow* w) override {
        return log("get_framebuffer_size(" + name(w) + ")"), FramebufferSize{640, 480};
    }
    void show_window(GLFWwindow* w) override { log("show_window(" + name(w) + ")"); }
    void hide_window(GLFWwindow* w) override { log("hide_window(" + name(w) + ")"); }
    // Like the other callback setters, drops the function and returns null, which in GLFW means
    // that no callback was set before. A test cannot deliver events through this object.
    MouseButtonCallback set_mouse_button_callback(GLFWwindow* w, MouseButtonCallback) override {
        return log("set_mouse_button_callback(" + name(w) + ")"), nullptr;
    }
    CursorPosCallback set_cursor_pos_callback(GLFWwindow* w, CursorPosCallback) override {
        return log("set_cursor_pos_callback(" + name(w) + ")"), nullptr;
    }
    ScrollCallback set_scroll_callback(GLFWwindow* w, ScrollCallback) override {
        return log("set_scroll_callback(" + name(w) + ")"), nullptr;
    }
    KeyCallback set_key_callback(GLFWwindow* w, KeyCallback) override {
        return log("set_key_callback(" + name(w) + ")"), nullptr;
    }
    WindowCloseCallback set_window_close_callback(GLFWwindow* w, WindowCloseCallback) override {
        return log("set_window_close_callback(" + name(w) + ")"), nullptr;
    }
    WindowSizeCallback set_window_size_callback(GLFWwindow* w, WindowSizeCallback) override {
        return log("set_window_size_callback(" + name(w) + ")"), nullptr;
    }
    // operator[] adds a value-initialised position for a window the test has not filled in, so
    // asking never fails.
    CursorPos get_cursor_pos(GLFWwindow* w) override { return log("get_cursor_pos(" + name(w) + ")"), cursor[w]; }
    int get_mouse_button(GLFWwindow* w, int button) override {
        log(fmt::format("get_mouse_button({}, {})", name(w), button));
        // A button without an entry is added as 0 and so reads as released; get_key does the same.
        return buttons[{w, button}];
    }
    int get_key(GLFWwindow* w, int key) override {
        log(fmt::format("get_key({}, {})", name(w), key));
        return keys[{w, key}];
    }

    // What the real GLFW state is, as the queries report it (0 = GLFW_RELEASE).
    std::map<GLFWwindow*, CursorPos> cursor;
    // Keyed by window and button together, so the same button can be held in one window and
    // released in another.
    std::map<std::pair<GLFWwindow*, int>, int> buttons;
    std::map<std::pair<GLFWwindow*, int>, int> keys;
    double time = 0.0;
    GLFWwindow* current = nullptr;  // the window whose context is current

    // In call order and never cleared here; a test that cares about one step clears it beforehand.
    std::vector<std::string> calls;
    // Starting at 100 keeps created windows apart from handles a test makes itself with smaller
    // numbers, such as fake_window(1).
    std::uintptr_t next_window = 100;

private:
    void log(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace mosaro::testing
