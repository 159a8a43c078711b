// The application object: construction, settings and theme, blueprint, tile
// accessors and the pane commands behind the default key bindings. The window
// set-up is in app_window.cpp, frames and shutdown in app_frame.cpp.
#include "mosaro/app.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

#include <GLFW/glfw3.h>

#include "mosaro/app_internal.hpp"
#include "mosaro/core/callbacks.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/files.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/tiles/builtin.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "mosaro/tiles/scene_tile.hpp"
#include "mosaro/tiles/text_tile.hpp"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

namespace mosaro {

namespace {

// Floor modulo: the result lies in 0 .. n - 1 also for a negative a.
int floor_mod(int a, int n) {
    const int r = a % n;
    return r < 0 ? r + n : r;
}

std::optional<std::string> preset_name(const Theme& theme) {
    if (theme == theme_dark()) return "dark";
    if (theme == theme_light()) return "light";
    return std::nullopt;
}

Value override_value(const std::optional<Dict>& override) {
    return override ? Value(*override) : Value();
}

// The first step of every construction, before anything else is made.
AppConfig raise_timer_resolution(AppConfig config) {
#ifdef _WIN32
    // Sleeps in the frame loop then wake within 2 ms instead of 15.6.
    timeBeginPeriod(2);
#endif
    return config;
}

}  // namespace

// ------------------------------------------------------------------ construction

App::App(AppConfig config) : App(std::move(config), platform::glfw_window_system()) {}

App::App(AppConfig config_, std::shared_ptr<platform::WindowSystem> window_system)
    : config(raise_timer_resolution(std::move(config_))),
      _ws(window_system ? std::move(window_system) : throw ValueError("App needs a window system")),
      _redraw(std::make_shared<RedrawSignal>(_ws)),
      _dispatcher({.bg_thread_interval_s = config.bg_thread_interval_s}),
      // The timers run on the frame loop's clock.
      scheduler({.dispatcher = &_dispatcher, .clock = [ws = _ws] { return ws->now(); }}),
      ui(world, registry),
      keymap(&_dispatcher),
      menu_provider(std::make_shared<DefaultMenuBar>()),
      status_provider(std::make_shared<DefaultStatusBar>()),
      _ui_thread(std::this_thread::get_id()) {
    // The hook holds the signal only: a late worker never reaches this object.
    _dispatcher.set_on_bg_activity([signal = _redraw] { signal->request(); });
    _dispatcher.start();
    _register_builtin_tiles();
    _last_t = _ws->now();
    _settings = _load_settings();
    _base_theme = std::make_shared<const Theme>(theme_dark());
    _apply_settings_initial();
    _register_default_keybindings();
    // Tasks keep the actions they were drawn with, and a background one may
    // outlive the application: the redraw request holds the signal only, the
    // others reach the application through a link its shutdown cuts.
    _actions_link = std::make_shared<ActionsLink>(this);
    ui.set_actions(AppActions(
        [signal = _redraw] { signal->request(); },
        [link = _actions_link] { link->with_app([](App& app) { app._reset_layout(); }); },
        [link = _actions_link](const Theme& theme) { link->with_app([&](App& app) { app.set_theme(theme); }); }));
    _active.store(this);
}

App::~App() {
    try {
        // At once, whichever thread lets the application go.
        _shutdown_now();
    } catch (...) {
        // A destructor has nowhere to report to; shutdown() ran every step.
    }
    // shutdown() gave up the place already, unless it failed before that.
    App* self = this;
    _active.compare_exchange_strong(self, nullptr);
}

App& App::active() {
    App* app = _active.load();
    if (!app) throw RuntimeError("No active App instance. Create App() first.");
    return *app;
}

void App::_register_builtin_tiles() {
    register_builtin_tiles(registry);  // "text", "widget", "image", "scene"
}

void App::_register_default_keybindings() {
    // mosaro::ui: the callback wrapper, not the member `ui`.
    keymap.bind({.key = GLFW_KEY_TAB, .mods = KEY_MOD_CTRL, .exact_mods = true},
                mosaro::ui([this] { _cycle_active_tab(1); }));
    keymap.bind({.key = GLFW_KEY_TAB, .mods = KEY_MOD_CTRL | KEY_MOD_SHIFT},
                mosaro::ui([this] { _cycle_active_tab(-1); }));
    keymap.bind({.key = GLFW_KEY_W, .mods = KEY_MOD_CTRL}, mosaro::ui([this] { _close_active_tab(); }));
    keymap.bind({.key = GLFW_KEY_F6, .mods = KEY_MOD_CTRL}, mosaro::ui([this] { _focus_next_pane(1); }));
}

// ------------------------------------------------------------------ threads and redraws

bool App::_post_if_off_thread(std::function<void()> task) {
    if (std::this_thread::get_id() == _ui_thread) return false;
    // A key of its own per call: every posted call runs, in the order made.
    _dispatcher.submit_ui("app:call:" + std::to_string(_post_serial.fetch_add(1)), std::move(task));
    return true;
}

void App::request_redraw() {
    _redraw->request();
}

void App::set_drop_handler(DropHandler handler) {
    _drop_handler = std::move(handler);
}

// ------------------------------------------------------------------ settings and theme

std::filesystem::path App::_default_settings_path() const {
    return default_settings_path();
}

std::filesystem::path App::_settings_path() const {
    if (!config.settings_path.empty()) return std::filesystem::path(config.settings_path);
    return _default_settings_path();
}

AppSettings App::_load_settings() const {
    try {
        return settings_storage.load(_settings_path());
    } catch (...) {
        // A missing home folder or an unreadable or broken file: start afresh.
        return AppSettings{};
    }
}

void App::_save_settings() {
    const std::filesystem::path path = _settings_path();
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            const std::string reason =
                "cannot create its folder " + quote_string(path.parent_path().string()) + ": " + ec.message();
            throw FileError(settings_not_saved(path, reason), reason);
        }
    }
    const std::string notice = settings_storage.save(path, _settings);
    if (!notice.empty()) write_stderr_line(notice);
}

