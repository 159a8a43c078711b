#pragma once
// What an embedded 3-D scene sees of the platform.
//
// A scene tile shows a `Scene` drawn off screen (prismo_scene_view.hpp) and
// hands it mouse events shaped like GLFW's callbacks. The scene reaches GLFW
// only through the `GlfwApi` in its `SceneParent`, normally `scene_glfw()`:
// it forwards to GLFW, except that
//   - while a tile has input injected (`InjectInput`), the cursor, mouse
//     button and key queries about the injected window answer from the
//     injection, so the scene sees tile-local coordinates and only the buttons
//     the tile hands on;
//   - the application's window is shielded: a scene's callbacks for it are
//     recorded, never installed (they would replace Dear ImGui's and cut the
//     GUI off its input), and destroying, hiding or closing it, or terminating
//     GLFW, does nothing to it. Windows a scene creates through the interface
//     are its own, and everything goes to GLFW for them;
//   - the application's clock and context are its own: a scene's set_time
//     moves a clock of the scenes' own (GLFW's clock, which Dear ImGui's frame
//     timing reads, is never set back), and a scene cannot leave the thread
//     without a current context. Whoever calls into a scene does so inside a
//     KeepCurrentContext scope, so the application's context is current again
//     after every scene call, whatever window the scene switched to.
//
// GLFW's constants (GLFW_PRESS, GLFW_RELEASE, GLFW_MOUSE_BUTTON_LEFT,
// GLFW_TRUE ...) come from <GLFW/glfw3.h>. Everything here runs on the
// interface thread.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

struct GLFWwindow;
struct GLFWmonitor;

namespace mosaro {

// GLFW's callback types (the same function pointer types as GLFWmousebuttonfun ...).
using MouseButtonCallback = void (*)(GLFWwindow*, int button, int action, int mods);
using CursorPosCallback = void (*)(GLFWwindow*, double x, double y);
using ScrollCallback = void (*)(GLFWwindow*, double dx, double dy);
using KeyCallback = void (*)(GLFWwindow*, int key, int scancode, int action, int mods);
using WindowCloseCallback = void (*)(GLFWwindow*);
using WindowSizeCallback = void (*)(GLFWwindow*, int width, int height);

struct CursorPos {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CursorPos&) const = default;
};

struct FramebufferSize {
    int width = 0;
    int height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

// GLFW as scenes use it: GLFW's functions less their prefix, in snake case.
// Results are GLFW's, with GLFW's int truth values as bool.
class GlfwApi {
public:
    virtual ~GlfwApi() = default;

    virtual bool init() = 0;
    virtual void terminate() = 0;
    virtual void window_hint(int hint, int value) = 0;
    virtual GLFWwindow* create_window(int width, int height, const std::string& title, GLFWmonitor* monitor,
                                      GLFWwindow* share) = 0;
    virtual void destroy_window(GLFWwindow* window) = 0;
    virtual void make_context_current(GLFWwindow* window) = 0;
    virtual GLFWwindow* get_current_context() = 0;
    virtual void swap_buffers(GLFWwindow* window) = 0;
    virtual void poll_events() = 0;
    virtual void wait_events_timeout(double timeout_s) = 0;
    virtual void swap_interval(int interval) = 0;
    virtual double get_time() = 0;
    virtual void set_time(double t) = 0;
    virtual void set_window_should_close(GLFWwindow* window, bool value) = 0;
    virtual bool window_should_close(GLFWwindow* window) = 0;
    virtual FramebufferSize get_framebuffer_size(GLFWwindow* window) = 0;
    virtual void show_window(GLFWwindow* window) = 0;
    virtual void hide_window(GLFWwindow* window) = 0;
    // Each setter returns the callback set before, as GLFW does.
    virtual MouseButtonCallback set_mouse_button_callback(GLFWwindow* window, MouseButtonCallback cb) = 0;
    virtual CursorPosCallback set_cursor_pos_callback(GLFWwindow* window, CursorPosCallback cb) = 0;
    virtual ScrollCallback set_scroll_callback(GLFWwindow* window, ScrollCallback cb) = 0;
    virtual KeyCallback set_key_callback(GLFWwindow* window, KeyCallback cb) = 0;
    virtual WindowCloseCallback set_window_close_callback(GLFWwindow* window, WindowCloseCallback cb) = 0;
    virtual WindowSizeCallback set_window_size_callback(GLFWwindow* window, WindowSizeCallback cb) = 0;
    virtual CursorPos get_cursor_pos(GLFWwindow* window) = 0;
    virtual int get_mouse_button(GLFWwindow* window, int button) = 0;
    virtual int get_key(GLFWwindow* window, int key) = 0;
};

// GLFW itself, called directly.
GlfwApi& real_glfw();

// ------------------------------------------------------------ input injection

// The input a scene sees for one window while a tile hands it events: the
// cursor in tile-local pixels and the state (GLFW_PRESS or GLFW_RELEASE) of
// mouse buttons and keys by GLFW code; absent ones read as GLFW_RELEASE.
struct InjectedInput {
    GLFWwindow* window = nullptr;
    CursorPos cursor_pos;
    std::map<int, int> mouse_buttons;
    std::map<int, int> keys;

