/*
 * Puts GLFW behind a plain forwarding object, DirectGlfw, and lays SceneGlfw over it, which holds
 * some calls back. For a shielded window SceneGlfw ignores requests to destroy or hide it or to
 * change its close flag, and records callbacks instead of installing them. It also keeps its own
 * clock offset and the set of windows created through it. While an InjectInput lives, its cursor,
 * button and key states answer SceneGlfw's queries for one window; other windows still get GLFW's
 * answers. That injection is global, so nested scopes must end in reverse order.
 */
#include "mosaro/integrations/prismo.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <type_traits>

namespace mosaro {

// The wrapper's callback types must be the very types GLFW uses, since DirectGlfw passes callbacks
// on and returns them without casts; a mismatch stops the build here.
static_assert(std::is_same_v<MouseButtonCallback, GLFWmousebuttonfun>);
static_assert(std::is_same_v<CursorPosCallback, GLFWcursorposfun>);
static_assert(std::is_same_v<ScrollCallback, GLFWscrollfun>);
static_assert(std::is_same_v<KeyCallback, GLFWkeyfun>);
static_assert(std::is_same_v<WindowCloseCallback, GLFWwindowclosefun>);
static_assert(std::is_same_v<WindowSizeCallback, GLFWwindowsizefun>);

namespace {

// Keeps no state of its own, so one shared instance serves all callers; GLFW's int flags and
// out-parameters become bools and small structs.
class DirectGlfw final : public GlfwApi {
public:
    bool init() override { return glfwInit() != GLFW_FALSE; }
    void terminate() override { glfwTerminate(); }
    void window_hint(int hint, int value) override { glfwWindowHint(hint, value); }
    GLFWwindow* create_window(int width, int height, const std::string& title, GLFWmonitor* monitor,
                              GLFWwindow* share) override {
        return glfwCreateWindow(width, height, title.c_str(), monitor, share);
    }
    void destroy_window(GLFWwindow* window) override { glfwDestroyWindow(window); }
    void make_context_current(GLFWwindow* window) override { glfwMakeContextCurrent(window); }
    GLFWwindow* get_current_context() override { return glfwGetCurrentContext(); }
    void swap_buffers(GLFWwindow* window) override { glfwSwapBuffers(window); }
    void poll_events() override { glfwPollEvents(); }
    void wait_events_timeout(double timeout_s) override { glfwWaitEventsTimeout(timeout_s); }
    void swap_interval(int interval) override { glfwSwapInterval(interval); }
    double get_time() override { return glfwGetTime(); }
    void set_time(double t) override { glfwSetTime(t); }
    void set_window_should_close(GLFWwindow* window, bool value) override {
        glfwSetWindowShouldClose(window, value ? GLFW_TRUE : GLFW_FALSE);
    }
    bool window_should_close(GLFWwindow* window) override { return glfwWindowShouldClose(window) != GLFW_FALSE; }
    FramebufferSize get_framebuffer_size(GLFWwindow* window) override {
        FramebufferSize size;
        glfwGetFramebufferSize(window, &size.width, &size.height);
        return size;
    }
    void show_window(GLFWwindow* window) override { glfwShowWindow(window); }
    void hide_window(GLFWwindow* window) override { glfwHideWindow(window); }
    // This and the setters below return what GLFW had installed before, null if nothing, so a
    // caller can chain to it or restore it.
    MouseButtonCallback set_mouse_button_callback(GLFWwindow* window, MouseButtonCallback cb) override {
        return glfwSetMouseButtonCallback(window, cb);
    }
    CursorPosCallback set_cursor_pos_callback(GLFWwindow* window, CursorPosCallback cb) override {
        return glfwSetCursorPosCallback(window, cb);
    }
    ScrollCallback set_scroll_callback(GLFWwindow* window, ScrollCallback cb) override {
        return glfwSetScrollCallback(window, cb);
    }
    KeyCallback set_key_callback(GLFWwindow* window, KeyCallback cb) override { return glfwSetKeyCallback(window, cb); }
    WindowCloseCallback set_window_close_callback(GLFWwindow* window, WindowCloseCallback cb) override {
        return glfwSetWindowCloseCallback(window, cb);
    }
    WindowSizeCallback set_window_size_callback(GLFWwindow* window, WindowSizeCallback cb) override {
        return glfwSetWindowSizeCallback(window, cb);
    }
    CursorPos get_cursor_pos(GLFWwindow* window) override {
        CursorPos pos;
        glfwGetCursorPos(window, &pos.x, &pos.y);
        return pos;
    }
    int get_mouse_button(GLFWwindow* window, int button) override { return glfwGetMouseButton(window, button); }
    int get_key(GLFWwindow* window, int key) override { return glfwGetKey(window, key); }
};

// The injection in force. The interface thread alone opens injection scopes
// and asks the queries, so it needs no lock.
std::optional<InjectedInput> g_injected;

// The injection in force for this very window, or null.
const InjectedInput* injection_for(GLFWwindow* window) {
    // The pointer leads into g_injected itself, so use it at once: opening or closing an injection
    // scope changes what it points to.
    return g_injected && g_injected->window == window ? &*g_injected : nullptr;
}

// A code missing from the map counts as released, so an injection need only list what is held
// down. With {65: GLFW_PRESS}, asking for 66 gives GLFW_RELEASE.
int state_in(const std::map<int, int>& states, int code) {
    const auto it = states.find(code);
    return it != states.end() ? it->second : GLFW_RELEASE;
}

}  // namespace

GlfwApi& real_glfw() {
    static DirectGlfw glfw;
    return glfw;
}

// ------------------------------------------------------------ input injection

InjectInput::InjectInput(InjectedInput input) : _previous(std::move(g_injected)) {
    // The initialiser has already moved the outer injection into _previous. A moved-from optional
    // still counts as holding a value, so this assignment is what gives g_injected valid contents
    // again.
    g_injected = std::move(input);
}

// Puts back the outer injection, or none for the outermost scope. If A opens and then B, B must
// end first: were A to end first, B's end would bring A's input back after its scope is gone.
InjectInput::~InjectInput() {
    g_injected = std::move(_previous);
}

// Unlike injection_for, this does not look at the window the injection is meant for.
const InjectedInput* current_injection() {
    return g_injected ? &*g_injected : nullptr;
}

// ----------------------------------------------------------- the scenes' GLFW

bool SceneGlfw::init() {
    return _glfw.init();
}

// Destroys the windows created through this object but leaves GLFW itself initialised, as other
// users of the library may still have windows open. A shielded window survives and stays in the
// set.
void SceneGlfw::terminate() {
    // Copy first: destroy_window() edits the set.
    const std::set<GLFWwindow*> own = _own_windows;
    for (GLFWwindow* window : own) destroy_window(window);
}

void SceneGlfw::window_hint(int hint, int value) {
    _glfw.window_hint(hint, value);
}

GLFWwindow* SceneGlfw::create_window(int width, int height, const std::string& title, GLFWmonitor* monitor,
                                     GLFWwindow* share) {
    GLFWwindow* window = _glfw.create_window(width, height, title, monitor, share);
    // A failed creation returns null, which must not enter the set that terminate() walks.
    if (window) _own_windows.insert(window);
    return window;
}

void SceneGlfw::destroy_window(GLFWwindow* window) {
    if (shielded(window)) return;
    // Erasing does nothing for a window created elsewhere; such a window is still destroyed if it
    // is not shielded.
    _own_windows.erase(window);
    _glfw.destroy_window(window);
}

void SceneGlfw::make_context_current(GLFWwindow* window) {
    // Null would detach the current context from the thread, so that request is dropped.
    if (window) _glfw.make_context_current(window);
}

GLFWwindow* SceneGlfw::get_current_context() {
    return _glfw.get_current_context();
}

void SceneGlfw::swap_buffers(GLFWwindow* window) {
    _glfw.swap_buffers(window);
}

void SceneGlfw::poll_events() {
    _glfw.poll_events();
}

void SceneGlfw::wait_events_timeout(double timeout_s) {
    _glfw.wait_events_timeout(timeout_s);
}

void SceneGlfw::swap_interval(int interval) {
    _glfw.swap_interval(interval);
}

double SceneGlfw::get_time() {
    return _glfw.get_time() + _time_offset;
}

// Moves only this object's clock, never GLFW's. If GLFW reads 12.5, set_time(0) stores an offset
// of -12.5, and at 15.5 get_time() returns 3.
void SceneGlfw::set_time(double t) {
    // GLFW's own bounds: it reports such a time as an error and keeps its clock.
    constexpr double MAX_GLFW_TIME = 18446744073.0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(t >= 0.0 && t <= MAX_GLFW_TIME)) return;
    _time_offset = t - _glfw.get_time();
}