void App::_say_settings_not_saved(const std::exception_ptr& error) const noexcept {
    try {
        std::string reason = "Exception: unknown error";
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const FileError& e) {
                reason = e.reason();
            } catch (...) {
                reason = describe_current_exception();
            }
        }
        std::filesystem::path file;
        try {
            file = _settings_path();
        } catch (...) {
            file = "~/.mosaro/settings.json";  // where it would have gone
        }
        write_stderr_line(settings_not_saved(file, reason));
    } catch (...) {
        // Out of memory while saying it: nothing sensible is left to do.
    }
}

void App::_apply_settings_initial() {
    if (_settings.theme_name == "light") set_theme(theme_light());
    else set_theme(theme_dark());
}

void App::set_theme(const Theme& theme) {
    if (_post_if_off_thread([this, theme] { set_theme(theme); })) return;
    auto base = std::make_shared<const Theme>(theme);
    // The merge first: when it fails, nothing has changed.
    ThemePtr merged = merge_theme(base, override_value(_theme_override));
    std::optional<std::string> name = preset_name(*base);
    _base_theme = std::move(base);
    ui.set_theme(std::move(merged));
    _theme_name = std::move(name);
    _settings = AppSettings{.window_pos = _settings.window_pos, .window_size = _settings.window_size,
                            .theme_name = _theme_name};
    request_redraw();
}

void App::set_blueprint(const Blueprint& blueprint) {
    std::optional<Dict> override;
    if (blueprint.theme && !blueprint.theme->empty()) override = *blueprint.theme;
    ThemePtr merged = merge_theme(_base_theme, override_value(override));
    create_window();
    if (!_window) throw std::logic_error("App::set_blueprint: no window after create_window()");
    ui.set_blueprint(blueprint, make_tile_env(_window, &_dispatcher));
    _blueprint = blueprint;
    _theme_override = std::move(override);
    ui.set_theme(std::move(merged));
    request_redraw();
}

