// The application's frames: one frame with its chrome, the frame loop and shutdown.
#include "mosaro/app.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/app_internal.hpp"
#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/ui/imgui_keys.hpp"

namespace mosaro {

namespace {

constexpr ImGuiWindowFlags ROOT_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar;

// The shortest wait for events: a shorter (or no) time-out would spin the
// processor, and GLFW refuses a negative one.
constexpr double MIN_IDLE_WAIT_S = 0.001;

std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

// Dear ImGui 1.86 starts its own window switcher on Ctrl+Tab, whatever the
// navigation flags: it would dim the screen and refocus windows behind the
// shell's own Ctrl+Tab. Called right after NewFrame, it drops the switcher's
// target before anything is drawn or focused from it.
void suppress_window_switcher() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavWindowingTarget = nullptr;
    g.NavWindowingTargetAnim = nullptr;
    g.NavWindowingTimer = 0.0f;
    g.NavWindowingHighlightAlpha = 0.0f;
}

}  // namespace

// ------------------------------------------------------------------ one frame

class App::ShutdownDeferral {
public:
    // What the end of the outermost span does with a shutdown asked for
    // meanwhile: a frame carries it out, run()'s wait leaves it to run().
    enum class AtEnd { CarryOut, Leave };

    ShutdownDeferral(App& app, AtEnd at_end)
        : _app(app), _outermost(!app._deferring_shutdown), _at_end(at_end), _errors(std::uncaught_exceptions()) {
        app._deferring_shutdown = true;
    }
    // Throws what the shutdown threw (destroying the window), unless the span
    // ends by an error: that error is the one the caller gets.
    ~ShutdownDeferral() noexcept(false) {
        if (!_outermost) return;
        _app._deferring_shutdown = false;
        if (_at_end == AtEnd::Leave || !_app._shutdown_pending) return;
        if (std::uncaught_exceptions() == _errors) {
            _app._shutdown_now();
            return;
        }
        try {
            _app._shutdown_now();
        } catch (...) {
            // The span's error is the one the caller gets.
        }
    }
    ShutdownDeferral(const ShutdownDeferral&) = delete;
    ShutdownDeferral& operator=(const ShutdownDeferral&) = delete;

private:
    App& _app;
    bool _outermost;
    AtEnd _at_end;
    int _errors;  // in flight when the span began
};

void App::_release_font_pixels() {
    // Once the back end has the atlas in a texture, the pixels (tens of MB
    // with the CJK range) are only memory. Dear ImGui keeps the atlas built.
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    if (fonts.TexID && (fonts.TexPixelsAlpha8 || fonts.TexPixelsRGBA32)) fonts.ClearTexData();
}

bool App::update() {
    create_window();
    if (!_window) throw std::logic_error("App::update: no window after create_window()");
    if (_ws->window_should_close(_window)) return false;
    {
        // Whatever runs from here to the frame's end (event callbacks, timers,
        // tasks, the chrome and the tiles) may ask for the shutdown: the
        // frame's end carries it out, also when the frame fails.
        const ShutdownDeferral frame(*this, ShutdownDeferral::AtEnd::CarryOut);
        // Another application may have drawn since: the frame draws with
        // this one's contexts, and uploads its textures into its own.
        ImGui::SetCurrentContext(_imgui_ctx);
        _ws->make_context_current(_window);
        if (_plot_ctx) plot_canvas::SetCurrentContext(_plot_ctx);
        _ws->poll_events();
        _rethrow_drop_error();
        // Taken now: a request made while this frame is built survives to the next one.
        const bool requested = _redraw->take();
        _frame_redraw_requested = requested;
        try {
            scheduler.tick();
            _dispatcher.drain_ui();
            _ws->new_gui_frame();
            _release_font_pixels();
            ImGui::NewFrame();
            _render_with_chrome();
            // After the chrome: a theme chosen in this frame clears this frame.
            const ImVec4 clear = to_imvec4(ui.theme()->bg);
            ImGui::Render();
            _ws->render_gui(_window, clear);
            _ws->swap_buffers(_window);
        } catch (...) {
            if (ImGui::GetCurrentContext()->WithinFrameScope) {
                ix::recover_frame_stacks();
                ImGui::EndFrame();
            }
            _redraw->restore(requested);
            throw;
        }
    }
    // Inside run(), run() shuts down once this returns false.
    return !_shutdown_pending && !_shut_down;
}