void SceneGlfw::set_window_should_close(GLFWwindow* window, bool value) {
    if (!shielded(window)) _glfw.set_window_should_close(window, value);
}

// Reading the close flag is not held back, so a scene sees the real one even for a shielded
// window.
bool SceneGlfw::window_should_close(GLFWwindow* window) {
    return _glfw.window_should_close(window);
}

FramebufferSize SceneGlfw::get_framebuffer_size(GLFWwindow* window) {
    return _glfw.get_framebuffer_size(window);
}

void SceneGlfw::show_window(GLFWwindow* window) {
    _glfw.show_window(window);
}

void SceneGlfw::hide_window(GLFWwindow* window) {
    if (!shielded(window)) _glfw.hide_window(window);
}

// Common path of the six setters: slot names the field that records the callback for a shielded
// window, install the GlfwApi setter used for other windows.
template <class Callback>
Callback SceneGlfw::_set_callback(GLFWwindow* window, Callback RecordedCallbacks::*slot, Callback cb,
                                  Callback (GlfwApi::*install)(GLFWwindow*, Callback)) {
    if (!shielded(window)) return (_glfw.*install)(window, cb);
    // The first use for a window creates its entry. The value returned is the one recorded
    // earlier, not the callback GLFW holds, so a scene cannot chain to the latter.
    const Callback previous = _recorded[window].*slot;
    _recorded[window].*slot = cb;
    return previous;
}

