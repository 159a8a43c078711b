// One frame, the frame loop in its modes, file drops and shutdown, on a fake
// window system whose clock moves only when the application waits or sleeps.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <algorithm>
#include <sys/stat.h>
#include <fstream>
#include <new>
#include <thread>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/files.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/storage/settings.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;
using mosaro::testing::TempDir;
using mosaro::testing::test_config;
namespace fs = std::filesystem;

namespace {

using A = AppTestAccess;

// A menu provider that runs a function inside the menu bar, once per frame.
std::shared_ptr<MenuProvider> menu_doing(std::function<void(const ChromeContext&)> fn) {
    return make_menu_provider(std::move(fn));
}

std::vector<std::string> without(const std::vector<std::string>& calls, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c != name) out.push_back(c);
    return out;
}

// ------------------------------------------------------------------ update

TEST(AppUpdate, FirstCallOpensTheWindowAndDrawsLaterOnesOnlyDraw) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    EXPECT_EQ(app.ws->calls,
              (std::vector<std::string>{"init", "create_window", "set_drop_callback", "make_context_current",
                                        "init_gui_backends", "swap_interval", "make_context_current", "poll_events",
                                        "new_gui_frame", "render_gui", "swap_buffers"}));
    app.ws->calls.clear();
    ASSERT_TRUE(app->update());
    // Every frame draws with its own window's context: another application may have drawn since.
    EXPECT_EQ(app.ws->calls, (std::vector<std::string>{"make_context_current", "poll_events", "new_gui_frame",
                                                        "render_gui", "swap_buffers"}));
    EXPECT_NE(ImGui::FindWindowByName("##mosaro_root"), nullptr);
}

TEST(AppUpdate, ServesEventsTimersAndTheInterfaceLaneBeforeTheGuiFrame) {
    FakeApp app;
    std::vector<std::string> seen;
    app.ws->on_events = [&] { seen.push_back("events"); };
    app->scheduler.once(0.0, mosaro::ui([&] { seen.push_back(std::string("timer, in frame: ") +
                                                             (ImGui::GetCurrentContext()->WithinFrameScope ? "yes" : "no")); }));
    A::dispatcher(*app).submit_ui("t", [&] {
        seen.push_back(std::string("task, gui frames begun: ") + std::to_string(app.ws->count("new_gui_frame")));
    });
    ASSERT_TRUE(app->update());
    EXPECT_EQ(seen, (std::vector<std::string>{"events", "task, gui frames begun: 0", "timer, in frame: no"}));
}

TEST(AppUpdate, AClosingWindowTouchesNothing) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    app.ws->should_close = true;
    bool ran = false;
    A::dispatcher(*app).submit_ui("t", [&] { ran = true; });
    A::set_redraw_flag(*app, true);
    app.ws->calls.clear();
    EXPECT_FALSE(app->update());
    EXPECT_FALSE(app->update());
    EXPECT_TRUE(app.ws->calls.empty()) << "no polling, no frame";
    EXPECT_FALSE(ran);
    EXPECT_TRUE(A::redraw_flag(*app));
}

TEST(AppUpdate, ClearsToTheThemeChosenDuringTheFrame) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    const RGBA dark = theme_dark().bg;
    EXPECT_EQ(*app.ws->last_clear, ImVec4(float(dark.r), float(dark.g), float(dark.b), float(dark.a)));
    bool once = true;
    app->menu_provider = menu_doing([&](const ChromeContext& ctx) {
        if (std::exchange(once, false)) ctx.set_theme(theme_light());
    });
    ASSERT_TRUE(app->update());
    const RGBA light = theme_light().bg;
    EXPECT_EQ(*app.ws->last_clear, ImVec4(float(light.r), float(light.g), float(light.b), float(light.a)));
}

