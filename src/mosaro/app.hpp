#pragma once
// The application: one object that wires the library together and runs it.
//
//   mosaro::App app({.title = "Viewer", .render_mode = "on_demand"});
//   app.set_blueprint(mosaro::Blueprint({...tiles...}, mosaro::LayoutH({...})));
//   app.run();   // until the window closes; shuts down on every way out
//
// Construction opens no window and makes no GLFW, OpenGL or Dear ImGui call:
// it builds the dispatcher (with its worker "mosaro-bg"), the entity store,
// the timers, the tile registry with the four built-in kinds, the pane manager
// `ui`, the key map with the default bindings, the settings storage and the
// default chrome; it reads the settings file, chooses the saved theme ("light"
// gives the light preset, anything else the dark one) and becomes the active
// application (App::active()), replacing any earlier one.
//
// The window (one per application) is made on first need, by set_blueprint()
// or by the first frame: GLFW, the window with the OpenGL version asked for
// (or the newest core profile the driver offers, down to 3.3), the saved size
// and position (checked against the monitors), the Dear ImGui context with the
// main font (Latin and CJK) and the icon font merged into it, a plot context
// (unless the program made one current itself), the back ends, vsync and the
// icon. A font or icon file that is missing, or is no font, falls back to Dear
// ImGui's built-in font or no icon. Set-up is all or nothing: when a step
// after the window's creation fails, everything made is undone and the error
// thrown; the next call starts again. Applications in one process keep apart:
// each frame draws with its own window's OpenGL context and its own Dear
// ImGui and plot contexts, and each window's input reaches its own
// application.
//
// Frames. update() draws one: events, timers, the interface lane, then the
// root window with the menu bar (menu_provider), the panes (ui) and the status
// bar (status_provider), cleared to the theme's background. run() repeats it:
// in "continuous" mode paced to target_fps; in "on_demand" mode only when a
// redraw is wanted (request_redraw(), input, a background result, a timer's
// lane task), waiting for events up to idle_wait_s between checks and ticking
// the timers at every wake-up.
//
// Key bindings: Ctrl+Tab / Ctrl+Shift+Tab cycle the active pane's tabs (Dear
// ImGui's own Ctrl+Tab window switcher is kept from appearing), Ctrl+W closes
// the active tile, Ctrl+F6 gives the next pane the focus. All four work while
// a text field has the keyboard.
//
// Settings: the window's position and size and the theme name are read from
// the settings file at construction and written at shutdown, only when a
// window was opened ("settings.json" in "~/.mosaro", or config.settings_path).
// A save that fails does not stop the shutdown; it is said in one line on
// standard error ("Settings not saved: the window position, size and theme
// were not written to <file>: <reason>"), and so is a refused file that a
// save replaced and kept aside.
//
// Shutdown (shutdown(), run()'s end, or the destructor) saves the settings,
// releases the tiles, the Dear ImGui back ends and context, the window, the
// worker and GLFW (terminated only when no other application in the process
// still uses it), each step guarded so that a failing one does not keep the
// others from running, then gives up the place of the active application.
// Asked for during a frame (a "Quit" menu item, a tile's render, a key
// binding, a timer or a task on the interface lane, a file drop) it takes
// effect once the frame is over, and that update() returns false; asked for
// during run()'s wait for events, run() ends and shuts down.
//
// Threads. The application belongs to the thread that constructs it (the
// interface thread), which must also run its frames. From any other thread,
// callbacks on the background lane included, these may be called and post
// themselves to the interface lane (they take effect at the next frame, in
// the order called): request_redraw (atomic, never posted), set_theme, the
// actions handed to tiles and widgets (AppActions) and the chrome, the tile
// setters set_text_tile and set_image, and shutdown (which then takes effect
// at the end of the next frame). Everything else, the getters
// (get_tile_entity, text_tile, image_tile, scene, get_state) and the public
// members included, belongs to the interface thread.

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mosaro/chrome/context.hpp"
#include "mosaro/chrome/defaults.hpp"
#include "mosaro/chrome/providers.hpp"
#include "mosaro/compat.hpp"
#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/events.hpp"
#include "mosaro/core/keymap.hpp"
#include "mosaro/core/scheduler.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/platform/window_system.hpp"
#include "mosaro/storage/settings.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/ui/tiles_ui.hpp"

