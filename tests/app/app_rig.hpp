#pragma once
// Shared by the application shell's tests: reach into App's private steps,
// a temporary settings folder, and an App on a fake window system.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>

#include <imgui.h>
#include <memory>
#include <string>

#include "mosaro/app.hpp"
#include "mosaro/app_internal.hpp"
#include "support/fake_window_system.hpp"

// Exact equality of Dear ImGui's vectors, for the tests' expectations.
inline bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

namespace mosaro {

// App's private steps and state, for the tests that drive or inspect them directly.
struct AppTestAccess {
    static void render_with_chrome(App& a) { a._render_with_chrome(); }
    static double compute_fps(App& a) { return a._compute_fps(); }
    static void cycle_active_tab(App& a, int delta) { a._cycle_active_tab(delta); }
    static void close_active_tab(App& a) { a._close_active_tab(); }
    static void focus_next_pane(App& a, int delta) { a._focus_next_pane(delta); }
    static GLFWwindow* window(const App& a) { return a._window; }
    static const std::optional<std::string>& theme_name(const App& a) { return a._theme_name; }
    static const AppSettings& settings(const App& a) { return a._settings; }
    static const ThemePtr& base_theme(const App& a) { return a._base_theme; }
    static const std::optional<Dict>& theme_override(const App& a) { return a._theme_override; }
    static bool has_blueprint(const App& a) { return a._blueprint.has_value(); }
    static ImGuiContext* imgui_context(const App& a) { return a._imgui_ctx; }
    static CoalescingDispatcher& dispatcher(App& a) { return a._dispatcher; }
    static bool redraw_flag(const App& a) { return a._redraw->requested.load(); }
    static void set_redraw_flag(App& a, bool on) { a._redraw->requested.store(on); }
    // As update() does before the chrome.
    static void set_frame_redraw(App& a, bool on) { a._frame_redraw_requested = on; }
    static void say_settings_not_saved(const App& a, const std::exception_ptr& e) { a._say_settings_not_saved(e); }
};

namespace testing {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "mosaro-app-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        _path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
};

// A configuration that keeps tests fast and away from the user's files:
// settings in `dir`, Dear ImGui's built-in font (no CJK atlas to build).
inline AppConfig test_config(const fs::path& dir) {
    AppConfig c;
    c.settings_path = (dir / "settings.json").string();
    c.font_path = (dir / "no-such-font.ttf").string();
    c.icon_font_path = (dir / "no-such-icons.ttf").string();
    return c;
}

// An App on a fake window system, with its settings in a folder of its own.
struct FakeApp {
    TempDir dir;
    std::shared_ptr<FakeWindowSystem> ws = std::make_shared<FakeWindowSystem>();
    std::unique_ptr<App> app;

    explicit FakeApp(const std::function<void(AppConfig&)>& tune = {}) {
        AppConfig c = test_config(dir.path());
        if (tune) tune(c);
        app = std::make_unique<App>(c, ws);
    }
    App& operator*() const { return *app; }
    App* operator->() const { return app.get(); }
    fs::path settings_file() const { return dir.path() / "settings.json"; }
};

}  // namespace testing
}  // namespace mosaro