// ------------------------------------------------------------------ pane commands

void App::_reset_layout() {
    if (_post_if_off_thread([this] { _reset_layout(); })) return;
    ui.reset_layout();
}

void App::_cycle_active_tab(int delta) {
    const std::optional<TabLocation> loc = ui.get_active_tab_location();
    if (!loc || loc->count <= 0) return;
    const int j = floor_mod(loc->index + delta, loc->count);
    ui.set_active_tab(loc->path, j);
    ui.request_focus_pane(loc->path, j);
    request_redraw();
}

void App::_close_active_tab() {
    const std::optional<std::string> tid = ui.get_active_tile_id();
    if (!tid || tid->empty()) return;
    ui.close_tile(*tid);
    request_redraw();
}

void App::_focus_next_pane(int delta) {
    const std::vector<NodePath> paths = ui.get_tabs_paths();
    if (paths.empty()) return;
    const std::optional<NodePath>& cur = ui.get_active_tabs_path();
    int i = 0;
    if (cur) {
        for (std::size_t k = 0; k < paths.size(); ++k)
            if (paths[k] == *cur) {
                i = static_cast<int>(k);
                break;
            }
    }
    const int j = floor_mod(i + delta, static_cast<int>(paths.size()));
    ui.request_focus_pane(paths[static_cast<std::size_t>(j)], -1);
    request_redraw();
}

// ------------------------------------------------------------------ tile accessors

std::optional<Entity> App::get_tile_entity(std::string_view tile_id) {
    return active().ui.get_tile_entity(tile_id);
}

namespace {

template <class T>
std::shared_ptr<T> tile_component(App& app, std::string_view tile_id) {
    const std::optional<Entity> e = app.ui.get_tile_entity(tile_id);
    return e ? app.world.try_get<T>(*e) : nullptr;
}

}  // namespace

std::shared_ptr<TextTileCmp> App::text_tile(std::string_view tile_id) {
    return tile_component<TextTileCmp>(active(), tile_id);
}

std::shared_ptr<ImageTileCmp> App::image_tile(std::string_view tile_id) {
    return tile_component<ImageTileCmp>(active(), tile_id);
}

std::shared_ptr<Scene> App::scene(std::string_view tile_id) {
    const std::shared_ptr<SceneTileCmp> cmp = tile_component<SceneTileCmp>(active(), tile_id);
    return cmp ? cmp->scene : nullptr;
}

void App::set_text_tile(std::string_view tile_id, std::string content, std::optional<bool> read_only) {
    App& app = active();
    std::string id(tile_id);
    // The lookup needs the pane manager and the world: interface thread.
    if (app._post_if_off_thread([&app, id, content, read_only] { _set_text_tile_on(app, id, content, read_only); }))
        return;
    _set_text_tile_on(app, id, std::move(content), read_only);
}

void App::_set_text_tile_on(App& app, const std::string& tile_id, std::string content,
                           std::optional<bool> read_only) {
    const std::shared_ptr<TextTileCmp> cmp = tile_component<TextTileCmp>(app, tile_id);
    if (!cmp) return;
    cmp->set(std::move(content), read_only);
    app.request_redraw();
}

void App::set_image(std::string_view tile_id, Value img) {
    App& app = active();
    std::string id(tile_id);
    if (app._post_if_off_thread([&app, id, img] { _set_image_on(app, id, img); })) return;
    _set_image_on(app, id, std::move(img));
}

void App::_set_image_on(App& app, const std::string& tile_id, Value img) {
    const std::shared_ptr<ImageTileCmp> cmp = tile_component<ImageTileCmp>(app, tile_id);
    if (!cmp) return;
    cmp->set_pending_image(std::move(img));
    app.request_redraw();
}

std::shared_ptr<StateMap> App::get_state(std::string_view tile_id) {
    return active().ui.get_tile_state(std::string(tile_id));
}

}  // namespace mosaro