struct GLFWwindow;
struct ImGuiContext;

namespace mosaro {

namespace plot_canvas {
struct Context;
}

class Scene;
class TextTileCmp;
class ImageTileCmp;

// The frame loop's modes (AppConfig::render_mode). Any other text draws
// frames back to back, neither paced nor waiting.
inline constexpr const char* RENDER_CONTINUOUS = "continuous";
inline constexpr const char* RENDER_ON_DEMAND = "on_demand";

// The application's start-up settings. A plain mutable record: the
// application keeps its own copy in App::config and reads each field where it
// is used, so a change to app.config before that use takes effect: the
// window, font and icon fields when the window is made, the loop fields in
// every turn of run(), settings_path at construction and at shutdown.
// bg_thread_interval_s is read once, at construction.
struct AppConfig {
    // window
    int width = 1280;
    int height = 720;
    std::string title = "mosaro";
    bool vsync = true;
    int gl_major = 4;  // the OpenGL version asked for first
    int gl_minor = 6;
    std::string glsl_version = "#version 330 core";  // for that version; a fallback context brings its own
    // frame loop
    std::string render_mode = RENDER_CONTINUOUS;
    double target_fps = 60.0;             // "continuous": paced to this; <= 1e-6 turns pacing off
    double idle_wait_s = 0.05;            // "on_demand": longest wait for events; <= 0 counts as 1 ms
    double bg_thread_interval_s = 0.005;  // the dispatcher's pacing of background batches
    // files; empty: the default
    std::string settings_path;   // default: "settings.json" in ".mosaro" in the home folder
    std::string icon_path;       // default: "logo.png" in the assets folder
    std::string font_path;       // default: "WenQuanWeiMiHei.ttf" in the fonts folder
    std::string icon_font_path;  // default: "materialdesignicons-webfont.ttf" in the fonts folder
    // fonts
    double font_size_px = 18.0;  // both fonts; <= 0 (or not finite) counts as 18
    double dpi_scale = 1.0;      // Dear ImGui's global font scale, applied when > 0 and != 1

    bool operator==(const AppConfig&) const = default;
    MOSARO_RECORD(AppConfig, width, height, title, vsync, gl_major, gl_minor, glsl_version, render_mode, target_fps,
                  idle_wait_s, bg_thread_interval_s, settings_path, icon_path, font_path, icon_font_path,
                  font_size_px, dpi_scale)
};

// Where a window goes, from the saved settings and the monitors' work areas
// (primary first; see WindowSystem::monitor_work_areas):
//   - a saved size is clamped to at least MIN_WINDOW_SIZE and at most the
//     work area of the monitor the window ends up on;
//   - a saved position is kept when the window, at that position and size,
//     overlaps some work area; otherwise it goes to the primary work area's
//     top-left corner (a monitor unplugged since);
//   - without any known monitor a size is clamped to 100 .. 16384 and a
//     position kept.
// `window` is where the window is now: its size stands in for an unsaved one.
struct WindowPlacement {
    std::optional<std::array<int, 2>> size;
    std::optional<std::array<int, 2>> pos;

    bool operator==(const WindowPlacement&) const = default;
    MOSARO_RECORD(WindowPlacement, size, pos)
};
WindowPlacement place_window(const AppSettings& saved, const platform::ScreenRect& window,
                             const std::vector<platform::ScreenRect>& work_areas);

class App {
public:
    using DropHandler = std::function<void(const DropEvent&)>;

