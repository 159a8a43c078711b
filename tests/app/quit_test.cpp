// Quitting from inside the application: shutdown() asked for while a frame
// is drawn (a "Quit" menu item, a tile, a key binding, a timer, a task on the
// interface lane, a widget's callback, a file drop) or from another thread.
// The frame ends first, then the application shuts down as it does between
// frames, and the update() drawing that frame returns false.
//
// Each path runs in a child process: a shutdown that pulls Dear ImGui's
// context from under the frame crashes, and must fail its case only.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "mosaro/core/callbacks.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/tiles/widget_tile.hpp"
#include "support/test_widgets.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;

namespace {

using A = AppTestAccess;

[[noreturn]] void fail(const std::string& what) {
    std::fputs((what + "\n").c_str(), stderr);
    std::exit(1);
}

// A blueprint of one tile of the kind "probe", whose render runs `render`.
void show_probe(App& app, std::function<void()> render) {
    app.registry.register_kind(
        "probe", [](TileBuildContext& ctx) { return ctx.world.create(); },
        [render = std::move(render)](TileRenderContext&) {
            ImGui::TextUnformatted("probe");
            render();
        });
    app.set_blueprint(Blueprint({TileSpec{.id = "p", .kind = "probe"}}, Tabs({"p"})));
}

using Arm = std::function<void(FakeApp& app, const bool& armed, std::function<void()> quit)>;

// A widget tile with a button pressed in the frame before `armed` and
// released (clicked) in that frame; its change callback, on `lane`, runs in
// a later frame (the next drain of the interface lane, or the worker's post).
Arm click_button_firing_on(Thread lane) {
    return [lane](FakeApp& app, const bool& armed, std::function<void()> quit) {
        auto button = std::make_shared<mosaro::testing::FiringButton>(
            "Quit", OnChange([quit](const Value&) { quit(); }, lane));
        app->set_blueprint(Blueprint({WidgetTile{.id = "w"}.add({button})}, Tabs({"w"})));
        app.ws->on_events = [button, &armed, &app] {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = button->centre;
            io.MouseDown[0] = app.ws->frames >= 2 && !armed;
        };
    };
}

struct QuitPath {
    const char* name;
    // Sets the application up so that `quit` is called in the frame in
    // which `armed` is true, or in a later one.
    Arm arm;
    bool at_once = true;  // the frame that asks returns false
};

std::vector<QuitPath> quit_paths() {
    return {
        {"a menu item",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app->menu_provider = make_menu_provider([&armed, quit](const ChromeContext&) {
                 if (ImGui::MenuItem("Quit") || armed) quit();
             });
         }},
        {"a tile's render",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             show_probe(*app, [&armed, quit] {
                 if (armed) quit();
             });
         }},
        {"a key binding",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app->keymap.bind({.key = GLFW_KEY_Q, .mods = KEY_MOD_CTRL}, mosaro::ui(quit));
             app.ws->on_events = [&armed] {
                 ImGuiIO& io = ImGui::GetIO();
                 io.KeysDown[GLFW_KEY_Q] = armed;
                 io.KeysDown[GLFW_KEY_LEFT_CONTROL] = armed;
                 io.KeyCtrl = armed;
             };
         }},
        {"a task on the interface lane",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app.ws->on_events = [&app, &armed, quit] {
                 if (armed) A::dispatcher(*app).submit_ui("quit", quit);
             };
         }},
        {"a timer",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app.ws->on_events = [&app, &armed, quit] {
                 if (armed) app->scheduler.once(0.0, mosaro::ui(quit));
             };
         }},
        {"a widget's callback on the interface lane", click_button_firing_on(Thread::Ui), false},
        {"a widget's callback on the background lane", click_button_firing_on(Thread::Bg), false},
        {"a file drop",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app->set_drop_handler([quit](const DropEvent&) { quit(); });
             app.ws->on_events = [&app, &armed] {
                 if (armed) app.ws->drop({"/tmp/a.png"});
             };
         }},
        {"another thread",
         [](FakeApp& app, const bool& armed, std::function<void()> quit) {
             app.ws->on_events = [&armed, quit] {
                 if (armed) std::thread(quit).join();
             };
         }},
    };
}