MouseButtonCallback SceneGlfw::set_mouse_button_callback(GLFWwindow* window, MouseButtonCallback cb) {
    return _set_callback(window, &RecordedCallbacks::mouse_button, cb, &GlfwApi::set_mouse_button_callback);
}

// Cursor and scroll callbacks have the same signature, so the compiler would not notice if their
// slots or setters were swapped; keep each pair matched.
CursorPosCallback SceneGlfw::set_cursor_pos_callback(GLFWwindow* window, CursorPosCallback cb) {
    return _set_callback(window, &RecordedCallbacks::cursor_pos, cb, &GlfwApi::set_cursor_pos_callback);
}

ScrollCallback SceneGlfw::set_scroll_callback(GLFWwindow* window, ScrollCallback cb) {
    return _set_callback(window, &RecordedCallbacks::scroll, cb, &GlfwApi::set_scroll_callback);
}

KeyCallback SceneGlfw::set_key_callback(GLFWwindow* window, KeyCallback cb) {
    return _set_callback(window, &RecordedCallbacks::key, cb, &GlfwApi::set_key_callback);
}

WindowCloseCallback SceneGlfw::set_window_close_callback(GLFWwindow* window, WindowCloseCallback cb) {
    return _set_callback(window, &RecordedCallbacks::window_close, cb, &GlfwApi::set_window_close_callback);
}

WindowSizeCallback SceneGlfw::set_window_size_callback(GLFWwindow* window, WindowSizeCallback cb) {
    return _set_callback(window, &RecordedCallbacks::window_size, cb, &GlfwApi::set_window_size_callback);
}

CursorPos SceneGlfw::get_cursor_pos(GLFWwindow* window) {
    if (const InjectedInput* in = injection_for(window)) return in->cursor_pos;
    return _glfw.get_cursor_pos(window);
}

int SceneGlfw::get_mouse_button(GLFWwindow* window, int button) {
    if (const InjectedInput* in = injection_for(window)) return state_in(in->mouse_buttons, button);
    return _glfw.get_mouse_button(window, button);
}

int SceneGlfw::get_key(GLFWwindow* window, int key) {
    if (const InjectedInput* in = injection_for(window)) return state_in(in->keys, key);
    return _glfw.get_key(window, key);
}

// Returns a copy, so later setter calls do not change it. A window with no entry yields a default
// RecordedCallbacks, and looking it up adds none.
SceneGlfw::RecordedCallbacks SceneGlfw::recorded_callbacks(GLFWwindow* window) const {
    const auto it = _recorded.find(window);
    return it != _recorded.end() ? it->second : RecordedCallbacks{};
}

// One instance for all callers, who therefore share its clock offset, window set and recorded
// callbacks.
SceneGlfw& scene_glfw() {
    static SceneGlfw glfw(real_glfw());
    return glfw;
}

KeepCurrentContext::KeepCurrentContext(GlfwApi& glfw) : _glfw(glfw), _context(glfw.get_current_context()) {}

// Switches back only if the context has changed. If none was current at construction, null is
// passed on, which detaches the context when the GlfwApi is DirectGlfw.
KeepCurrentContext::~KeepCurrentContext() {
    if (_glfw.get_current_context() != _context) _glfw.make_context_current(_context);
}

}  // namespace mosaro