    // With the real window system (GLFW), or with `window_system` (tests).
    explicit App(AppConfig config = {});
    App(AppConfig config, std::shared_ptr<platform::WindowSystem> window_system);
    // Shuts down what is still open (errors dropped) and gives up the place
    // of the active application.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The most recently constructed application that is not shut down.
    // Throws RuntimeError "No active App instance. Create App() first.".
    // Any thread.
    static App& active();

    // Makes the window and its GUI set-up, once (see the top of this file).
    // Throws RuntimeError "GLFW init failed" or "GLFW window create failed",
    // and after shutdown() RuntimeError "App was shut down. Create a new
    // App()." (so do set_blueprint(), update() and run(), which make the
    // window when there is none).
    void create_window();

    // Makes `theme` the base theme: the panes draw it merged with the
    // blueprint's override, and the name kept for the settings file is
    // "dark" or "light" when it equals a preset, else none. Requests a
    // redraw. A failing merge throws and changes nothing. Off the interface
    // thread it posts itself (a failure then goes to the standard error).
    void set_theme(const Theme& theme);

    // Installs a blueprint: makes the window when there is none yet (so that
    // scene tiles find it), has the pane manager build the tiles and the
    // layout, lays the blueprint's theme override over the base theme and
    // requests a redraw. Throws merge_theme's errors for a bad override
    // (before the window is made), the window's, and the build's; a failure
    // leaves the blueprint, the override and the theme as they were.
    void set_blueprint(const Blueprint& blueprint);

    // --- tile accessors, through App::active() ---------------------------------------
    // Each throws active()'s RuntimeError when no application is live. An id
    // that names no tile of the installed blueprint, or a tile of another
    // kind, gives nothing or changes nothing (and requests no redraw). Closed
    // tiles stay reachable. The getters hand out the live objects (interface
    // thread only); the setters may be called from any thread.
    static std::optional<Entity> get_tile_entity(std::string_view tile_id);
    static std::shared_ptr<TextTileCmp> text_tile(std::string_view tile_id);
    // Sets the text and, when given, the read-only flag; requests a redraw.
    static void set_text_tile(std::string_view tile_id, std::string content,
                              std::optional<bool> read_only = std::nullopt);
    static std::shared_ptr<ImageTileCmp> image_tile(std::string_view tile_id);
    // Hands the tile an image array (uint8, H x W or H x W x C with 1, 3 or 4
    // channels) for its next frame, replacing one not yet shown; requests a
    // redraw. The tile shows why an image cannot be uploaded.
    static void set_image(std::string_view tile_id, Value img);
    static std::shared_ptr<Scene> scene(std::string_view tile_id);
    // The tile's state map (the one its renders get), made empty on first use
    // for any id.
    static std::shared_ptr<StateMap> get_state(std::string_view tile_id);

    // Files dropped on the window reach `handler` (none removes it) on the
    // interface thread, as one DropEvent without missing or empty paths; every
    // drop requests a redraw. An error the handler throws leaves the update()
    // or run() during which the files were dropped.
    void set_drop_handler(DropHandler handler);

    // One frame; false (drawing nothing) once the window should close. Makes
    // the window first when there is none. Errors of the frame reach the
    // caller with Dear ImGui's frame closed, so update() may be called again.
    bool update();
    // Asks for a frame. Any thread; wakes run()'s wait for events.
    void request_redraw();
    // Frames until the window should close, then shutdown(); an error ends
    // the loop, shutdown() runs, and the error reaches the caller.
    void run();
    // See the top of this file. Safe to call twice, and without a window.
    // Throws only what destroying the window threw, after every step ran.
    // The application is done then: its worker is stopped and its panes let
    // go, so nothing opens its window again (see create_window()).
    // During a frame, or from another thread (posted to the interface lane,
    // so run by the next frame), it is put off until the frame is over; the
    // update() drawing that frame then shuts down and returns false (or
    // throws what destroying the window threw).
    void shutdown();

