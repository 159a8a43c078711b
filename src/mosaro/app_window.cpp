// The application's window: its set-up, fonts, icon, saved geometry and file drops.
#include "mosaro/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

#include <imgui.h>
// Debian's libstb carries the implementation; defining it here would clash.
#include <stb/stb_image.h>

#include "mosaro/app_internal.hpp"
#include "mosaro/assets.hpp"
#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace {

// Glyphs of the main font: Latin-1 and the CJK unified ideographs. Dear ImGui
// keeps the pointer until the atlas is built, so the array is static.
constexpr ImWchar MAIN_GLYPH_RANGES[] = {0x0020, 0x00FF, 0x4E00, 0x9FFF, 0};
// Glyphs of the icon font: the Basic Multilingual Plane's private use area,
// where the icon font keeps its icons (16-bit ImWchar reaches no further).
constexpr ImWchar ICON_GLYPH_RANGES[] = {0xE000, 0xF8FF, 0};

constexpr float DEFAULT_FONT_SIZE_PX = 18.0f;

// Whether `path` is a regular file that starts like a TrueType or OpenType
// font or a collection of them. Dear ImGui aborts the process when it builds
// its atlas from a file that is none of these.
bool is_font_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    char tag[4] = {};
    if (!in.read(tag, 4)) return false;
    static constexpr const char* TAGS[] = {"\x00\x01\x00\x00", "true", "typ1", "OTTO", "ttcf", "1\x00\x00\x00"};
    return std::any_of(std::begin(TAGS), std::end(TAGS), [&](const char* t) { return std::memcmp(tag, t, 4) == 0; });
}

std::filesystem::path configured_or(const std::string& configured, std::string_view folder, const char* name) {
    if (!configured.empty()) return std::filesystem::path(configured);
    return std::filesystem::path(folder) / name;
}

int clamp_int(long long v, long long lo, long long hi) {
    return static_cast<int>(std::clamp(v, lo, hi));
}