    bool operator==(const InjectedInput&) const = default;
};

// Scope that puts an injection in force and, on leaving by any path, puts
// back the one it found (none, or an enclosing scope's). Only one injection
// is in force at a time: an inner scope for window B hides an outer one for
// window A until it ends.
class [[nodiscard]] InjectInput {
public:
    explicit InjectInput(InjectedInput input);
    ~InjectInput();
    InjectInput(const InjectInput&) = delete;
    InjectInput& operator=(const InjectInput&) = delete;

private:
    std::optional<InjectedInput> _previous;
};

// The injection in force, or null.
const InjectedInput* current_injection();

// ----------------------------------------------------------- the scenes' GLFW

// The GlfwApi handed to scenes: forwards to another GlfwApi (GLFW itself in
// the application, a fake in tests) with the injection and the shielding of
// windows it did not create described at the top of this file.
class SceneGlfw final : public GlfwApi {
public:
    // Callbacks a scene set for a shielded window.
    struct RecordedCallbacks {
        MouseButtonCallback mouse_button = nullptr;
        CursorPosCallback cursor_pos = nullptr;
        ScrollCallback scroll = nullptr;
        KeyCallback key = nullptr;
        WindowCloseCallback window_close = nullptr;
        WindowSizeCallback window_size = nullptr;
    };

    // `glfw` must outlive this object.
    explicit SceneGlfw(GlfwApi& glfw) : _glfw(glfw) {}

    bool init() override;
    // Destroys the windows created through this object; GLFW itself, which
    // the application owns, stays up.
    void terminate() override;
    void window_hint(int hint, int value) override;
    GLFWwindow* create_window(int width, int height, const std::string& title, GLFWmonitor* monitor,
                              GLFWwindow* share) override;
    // Shielded windows are left alone.
    void destroy_window(GLFWwindow* window) override;
    // Null (no context at all) is ignored: the application draws with its
    // context right after the scene returns. A window is made current.
    void make_context_current(GLFWwindow* window) override;
    GLFWwindow* get_current_context() override;
    void swap_buffers(GLFWwindow* window) override;
    void poll_events() override;
    void wait_events_timeout(double timeout_s) override;
    void swap_interval(int interval) override;
    // The scenes' clock: GLFW's time plus an offset that set_time moves, one
    // clock per SceneGlfw. set_time ignores what GLFW would refuse (NaN,
    // negative, above 18446744073 s), and never sets GLFW's own clock.
    double get_time() override;
    void set_time(double t) override;
    // Shielded windows are left alone.
    void set_window_should_close(GLFWwindow* window, bool value) override;
    bool window_should_close(GLFWwindow* window) override;
    FramebufferSize get_framebuffer_size(GLFWwindow* window) override;
    void show_window(GLFWwindow* window) override;
    // Shielded windows are left alone.
    void hide_window(GLFWwindow* window) override;
    // For a shielded window these record the callback instead of installing it.
    MouseButtonCallback set_mouse_button_callback(GLFWwindow* window, MouseButtonCallback cb) override;
    CursorPosCallback set_cursor_pos_callback(GLFWwindow* window, CursorPosCallback cb) override;
    ScrollCallback set_scroll_callback(GLFWwindow* window, ScrollCallback cb) override;
    KeyCallback set_key_callback(GLFWwindow* window, KeyCallback cb) override;
    WindowCloseCallback set_window_close_callback(GLFWwindow* window, WindowCloseCallback cb) override;
    WindowSizeCallback set_window_size_callback(GLFWwindow* window, WindowSizeCallback cb) override;
    // Answer from the injection in force when it is for this very window.
    CursorPos get_cursor_pos(GLFWwindow* window) override;
    int get_mouse_button(GLFWwindow* window, int button) override;
    int get_key(GLFWwindow* window, int key) override;