double App::_compute_fps() {
    const double now = _ws->now();
    const double dt = now - _last_t;
    _last_t = now;
    const double rate = dt > 1e-9 ? 1.0 / dt : 0.0;
    _fps_ema = _fps_ema <= 0.0 ? rate : _fps_ema * 0.9 + rate * 0.1;
    return _fps_ema;
}

void App::_render_with_chrome() {
    suppress_window_switcher();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const double fps = _compute_fps();
    // The ids from before this frame's key actions ...
    keymap.process(key_frame_state(), {.active_tile_id = view_of(ui.get_active_tile_id()),
                                       .hovered_tile_id = view_of(ui.get_hovered_tile_id())});
    _dispatcher.drain_ui();
    // ... and the context's from after them.
    const ChromeContext ctx{.fps = fps,
                            .active_tile_id = ui.get_active_tile_id(),
                            .theme = ui.theme(),
                            .redraw_requested = _frame_redraw_requested,
                            .reset_layout = [this] { _reset_layout(); },
                            .set_theme = [this](const Theme& theme) { set_theme(theme); }};

    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    ImGuiWindowFlags flags = ROOT_FLAGS;
    if (menu_provider) flags |= ImGuiWindowFlags_MenuBar;
    // The context's snapshot keeps the theme alive while its scope pops what it pushed.
    ThemeScope theme_scope(*ctx.theme);
    ix::Window root("##mosaro_root", nullptr, flags);
    if (!root) return;
    _render_menu_bar(ctx);

    // Decided after the menu, so that its "Status Bar" item applies in this frame.
    std::shared_ptr<StatusBarProvider> status = status_provider;
    if (const auto* menu = dynamic_cast<const DefaultMenuBar*>(menu_provider.get()); menu && !menu->show_status_bar)
        status = nullptr;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float status_h = status ? status->height(ctx) : 0.0f;
    const float content_h = std::max(1.0f, avail.y - status_h);
    {
        ix::Child content("##mosaro_content", ImVec2(avail.x, content_h),
                          {.window_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse});
        ui.render_content({.w = avail.x, .h = content_h});
    }
    _render_status_bar(ctx, {.w = avail.x, .h = status_h}, status);
}

void App::_render_menu_bar(const ChromeContext& ctx) {
    // Held for the call: a provider that replaces itself stays alive until it returns.
    const std::shared_ptr<MenuProvider> provider = menu_provider;
    if (!provider) return;
    if (ix::MenuBar bar; bar) provider->render(ctx);
}

void App::_render_status_bar(const ChromeContext& ctx, const StatusBarArea& area,
                             const std::shared_ptr<StatusBarProvider>& provider) {
    if (!provider || !(area.h > 0.0f)) return;
    provider->render_bar(ctx, area);
}

// ------------------------------------------------------------------ the frame loop

void App::_idle_wait(double timeout_s) {
    {
        const ShutdownDeferral wait(*this, ShutdownDeferral::AtEnd::Leave);
        _redraw->wait(timeout_s);
    }
    _rethrow_drop_error();
}

bool App::_run_ends() {
    // A shutdown asked for while the loop waited for events ends it too.
    return _shutdown_pending || (_window && _ws->window_should_close(_window));
}