// The path's case, in this (child) process: frames until the quit, then
// what the frames and the shutdown left.
[[noreturn]] void quit_through(const QuitPath& path) {
    FakeApp app;
    bool armed = false;
    App& a = *app;
    path.arm(app, armed, [&a] { a.shutdown(); });
    for (int i = 0; i < 3; ++i)
        if (!app->update()) fail("a frame before the quit ended the application");
    app.ws->rect = {40, 30, 900, 600};
    armed = true;
    const std::size_t calls_before = app.ws->calls.size();
    int frames = 0;
    bool going = true;
    try {
        // The background lane and another thread reach the interface lane, whose
        // next drain brings the request into a frame.
        while (going && frames < 200) {
            going = app->update();
            ++frames;
            armed = false;
            if (going && !path.at_once) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (const std::exception& e) {
        fail(std::string("update() failed: ") + e.what());
    }
    if (going) fail("the application never shut down");
    if (path.at_once && frames != 1) fail("the frame that asked did not end the application");

    // The frame was drawn to its end, then the shutdown ran as between frames.
    std::vector<std::string> after(app.ws->calls.begin() + static_cast<std::ptrdiff_t>(calls_before),
                                   app.ws->calls.end());
    std::erase(after, "make_context_current");
    std::erase(after, "poll_events");
    std::erase(after, "new_gui_frame");
    std::erase(after, "render_gui");
    const std::vector<std::string> ending = {"swap_buffers", "shutdown_gui_backends", "clear_drop_callback",
                                             "destroy_window", "terminate"};
    if (after.size() < ending.size() || !std::equal(ending.begin(), ending.end(), after.end() - 5))
        fail("the frame did not end before the shutdown, or the shutdown was not the usual one");
    if (app.ws->count("terminate") != 1) fail("shut down more than once");
    const AppSettings saved = SettingsStorage{}.load(app.settings_file());
    if (saved != AppSettings{.window_pos = std::array<int, 2>{40, 30},
                             .window_size = std::array<int, 2>{900, 600},
                             .theme_name = "dark"})
        fail("the settings were not saved");
    try {
        App::active();
        fail("still the active application");
    } catch (const RuntimeError&) {
    }
    try {
        app->update();
        fail("a frame after the shutdown");
    } catch (const RuntimeError&) {
    }
    std::exit(0);
}

TEST(AppQuit, ShutdownAskedForDuringAFrameTakesEffectWhenTheFrameIsOver) {
    for (const QuitPath& path : quit_paths()) {
        SCOPED_TRACE(path.name);
        EXPECT_EXIT(quit_through(path), ::testing::ExitedWithCode(0), "");
    }
}

// A frame that asks for the shutdown and then fails: the shutdown runs when
// the frame is over, and update() throws the frame's error.
[[noreturn]] void quit_then_fail() {
    FakeApp app;
    App& a = *app;
    bool armed = false;
    app->menu_provider = make_menu_provider([&](const ChromeContext&) {
        if (!armed) return;
        a.shutdown();
        throw ValueError("menu broke after quitting");
    });
    if (!app->update()) fail("closed early");
    armed = true;
    try {
        app->update();
        fail("no error");
    } catch (const ValueError& e) {
        if (std::string(e.what()) != "menu broke after quitting") fail("another error");
    }
    if (app.ws->count("terminate") != 1) fail("not shut down");
    if (!std::filesystem::exists(app.settings_file())) fail("the settings were not saved");
    std::exit(0);
}

TEST(AppQuit, AFrameFailingAfterItAskedForTheShutdownStillShutsDown) {
    EXPECT_EXIT(quit_then_fail(), ::testing::ExitedWithCode(0), "");
}

// A frame that asks for the shutdown, whose window then cannot be destroyed:
// that frame's update() throws what destroying the window threw, after every
// other step of the shutdown ran; a frame that also fails throws its own
// error instead.
[[noreturn]] void quit_with_a_window_that_stays(bool frame_fails) {
    struct StubbornWindow : mosaro::testing::FakeWindowSystem {
        void destroy_window(GLFWwindow* window) override {
            FakeWindowSystem::destroy_window(window);
            throw RuntimeError("the window stays");
        }
    };
    mosaro::testing::TempDir dir;
    auto ws = std::make_shared<StubbornWindow>();
    App app(mosaro::testing::test_config(dir.path()), ws);
    bool armed = false;
    app.menu_provider = make_menu_provider([&](const ChromeContext&) {
        if (!armed) return;
        app.shutdown();
        if (frame_fails) throw ValueError("menu broke after quitting");
    });
    if (!app.update()) fail("closed early");
    armed = true;
    try {
        app.update();
        fail("no error");
    } catch (const std::exception& e) {
        if (std::string(e.what()) != (frame_fails ? "menu broke after quitting" : "the window stays"))
            fail(std::string("another error: ") + e.what());
    }
    if (ws->count("terminate") != 1) fail("not shut down to the end");
    try {
        App::active();
        fail("still the active application");
    } catch (const RuntimeError&) {
    }
    std::exit(0);
}

TEST(AppQuit, AWindowThatCannotBeDestroyedIsTheFramesErrorUnlessTheFrameFailed) {
    EXPECT_EXIT(quit_with_a_window_that_stays(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(quit_with_a_window_that_stays(true), ::testing::ExitedWithCode(0), "");
}

// run() ends when a frame asks for the shutdown: in either mode, and when the
// request comes while the on-demand loop waits for events.
[[noreturn]] void run_until_quit(const char* mode, bool from_wait) {
    FakeApp app([mode](AppConfig& c) { c.render_mode = mode; });
    App& a = *app;
    app->menu_provider = make_menu_provider([&](const ChromeContext&) {
        if (from_wait) return;
        if (app.ws->frames == 3) a.shutdown();
        a.request_redraw();  // frames in the on-demand mode too
    });
    app->set_drop_handler([&a](const DropEvent&) { a.shutdown(); });
    app.ws->on_events = [&] {
        if (from_wait && app.ws->calls.back() == "wait_events_timeout" && app.ws->waits.size() == 2)
            app.ws->drop({"/tmp/a.png"});
        // A loop that goes on regardless ends here instead of hanging the test.
        if (app.ws->frames > 50 || app.ws->waits.size() > 50) app.ws->should_close = true;
    };
    try {
        app->run();
    } catch (const std::exception& e) {
        fail(std::string("run() failed: ") + e.what());
    }
    if (app.ws->should_close) fail("run() went on after the shutdown");
    if (app.ws->count("terminate") != 1) fail("not shut down exactly once");
    if (!std::filesystem::exists(app.settings_file())) fail("the settings were not saved");
    std::exit(0);
}

TEST(AppQuit, RunEndsWhenAFrameOrItsWaitAsksForTheShutdown) {
    EXPECT_EXIT(run_until_quit(RENDER_CONTINUOUS, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_until_quit(RENDER_ON_DEMAND, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_until_quit(RENDER_ON_DEMAND, true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