    // True for every window not created through this object.
    bool shielded(GLFWwindow* window) const { return _own_windows.count(window) == 0; }
    // The callbacks recorded for a shielded window (all null if none were set).
    RecordedCallbacks recorded_callbacks(GLFWwindow* window) const;

private:
    // Installs the callback through GLFW for the scene's own windows, records
    // it in `slot` for shielded ones; returns the one before.
    template <class Callback>
    Callback _set_callback(GLFWwindow* window, Callback RecordedCallbacks::*slot, Callback cb,
                           Callback (GlfwApi::*install)(GLFWwindow*, Callback));

    GlfwApi& _glfw;
    double _time_offset = 0.0;  // scene time minus GLFW's time
    std::set<GLFWwindow*> _own_windows;
    std::map<GLFWwindow*, RecordedCallbacks> _recorded;
};

// The process-wide SceneGlfw over GLFW itself, for the scenes of scene tiles.
SceneGlfw& scene_glfw();

// Scope around calls into a scene: on leaving, by any path, makes the context
// that was current on entry current again if the scene changed it (made a
// window of its own current, or destroyed the one that was). Taken around
// every scene call by render_scene_to_fbo; whoever hands a scene its events
// takes one around those calls. `glfw` must outlive the scope.
class [[nodiscard]] KeepCurrentContext {
public:
    explicit KeepCurrentContext(GlfwApi& glfw = real_glfw());
    ~KeepCurrentContext();
    KeepCurrentContext(const KeepCurrentContext&) = delete;
    KeepCurrentContext& operator=(const KeepCurrentContext&) = delete;

private:
    GlfwApi& _glfw;
    GLFWwindow* _context;
};

// ---------------------------------------------------------------- scenes

// What a scene is made with: the application's window, whose OpenGL context
// is current whenever the scene is called, the GLFW it may use, and the tile's title.
struct SceneParent {
    GLFWwindow* window = nullptr;
    GlfwApi* glfw = nullptr;
    std::string title;
};

// A 3-D scene drawn into a framebuffer by render_scene_to_fbo, which calls,
// in this order: set_embedded_size, flush_deferred_deletes, then with the
// framebuffer bound, cleared to bg_color and depth testing on:
// set_proj_matrix (when has_camera), render_shadows, render_lights,
// render_items. It receives mouse events in GLFW's callback form while its
// tile injects input for the window; a press is always followed by its
// release. Called on the interface thread only.
class Scene {
public:
    virtual ~Scene() = default;

    // The size in pixels of the framebuffer about to be drawn.
    virtual void set_embedded_size(int width, int height) = 0;
    // Releases GL objects whose deletion was put off until the context is current.
    virtual void flush_deferred_deletes() {}
    // The clear colour (red, green, blue, alpha); none for the default.
    virtual std::optional<std::array<float, 4>> bg_color() const { return std::nullopt; }
    virtual bool has_camera() const = 0;
    virtual void set_proj_matrix(double aspect) = 0;
    virtual void render_shadows() = 0;
    virtual void render_lights() = 0;
    virtual void render_items() = 0;

    virtual void mouse_press_event(GLFWwindow* /*window*/, int /*button*/, int /*action*/, int /*mods*/) {}
    virtual void mouse_move_event(GLFWwindow* /*window*/, double /*x*/, double /*y*/) {}
    virtual void wheel_event(GLFWwindow* /*window*/, double /*dx*/, double /*dy*/) {}
};

using SceneFactory = std::function<std::shared_ptr<Scene>(const SceneParent&)>;

}  // namespace mosaro