TEST(AppUpdate, ARequestMadeDuringTheFrameIsNotLost) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    EXPECT_FALSE(A::redraw_flag(*app)) << "the frame took the request it was drawn for";

    // From the frame itself and from another thread while the frame is built.
    for (const bool other_thread : {false, true}) {
        SCOPED_TRACE(other_thread ? "worker" : "frame");
        app->menu_provider = menu_doing([&](const ChromeContext&) {
            if (other_thread) std::thread([&] { app->request_redraw(); }).join();
            else app->request_redraw();
        });
        ASSERT_TRUE(app->update());
        EXPECT_TRUE(A::redraw_flag(*app)) << "asks for the next frame";
        app->menu_provider = std::make_shared<DefaultMenuBar>();
        ASSERT_TRUE(app->update());
        EXPECT_FALSE(A::redraw_flag(*app));
    }
}

TEST(AppUpdate, AFailingFrameKeepsTheRequestAndTheNextFrameWorks) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    bool fail = true;
    app->menu_provider = menu_doing([&](const ChromeContext&) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));  // left open by the failure
        ImGui::BeginGroup();
        if (fail) throw ValueError("menu broke");
        ImGui::EndGroup();
        ImGui::PopStyleColor();
    });
    for (const bool requested : {true, false}) {
        A::set_redraw_flag(*app, requested);
        EXPECT_THROW(app->update(), ValueError);
        EXPECT_EQ(A::redraw_flag(*app), requested);
        EXPECT_FALSE(ImGui::GetCurrentContext()->WithinFrameScope) << "the Dear ImGui frame was closed";
    }
    fail = false;
    EXPECT_TRUE(app->update());
}

TEST(AppUpdate, AFailingTaskIsWrittenToStandardErrorAndTheFrameGoesOn) {
    FakeApp app;
    A::dispatcher(*app).submit_ui("boom", [] { throw ValueError("no such file"); });
    ::testing::internal::CaptureStderr();
    const bool drawn = app->update();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(drawn);
    EXPECT_NE(err.find("ValueError: no such file"), std::string::npos) << err;
}

// ------------------------------------------------------------------ the frame loop

TEST(AppRun, ContinuousModePacesFromTheFrameStart) {
    struct Case {
        double target_fps;
        std::vector<double> sleeps;  // per frame (the fake frame takes no time)
    };
    for (const Case& c : {Case{60.0, {1.0 / 60, 1.0 / 60}}, Case{0.0, {}}, Case{-5.0, {}}, Case{1e-7, {}}}) {
        SCOPED_TRACE(c.target_fps);
        FakeApp app([&](AppConfig& cfg) { cfg.target_fps = c.target_fps; });
        // Set while the second frame polls: that frame is drawn, the loop's next close test ends it.
        app.ws->on_events = [&] { app.ws->should_close = app.ws->frames >= 1; };
        app->run();
        EXPECT_EQ(app.ws->frames, 2);
        ASSERT_EQ(app.ws->sleeps.size(), c.sleeps.size());
        for (std::size_t i = 0; i < c.sleeps.size(); ++i) EXPECT_NEAR(app.ws->sleeps[i], c.sleeps[i], 1e-9);
        EXPECT_TRUE(app.ws->waits.empty());
        EXPECT_EQ(app.ws->count("terminate"), 1) << "shut down once";
    }
}

TEST(AppRun, AnUnknownModeDrawsBackToBack) {
    FakeApp app([](AppConfig& c) { c.render_mode = "Continuous"; });
    app.ws->on_events = [&] { app.ws->should_close = app.ws->frames >= 4; };
    app->run();
    EXPECT_EQ(app.ws->frames, 5);
    EXPECT_TRUE(app.ws->sleeps.empty());
    EXPECT_TRUE(app.ws->waits.empty());
}

TEST(AppRun, OnDemandWaitsWithoutDrawingUntilAskedFor) {
    FakeApp app([](AppConfig& c) { c.render_mode = RENDER_ON_DEMAND; });
    int waits = 0;
    app.ws->on_events = [&] {
        if (app.ws->calls.back() == "wait_events_timeout") ++waits;
        app.ws->should_close = waits >= 6;
    };
    app->run();
    EXPECT_EQ(app.ws->frames, 1) << "the first frame only";
    EXPECT_EQ(app.ws->waits, std::vector<double>(6, 0.05));
}