void App::run() {
    try {
        while (!_run_ends()) {
            if (config.render_mode == RENDER_ON_DEMAND && _window && !_redraw->requested.load()) {
                // NaN counts as no time either.
                const double wait = config.idle_wait_s > MIN_IDLE_WAIT_S ? config.idle_wait_s : MIN_IDLE_WAIT_S;
                const double t0 = _ws->now();
                _idle_wait(wait);
                const double dt = _ws->now() - t0;
                scheduler.tick();
                // Woken before the time-out: an event came.
                if (dt < wait * 0.9) request_redraw();
                continue;
            }
            const double t0 = _ws->now();
            if (!update()) break;
            if (config.render_mode == RENDER_CONTINUOUS) {
                const double fps = config.target_fps;
                const double frame_dt = fps > 1e-6 ? 1.0 / fps : 0.0;
                const double remaining = t0 + frame_dt - _ws->now();
                if (remaining > 1e-6) _ws->sleep(remaining);
            }
        }
    } catch (...) {
        try {
            shutdown();
        } catch (...) {
            // The loop's error is the one the caller gets.
        }
        throw;
    }
    shutdown();
}

// ------------------------------------------------------------------ shutdown

void App::shutdown() {
    // Another thread must not tear down what a frame is drawing with: the
    // interface lane brings the request into a frame, which then puts it off.
    if (_post_if_off_thread([this] { shutdown(); })) return;
    if (_deferring_shutdown) {
        _shutdown_pending = true;
        return;
    }
    _shutdown_now();
}

void App::_shutdown_now() {
    _shutdown_pending = false;
    _shut_down = true;
    if (_actions_link) _actions_link->cut();
    std::exception_ptr window_error;
    // Another Dear ImGui context current on entry is current again on return.
    ImGuiContext* const previous_ctx = ImGui::GetCurrentContext();
    if (_window) {
        // The window's OpenGL context and Dear ImGui's context are current for
        // what is released while the window still exists.
        try {
            _ws->make_context_current(_window);
            if (_imgui_ctx) ImGui::SetCurrentContext(_imgui_ctx);
        } catch (...) {
        }
        try {
            const platform::ScreenRect r = _ws->window_rect(_window);
            AppSettings next{.window_pos = std::array<int, 2>{r.x, r.y},
                             .window_size = std::array<int, 2>{r.w, r.h},
                             .theme_name = _theme_name};
            _settings = std::move(next);
            _save_settings();
        } catch (...) {
            // A settings file that cannot be written does not stop the
            // shutdown, but a lost save is said, once.
            _say_settings_not_saved(std::current_exception());
        }
        // Tiles' textures and framebuffers, and the back ends' OpenGL objects
        // and window callbacks, go while the window and its context exist.
        try {
            ui.shutdown();
        } catch (...) {
        }
        if (_gui_backends) {
            try {
                _ws->shutdown_gui_backends();
            } catch (...) {
            }
            _gui_backends = false;
        }
        if (_drop_callback_installed) {
            try {
                _ws->set_drop_callback(_window, {});
            } catch (...) {
            }
            _drop_callback_installed = false;
        }
        try {
            _ws->destroy_window(_window);
        } catch (...) {
            window_error = std::current_exception();
        }
    }
    _window = nullptr;
    try {
        _dispatcher.stop();
    } catch (...) {
    }
    try {
        // Node canvas contexts belong to whoever made them (widgets keep theirs
        // in their tiles' state); only "current" is let go.
        node_canvas::SetCurrentContext(nullptr);
    } catch (...) {
    }
    if (_own_plot_ctx) {
        try {
            AppPlotContexts::destroy(_plot_ctx);
        } catch (...) {
        }
    }
    _plot_ctx = nullptr;
    _own_plot_ctx = false;
    if (_imgui_ctx) {
        try {
            ImGui::DestroyContext(_imgui_ctx);
        } catch (...) {
        }
        ImGui::SetCurrentContext(previous_ctx == _imgui_ctx ? nullptr : previous_ctx);
        _imgui_ctx = nullptr;
    }
    if (_glfw_initialised) {
        _redraw->set_live(false);
        try {
            _ws->terminate();
        } catch (...) {
        }
        _glfw_initialised = false;
    }
    App* self = this;
    _active.compare_exchange_strong(self, nullptr);
    if (window_error) std::rethrow_exception(window_error);
}

}  // namespace mosaro