long long overlap(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    const long long w = std::min<long long>(a.x + static_cast<long long>(a.w), b.x + static_cast<long long>(b.w)) -
                        std::max<long long>(a.x, b.x);
    const long long h = std::min<long long>(a.y + static_cast<long long>(a.h), b.y + static_cast<long long>(b.h)) -
                        std::max<long long>(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// ------------------------------------------------------------------ placement

WindowPlacement place_window(const AppSettings& saved, const platform::ScreenRect& window,
                             const std::vector<platform::ScreenRect>& work_areas) {
    constexpr long long NO_MONITOR_MAX_SIZE = 16384;
    WindowPlacement out;
    std::array<int, 2> size{window.w, window.h};
    if (saved.window_size) size = *saved.window_size;

    if (work_areas.empty()) {
        if (saved.window_size)
            out.size = {clamp_int(size[0], MIN_WINDOW_SIZE, NO_MONITOR_MAX_SIZE),
                        clamp_int(size[1], MIN_WINDOW_SIZE, NO_MONITOR_MAX_SIZE)};
        out.pos = saved.window_pos;
        return out;
    }

    // The monitor the window ends up on: the one its saved rectangle overlaps
    // most, else the primary, where it is moved.
    const platform::ScreenRect* target = &work_areas.front();
    bool keep_pos = false;
    if (saved.window_pos) {
        const platform::ScreenRect rect{(*saved.window_pos)[0], (*saved.window_pos)[1],
                                        std::max(size[0], MIN_WINDOW_SIZE), std::max(size[1], MIN_WINDOW_SIZE)};
        long long best = 0;
        for (const platform::ScreenRect& area : work_areas) {
            const long long o = overlap(rect, area);
            if (o > best) {
                best = o;
                target = &area;
            }
        }
        keep_pos = best > 0;
    }
    if (saved.window_size)
        out.size = {clamp_int(size[0], MIN_WINDOW_SIZE, std::max(target->w, MIN_WINDOW_SIZE)),
                    clamp_int(size[1], MIN_WINDOW_SIZE, std::max(target->h, MIN_WINDOW_SIZE))};
    if (saved.window_pos) out.pos = keep_pos ? *saved.window_pos : std::array<int, 2>{target->x, target->y};
    return out;
}

void App::_restore_geometry(GLFWwindow* window) {
    try {
        const WindowPlacement place = place_window(_settings, _ws->window_rect(window), _ws->monitor_work_areas());
        if (place.size) _ws->set_window_size(window, (*place.size)[0], (*place.size)[1]);
        if (place.pos) _ws->set_window_pos(window, (*place.pos)[0], (*place.pos)[1]);
    } catch (...) {
        // Optional: the window keeps its configured size and GLFW's place.
    }
}

// ------------------------------------------------------------------ window set-up

namespace {

std::mutex g_plot_contexts_mutex;
std::vector<plot_canvas::Context*> g_plot_contexts;  // guarded

}  // namespace

plot_canvas::Context* AppPlotContexts::make() {
    std::lock_guard lock(g_plot_contexts_mutex);
    g_plot_contexts.reserve(g_plot_contexts.size() + 1);  // nothing to undo once it exists
    plot_canvas::Context* const ctx = plot_canvas::CreateContext();
    g_plot_contexts.push_back(ctx);
    return ctx;
}

bool AppPlotContexts::is_apps(plot_canvas::Context* ctx) {
    std::lock_guard lock(g_plot_contexts_mutex);
    return std::find(g_plot_contexts.begin(), g_plot_contexts.end(), ctx) != g_plot_contexts.end();
}

void AppPlotContexts::destroy(plot_canvas::Context* ctx) {
    {
        std::lock_guard lock(g_plot_contexts_mutex);
        std::erase(g_plot_contexts, ctx);
    }
    plot_canvas::DestroyContext(ctx);
}

void App::create_window() {
    // A window now would run without the worker and the panes shutdown let go.
    if (_shut_down) throw RuntimeError("App was shut down. Create a new App().");
    if (_window) return;
    if (!_ws->init()) throw RuntimeError("GLFW init failed");
    const platform::OpenedWindow opened = _ws->create_window({.width = config.width,
                                                              .height = config.height,
                                                              .title = config.title,
                                                              .gl_major = config.gl_major,
                                                              .gl_minor = config.gl_minor,
                                                              .glsl_version = config.glsl_version});
    if (!opened.window) {
        _ws->terminate();
        throw RuntimeError("GLFW window create failed");
    }
    GLFWwindow* const window = opened.window;

    // From here on all or nothing: a failure undoes what was made, so the
    // next call starts again from GLFW's initialisation.
    ImGuiContext* const previous_ctx = ImGui::GetCurrentContext();
    ImGuiContext* ctx = nullptr;
    plot_canvas::Context* plot_ctx = nullptr;
    bool own_plot_ctx = false;
    bool backends = false;
    try {
        _ws->set_drop_callback(window, [this](GLFWwindow* w, int count, const char** paths) {
            _on_drop(w, count, paths);
        });
        _restore_geometry(window);
        _ws->make_context_current(window);
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        // Settings live in the settings file; Dear ImGui's own would land in
        // the working folder.
        ImGui::GetIO().IniFilename = nullptr;
        // One the program made itself is used; another application's never:
        // it goes with that application, and its plots' states are keyed by
        // Dear ImGui ids, which two applications share.
        plot_ctx = plot_canvas::GetCurrentContext();
        if (!plot_ctx || AppPlotContexts::is_apps(plot_ctx)) {
            try {
                plot_ctx = AppPlotContexts::make();
                own_plot_ctx = true;
            } catch (...) {
                plot_ctx = nullptr;  // optional: the plots are then not drawn
            }
        }
        _apply_imgui_scale_and_font();
        _ws->init_gui_backends(window, opened.glsl_version);
        backends = true;
        _ws->swap_interval(config.vsync ? 1 : 0);
        _try_set_window_icon(window);
    } catch (...) {
        if (backends) _ws->shutdown_gui_backends();
        if (own_plot_ctx) AppPlotContexts::destroy(plot_ctx);
        if (ctx) {
            ImGui::DestroyContext(ctx);
            ImGui::SetCurrentContext(previous_ctx);
        }
        _ws->set_drop_callback(window, {});
        _ws->destroy_window(window);
        _ws->terminate();
        throw;
    }
    _window = window;
    _glfw_initialised = true;
    _drop_callback_installed = true;
    _imgui_ctx = ctx;
    _plot_ctx = plot_ctx;
    _own_plot_ctx = own_plot_ctx;
    _gui_backends = true;
    _redraw->set_live(true);
}

void App::_apply_imgui_scale_and_font() {
    ImGuiIO& io = ImGui::GetIO();
    if (config.dpi_scale > 0.0 && config.dpi_scale != 1.0) io.FontGlobalScale = static_cast<float>(config.dpi_scale);

    const std::filesystem::path main_font = configured_or(config.font_path, FONTS_DIR, "WenQuanWeiMiHei.ttf");
    const std::filesystem::path icon_font =
        configured_or(config.icon_font_path, FONTS_DIR, "materialdesignicons-webfont.ttf");
    // Dear ImGui refuses (aborts on) a size that is not above 0.
    float size = DEFAULT_FONT_SIZE_PX;
    if (config.font_size_px > 0.0 && std::isfinite(config.font_size_px))
        size = static_cast<float>(config.font_size_px);

    if (is_font_file(main_font)) io.Fonts->AddFontFromFileTTF(main_font.string().c_str(), size, nullptr, MAIN_GLYPH_RANGES);
    else io.Fonts->AddFontDefault();
    // Merged into whichever font came first.
    if (is_font_file(icon_font)) {
        ImFontConfig icons;
        icons.MergeMode = true;
        icons.PixelSnapH = true;
        io.Fonts->AddFontFromFileTTF(icon_font.string().c_str(), size, &icons, ICON_GLYPH_RANGES);
    }
}

void App::_try_set_window_icon(GLFWwindow* window) {
    try {
        const std::filesystem::path path = configured_or(config.icon_path, ASSETS_DIR, "logo.png");
        int w = 0;
        int h = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(path.string().c_str(), &w, &h, &channels, 4);
        // A missing or unreadable icon is cosmetic: the window keeps the default one.
        if (!pixels) return;
        std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
        _ws->set_window_icon(window, w, h, owned.get());
    } catch (...) {
    }
}

// ------------------------------------------------------------------ file drops

void App::_on_drop(GLFWwindow* window, int count, const char** paths) noexcept {
    try {
        std::vector<std::string> list;
        for (int i = 0; paths && i < count; ++i)
            if (paths[i] && *paths[i]) list.emplace_back(paths[i]);
        if (_drop_handler && !list.empty()) {
            // A copy: the handler may replace itself.
            const DropHandler handler = _drop_handler;
            handler(DropEvent{.window = window, .paths = std::move(list)});
        }
        request_redraw();
    } catch (...) {
        // Raised once event polling has returned (GLFW's C frames cannot unwind).
        if (!_drop_error) _drop_error = std::current_exception();
    }
}

void App::_rethrow_drop_error() {
    if (std::exception_ptr error = std::exchange(_drop_error, nullptr)) std::rethrow_exception(error);
}

}  // namespace mosaro