TEST(AppRun, OnDemandDrawsAfterAnEarlyWakeAndAfterATimersRequest) {
    FakeApp app([](AppConfig& c) { c.render_mode = RENDER_ON_DEMAND; });
    // Waits of the full 0.05 s, then one cut short by input, then full ones.
    app.ws->wait_lengths = {0.05, 0.05, 0.01, 0.05, 0.05, 0.05};
    std::vector<int> fired_in_frame;
    // Due after 0.2 s on the loop's clock: fired by the tick after a wait,
    // its interface-lane callback asks for the frame in which it runs.
    app->scheduler.once(0.2, mosaro::ui([&] { fired_in_frame.push_back(app.ws->frames); }));
    app.ws->on_events = [&] { app.ws->should_close = app.ws->waits.size() >= 8; };
    app->run();
    // Frames: the first; after the early wake (3rd wait); after the timer (4th wait, t = 0.16 + ...).
    EXPECT_EQ(app.ws->frames, 3);
    EXPECT_EQ(fired_in_frame, (std::vector<int>{2})) << "ran in the frame that followed its tick";
}

TEST(AppRun, IdleWaitsNeverSpinNorGoNegative) {
    for (const double idle : {0.0, -1.0, std::nan(""), 0.0005}) {
        SCOPED_TRACE(idle);
        FakeApp app([&](AppConfig& c) {
            c.render_mode = RENDER_ON_DEMAND;
            c.idle_wait_s = idle;
        });
        app.ws->on_events = [&] { app.ws->should_close = app.ws->waits.size() >= 3; };
        app->run();
        EXPECT_EQ(app.ws->waits, std::vector<double>(3, 0.001));
        EXPECT_EQ(app.ws->frames, 1) << "full-length waits count as time-outs";
    }
}

TEST(AppRun, ARequestFromAnotherThreadEndsTheWait) {
    // The real window system ends the wait when posted an empty event; the
    // fake counts the posts. A request while the loop waits posts one; a
    // request while it draws does not.
    FakeApp app([](AppConfig& c) { c.render_mode = RENDER_ON_DEMAND; });
    app.ws->on_events = [&] {
        if (app.ws->calls.back() != "wait_events_timeout") return;
        if (app.ws->waits.size() == 1) {
            // Inside the wait: the loop is waiting now.
            std::thread([&] { app->request_redraw(); }).join();
            app.ws->time = app.ws->time - 0.049;  // the wait ended at once
        }
        app.ws->should_close = app.ws->waits.size() >= 2;
    };
    app->run();
    EXPECT_EQ(app.ws->empty_events.load(), 1);
    EXPECT_EQ(app.ws->frames, 2);
}

TEST(AppRun, AnErrorEndsTheLoopAfterShutdown) {
    FakeApp app;
    app->status_provider = make_status_bar_provider(
        [&](const ChromeContext&) -> float {
            if (app.ws->frames == 2) throw RuntimeError("status broke");
            return 20.0f;
        },
        {});
    try {
        app->run();
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "status broke");
    }
    EXPECT_EQ(app.ws->count("destroy_window"), 1);
    EXPECT_EQ(app.ws->count("terminate"), 1);
    EXPECT_THROW(App::active(), RuntimeError) << "shut down";
}

TEST(AppFps, SmoothedRateOfDrawnFrames) {
    FakeApp app;
    struct Step {
        double dt;
        double fps;
    };
    // The first sample is measured from construction and taken whole.
    const std::vector<Step> steps = {{0.5, 2.0}, {0.1, 2.0 * 0.9 + 10.0 * 0.1}, {0.0, 2.8 * 0.9},
                                     {1e-10, 2.52 * 0.9}, {0.25, 2.268 * 0.9 + 4.0 * 0.1}};
    for (const Step& s : steps) {
        app.ws->time = app.ws->time + s.dt;
        EXPECT_NEAR(A::compute_fps(*app), s.fps, 1e-9) << "dt " << s.dt;
    }
}

// ------------------------------------------------------------------ drops