    // --- members, in the order they are made --------------------------------------
    AppConfig config;

private:
    // Shared with the dispatcher's activity hook, which may run on the worker
    // after the application is gone: it touches nothing else.
    struct RedrawSignal;
    std::shared_ptr<platform::WindowSystem> _ws;
    std::shared_ptr<RedrawSignal> _redraw;
    CoalescingDispatcher _dispatcher;

public:
    World world;
    Scheduler scheduler;
    TileRegistry registry;
    TilesUI ui;
    KeyMap keymap;
    SettingsStorage settings_storage;
    // Read anew every frame; null: no menu bar, or no status bar.
    std::shared_ptr<MenuProvider> menu_provider;
    std::shared_ptr<StatusBarProvider> status_provider;

private:
    friend struct AppTestAccess;

    std::filesystem::path _default_settings_path() const;
    std::filesystem::path _settings_path() const;
    AppSettings _load_settings() const;
    void _save_settings();
    // Says on standard error, in one line, that the settings were not saved
    // and why: `error` (a FileError gives its reason alone; none is an
    // unknown error).
    void _say_settings_not_saved(const std::exception_ptr& error) const noexcept;
    void _apply_settings_initial();
    void _register_builtin_tiles();
    void _register_default_keybindings();

    void _cycle_active_tab(int delta);
    void _close_active_tab();
    void _focus_next_pane(int delta);
    void _reset_layout();
    static void _set_text_tile_on(App& app, const std::string& tile_id, std::string content,
                                 std::optional<bool> read_only);
    static void _set_image_on(App& app, const std::string& tile_id, Value img);

    void _apply_imgui_scale_and_font();
    void _try_set_window_icon(GLFWwindow* window);
    void _restore_geometry(GLFWwindow* window);
    void _on_drop(GLFWwindow* window, int count, const char** paths) noexcept;
    void _rethrow_drop_error();

    void _release_font_pixels();
    double _compute_fps();
    void _render_menu_bar(const ChromeContext& ctx);
    void _render_status_bar(const ChromeContext& ctx, const StatusBarArea& area,
                            const std::shared_ptr<StatusBarProvider>& status_provider);
    void _render_with_chrome();
    void _idle_wait(double timeout_s);

    // shutdown()'s work, at once.
    void _shutdown_now();
    // A span in which a shutdown asked for is put off until its end: a frame,
    // or run()'s wait for events (GLFW's callbacks may not destroy windows).
    // Spans nest; the end of the outermost frame carries the shutdown out.
    class ShutdownDeferral;
    // Whether run()'s loop ends before its next turn: a shutdown is pending,
    // or the window should close.
    bool _run_ends();

    // True when called off the interface thread: then `task` was posted to
    // the interface lane instead of running.
    bool _post_if_off_thread(std::function<void()> task);
    // What the actions handed to tiles and widgets reach the application
    // through; cut at shutdown.
    struct ActionsLink;
    std::shared_ptr<ActionsLink> _actions_link;

    std::optional<Blueprint> _blueprint;
    GLFWwindow* _window = nullptr;
    double _last_t = 0.0;
    double _fps_ema = 0.0;
    AppSettings _settings;
    std::optional<std::string> _theme_name;
    ThemePtr _base_theme;
    std::optional<Dict> _theme_override;
    bool _drop_callback_installed = false;
    DropHandler _drop_handler;

    // What the window set-up made, so that shutdown releases exactly that.
    bool _glfw_initialised = false;
    bool _gui_backends = false;
    ImGuiContext* _imgui_ctx = nullptr;
    plot_canvas::Context* _plot_ctx = nullptr;  // current for the frames
    bool _own_plot_ctx = false;                 // made by the set-up, destroyed by shutdown

    bool _shut_down = false;
    bool _deferring_shutdown = false;  // a ShutdownDeferral is live
    bool _shutdown_pending = false;    // asked for meanwhile
    bool _frame_redraw_requested = false;  // the request this frame was drawn for
    std::exception_ptr _drop_error;        // from the drop handler, raised after event polling
    std::thread::id _ui_thread;
    std::atomic<std::uint64_t> _post_serial{0};

    static inline std::atomic<App*> _active{nullptr};
};

}  // namespace mosaro