TEST(AppDrop, FilteredPathsReachTheHandlerAndEveryDropAsksForAFrame) {
    FakeApp app;
    app->create_window();
    std::vector<DropEvent> events;
    app->set_drop_handler([&](const DropEvent& e) { events.push_back(e); });

    struct Case {
        std::vector<const char*> paths;
        std::vector<std::string> handed;  // empty: no event
    };
    const std::vector<Case> cases = {
        {{"", nullptr, "/tmp/a.png"}, {"/tmp/a.png"}},
        {{"/x", "/y", "/x"}, {"/x", "/y", "/x"}},
        {{"", nullptr}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        events.clear();
        A::set_redraw_flag(*app, false);
        app.ws->drop(c.paths);
        EXPECT_TRUE(A::redraw_flag(*app));
        if (c.handed.empty()) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].paths, c.handed);
            EXPECT_EQ(events[0].window, app.ws->window());
        }
    }
    app->set_drop_handler(nullptr);
    A::set_redraw_flag(*app, false);
    app.ws->drop({"/tmp/b"});
    EXPECT_TRUE(A::redraw_flag(*app)) << "without a handler a drop only asks for a frame";
}

TEST(AppDrop, AHandlersErrorLeavesTheFrameAfterPolling) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    app->set_drop_handler([](const DropEvent&) { throw ValueError("cannot open that"); });
    app.ws->on_events = [&] { app.ws->drop({"/tmp/a"}); };
    A::set_redraw_flag(*app, false);
    app.ws->calls.clear();
    EXPECT_THROW(app->update(), ValueError);
    EXPECT_EQ(without(app.ws->calls, "make_context_current"), (std::vector<std::string>{"poll_events"}))
        << "raised once polling returned";
    EXPECT_FALSE(A::redraw_flag(*app)) << "the failed drop asked for nothing";
    app.ws->on_events = nullptr;
    EXPECT_TRUE(app->update()) << "raised once";
}

// ------------------------------------------------------------------ shutdown

TEST(AppShutdown, WithoutAWindowWritesNothingAndTouchesNoContext) {
    FakeApp app;
    app->shutdown();
    app->shutdown();
    EXPECT_TRUE(app.ws->calls.empty());
    EXPECT_FALSE(fs::exists(app.settings_file()));
    EXPECT_THROW(App::active(), RuntimeError);
}

TEST(AppShutdown, SavesGeometryAndThemeThenReleasesInOrder) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    app->set_theme(theme_light());
    app.ws->rect = {40, 30, 1000, 700};
    app.ws->calls.clear();
    app->shutdown();
    EXPECT_EQ(without(app.ws->calls, "make_context_current"),
              (std::vector<std::string>{"shutdown_gui_backends", "clear_drop_callback", "destroy_window",
                                        "terminate"}));
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    const AppSettings saved = SettingsStorage{}.load(app.settings_file());
    EXPECT_EQ(saved, (AppSettings{.window_pos = std::array<int, 2>{40, 30},
                                  .window_size = std::array<int, 2>{1000, 700},
                                  .theme_name = "light"}));

    app.ws->calls.clear();
    app->shutdown();
    EXPECT_TRUE(app.ws->calls.empty()) << "a second call saves and releases nothing";
}

TEST(AppShutdown, NothingOpensTheWindowAgain) {
    // The worker is stopped and the panes let go: the application is done.
    for (const bool had_window : {true, false}) {
        SCOPED_TRACE(had_window ? "after a window" : "without a window");
        FakeApp app;
        if (had_window) {
            ASSERT_TRUE(app->update());
        }
        app->shutdown();
        app.ws->calls.clear();
        app.ws->should_close = true;  // so that a frame loop, were it to start, ends
        const std::vector<std::function<void()>> openers = {
            [&] { app->update(); }, [&] { app->run(); }, [&] { app->create_window(); },
            [&] { app->set_blueprint(Blueprint({TextTile{.id = "t"}}, LayoutH({"t"}))); }};
        for (const auto& open : openers) {
            try {
                open();
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError& e) {
                EXPECT_STREQ(e.what(), "App was shut down. Create a new App().");
            }
        }
        EXPECT_TRUE(app.ws->calls.empty()) << "no window-system call";
        EXPECT_EQ(A::window(*app), nullptr);
    }
}

TEST(AppShutdown, LeavesAnotherDearImGuiContextCurrent) {
    ImGuiContext* other = ImGui::CreateContext();
    {
        FakeApp app;
        ASSERT_TRUE(app->update());
        ImGui::SetCurrentContext(other);  // e.g. a second window's
        app->shutdown();
        EXPECT_EQ(ImGui::GetCurrentContext(), other);
    }
    ImGui::DestroyContext(other);
}

TEST(AppShutdown, ACustomThemeIsSavedWithoutAName) {
    FakeApp app;
    ASSERT_TRUE(app->update());
    Theme custom = theme_dark();
    custom.rounding = 7.0;
    app->set_theme(custom);
    app->shutdown();
    EXPECT_NE(dumps_json(SettingsStorage{}.load(app.settings_file()).to_dict()).find("\"theme_name\": null"),
              std::string::npos);
}

TEST(AppShutdown, AnUnwritableSettingsFolderDoesNotStopIt) {
    // A file where the folder should be: no folder can be made there (also
    // for a user whom permissions do not stop).
    TempDir dir;
    std::ofstream(dir.path() / "occupied") << "a file";
    auto ws = std::make_shared<mosaro::testing::FakeWindowSystem>();
    AppConfig c = test_config(dir.path());
    c.settings_path = (dir.path() / "occupied" / "deeper" / "settings.json").string();
    App app(c, ws);
    ASSERT_TRUE(app.update());
    EXPECT_NO_THROW(app.shutdown());
    EXPECT_EQ(ws->count("terminate"), 1);
    EXPECT_THROW(App::active(), RuntimeError);
}

// A lost save is said in one line on standard error, once, while the
// shutdown goes on: in one wording, which says that the settings were not
// saved, names the file and gives the reason. So is a refused file that the
// save replaced and kept aside.
TEST(AppShutdown, EverySaveThatFailsIsSaidOnce) {
    // Where the window is asked for at shutdown, it cannot be had.
    struct NoWindowRect : mosaro::testing::FakeWindowSystem {
        platform::ScreenRect window_rect(GLFWwindow* window) override {
            if (fail) throw RuntimeError("the window is gone");
            return FakeWindowSystem::window_rect(window);
        }
        bool fail = false;
    };
    struct Case {
        const char* what;
        // Puts things in `dir`; gives the settings path and the start of the line said.
        std::function<std::pair<fs::path, std::string>(const fs::path& dir)> make;
        bool no_window_rect = false;
    };
    const std::vector<Case> cases = {
        {"a file where the folder goes",
         [](const fs::path& dir) {
             std::ofstream(dir / "home-mosaro") << "a file";
             const fs::path path = dir / "home-mosaro" / "settings.json";
             return std::pair{path, settings_not_saved(path, "cannot create its folder " +
                                                                 quote_string((dir / "home-mosaro").string()) + ": ")};
         }},
        {"a FIFO at the path",
         [](const fs::path& dir) {
             const fs::path path = dir / "settings.json";
             if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             return std::pair{path,
                              settings_not_saved(path, "it is a FIFO, not a regular file; it was left alone") + "\n"};
         }},
        {"a refused file that cannot be kept aside",
         [](const fs::path& dir) {
             std::ofstream(dir / "settings.json") << "{broken";
             fs::create_directories(dir / "settings.json.bad" / "occupied");
             const fs::path path = dir / "settings.json";
             return std::pair{path, settings_not_saved(path, "it could not be read (ValueError: ")};
         }},
        {"no window geometry",
         [](const fs::path& dir) {
             const fs::path path = dir / "settings.json";
             return std::pair{path, settings_not_saved(path, "RuntimeError: the window is gone") + "\n"};
         },
         true},
        {"a refused file kept aside (saved)",
         [](const fs::path& dir) {
             std::ofstream(dir / "settings.json") << "{broken";
             return std::pair{dir / "settings.json",
                              "Settings file " + quote_string((dir / "settings.json").string()) + " could not be read ("};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto [path, said] = c.make(dir.path());
        auto ws = std::make_shared<NoWindowRect>();
        AppConfig config = test_config(dir.path());
        config.settings_path = path.string();
        App app(config, ws);
        ASSERT_TRUE(app.update());
        ws->fail = c.no_window_rect;
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(app.shutdown());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(said, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
        EXPECT_EQ(ws->count("terminate"), 1);
        EXPECT_THROW(App::active(), RuntimeError);
    }
}

// Saying a lost save needs no exception being handled: it is given the error.
TEST(AppShutdown, ALostSaveIsSaidAlsoOutsideAHandler) {
    FakeApp app;
    const fs::path path = app.settings_file();
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(RuntimeError("the window is gone")), "RuntimeError: the window is gone"},
        {std::make_exception_ptr(FileError("Cannot write it: Permission denied", "Permission denied")),
         "Permission denied"},
        {std::make_exception_ptr(42), "Exception: unknown error"},
        {nullptr, "Exception: unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // In a process of its own: a failure here would end the program.
        const std::string said = mosaro::test::in_child_process([&] {
            ::testing::internal::CaptureStderr();
            A::say_settings_not_saved(*app, c.first);
            return ::testing::internal::GetCapturedStderr();
        });
        EXPECT_EQ(said, settings_not_saved(path, c.second) + "\n");
    }
}

TEST(AppShutdown, TheDestructorShutsDownWhatIsOpen) {
    auto app = std::make_unique<FakeApp>();
    ASSERT_TRUE((*app)->update());
    const auto ws = app->ws;
    const fs::path settings = app->settings_file();
    app->app.reset();
    EXPECT_EQ(ws->count("destroy_window"), 1);
    EXPECT_EQ(ws->count("terminate"), 1);
    EXPECT_TRUE(fs::exists(settings));
    EXPECT_THROW(App::active(), RuntimeError);
}

TEST(AppShutdown, ABackgroundTaskStillRunningNeverReachesTheGoneApplication) {
    // The worker outlives the application by a task longer than the
    // dispatcher's join time-out; its activity hook fires afterwards.
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    {
        FakeApp app;
        A::dispatcher(*app).submit_bg("slow", [&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }  // the dispatcher gave up waiting after its time-out and left the worker running
    release = true;
    for (int i = 0; i < 400 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the hook ran on the worker, touching no App
}

TEST(AppShutdown, ALateTaskHoldingTheActionsNeverReachesTheGoneApplication) {
    // What a widget's background callback holds, its context's actions, asks
    // for a frame after the application is gone.
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    {
        FakeApp app;
        app->registry.register_kind(
            "holder", [](TileBuildContext& ctx) { return ctx.world.create(); },
            [&](TileRenderContext& ctx) {
                ctx.dispatcher->submit_bg("late", [actions = ctx.actions, &release, &finished] {
                    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    actions->request_redraw();
                    finished = true;
                });
            });
        app->set_blueprint(Blueprint({TileSpec{.id = "h", .kind = "holder"}}, Tabs({"h"})));
        ASSERT_TRUE(app->update());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }  // the dispatcher gave up waiting for the task
    release = true;
    for (int i = 0; i < 400 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished.load());
}

TEST(AppShutdown, EveryActionATaskKeepsFindsTheGoneApplicationGone) {
    // The application lives in storage of the test's own, which is scribbled
    // over once it is gone: an action that still reached it would read the
    // scribble, not an application.
    TempDir dir;
    alignas(App) unsigned char storage[sizeof(App)];
    App* app = new (storage) App(test_config(dir.path()), std::make_shared<mosaro::testing::FakeWindowSystem>());
    std::shared_ptr<const AppActions> kept;
    app->registry.register_kind(
        "holder", [](TileBuildContext& ctx) { return ctx.world.create(); },
        [&](TileRenderContext& ctx) { kept = ctx.actions; });
    app->set_blueprint(Blueprint({TileSpec{.id = "h", .kind = "holder"}}, Tabs({"h"})));
    ASSERT_TRUE(app->update());
    ASSERT_NE(kept, nullptr);
    app->~App();
    std::memset(storage, 0xA5, sizeof storage);

    kept->request_redraw();
    kept->reset_layout();
    kept->set_theme(theme_light());
    std::thread([&] {
        kept->reset_layout();
        kept->set_theme(theme_dark());
    }).join();
}

}  // namespace
