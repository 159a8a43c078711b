// The application on a real window (under Xvfb when there is no display):
// start, frames, the on-demand loop waking for a background result, settings
// saved at shutdown and restored at the next start, file drops, shutdown.
#include "gl_test_support.hpp"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "demo_app.hpp"
#include "mosaro/app.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "support/text_contrast.hpp"

namespace mosaro {
// The dispatcher is private to App; this test hands it background work.
struct AppTestAccess {
    static CoalescingDispatcher& dispatcher(App& a) { return a._dispatcher; }
};
}  // namespace mosaro

namespace {

using namespace mosaro;
namespace fs = std::filesystem;
using mosaro::testing::have_display;
using Clock = std::chrono::steady_clock;

class AppGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no display";
        // Says why GLFW fails, when it does.
        glfwSetErrorCallback(
            [](int code, const char* text) { std::fprintf(stderr, "GLFW error 0x%x: %s\n", code, text); });
        std::string templ = (fs::temp_directory_path() / "mosaro-app-gl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    AppConfig config() const {
        AppConfig c;
        c.width = 640;
        c.height = 400;
        c.vsync = false;
        c.settings_path = (dir / "settings.json").string();
        // Dear ImGui's built-in font: quicker than the CJK atlas (one test loads that).
        c.font_path = (dir / "no-font.ttf").string();
        return c;
    }

    fs::path dir;
};

TEST_F(AppGl, StartsDrawsAndShutsDownTwice) {
    AppConfig c = config();
    c.font_path.clear();  // the assets' fonts
    App app(c);  // asks for OpenGL 4.6 first: the fallback gives what the driver has
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.update());
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    // The fonts from the assets folder were loaded, the icon font merged,
    // and the atlas's pixels let go once in a texture.
    const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    if (fs::exists(fs::path(MOSARO_ASSETS_DIR) / "fonts" / "WenQuanWeiMiHei.ttf")) {
        ASSERT_EQ(fonts.ConfigData.Size, 2);
        EXPECT_EQ(fonts.Fonts[0]->FindGlyphNoFallback(0x4E2D) != nullptr, true) << "a CJK glyph";
        EXPECT_EQ(fonts.Fonts[0]->FindGlyphNoFallback(0xF594) != nullptr, true) << "the Dark item's icon";
    }
    EXPECT_NE(fonts.TexID, nullptr);
    EXPECT_EQ(fonts.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(fonts.TexPixelsAlpha8, nullptr);

    app.shutdown();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_THROW(App::active(), RuntimeError);
    EXPECT_NO_THROW(app.shutdown());
}

// Whether GLFW is initialised: its clock answers only then.
bool glfw_initialised() {
    glfwGetError(nullptr);
    (void)glfwGetTime();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

TEST_F(AppGl, OneApplicationsShutdownLeavesAnothersWindowAlone) {
    App first(config());
    App second(config());
    ASSERT_TRUE(first.update());
    ASSERT_TRUE(second.update());
    first.shutdown();
    ASSERT_TRUE(glfw_initialised()) << "the other application's window went with GLFW";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(second.update());
    second.shutdown();
    EXPECT_FALSE(glfw_initialised()) << "the last user terminates GLFW";
}

TEST_F(AppGl, AFailedWindowSetUpLeavesAnotherApplicationsWindowAlone) {
    App live(config());
    ASSERT_TRUE(live.update());
    AppConfig bad = config();
    bad.width = 0;  // GLFW refuses the window
    App failing(bad);
    EXPECT_THROW(failing.update(), RuntimeError);
    ASSERT_TRUE(glfw_initialised());
    EXPECT_TRUE(live.update());
    failing.shutdown();
    EXPECT_TRUE(live.update());
    live.shutdown();
    EXPECT_FALSE(glfw_initialised());
}

TEST_F(AppGl, TheDemoRunsEveryTileKindAndReleasesItsTilesWithTheWindow) {
    App app(config());
    demo::start_demo(app);  // the window is made before the scene tile is built
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(app.update());
    for (const char* id : {"widgets", "inputs", "graph", "scene", "image", "notes", "about"})
        EXPECT_TRUE(App::get_tile_entity(id)) << id;
    // The graph editor opened with the starting graph and drew every node of
    // it: their positions reached the canvas, and the toolbar seeded the
    // history with that graph.
    const std::string editor = std::to_string(*App::get_tile_entity("graph")) + ":Graph:graph";
    const std::shared_ptr<StateMap> graph_state = App::get_state("graph");
    const auto graph = find_state_shared<GraphState>(*graph_state, "__node_graph__:" + editor);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->nodes.size(), 5u);
    EXPECT_EQ(graph->links.size(), 3u);
    const auto drawn = find_state_shared<IdSet>(*graph_state, "__node_graph_pos_applied__:" + editor);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->size(), graph->nodes.size());
    const auto history = find_state_shared<UndoRedo>(*graph_state, "__node_graph_history__:" + editor);
    ASSERT_NE(history, nullptr);
    ASSERT_NE(history->current, nullptr);
    EXPECT_EQ(*history->current, graph->to_dict());
    ASSERT_NE(App::scene("scene"), nullptr);
    EXPECT_TRUE(App::image_tile("image")->texture_id) << "the image was uploaded";
    EXPECT_EQ(App::image_tile("image")->error, "");
    // Shutdown releases the scene's framebuffer and the image's texture while
    // their context still exists; the tiles' components are gone afterwards.
    const Entity image = *App::get_tile_entity("image");
    app.shutdown();
    EXPECT_EQ(app.world.try_get<ImageTileCmp>(image), nullptr);
}

// The demo's words in colours of their own read on their tile as body text
// does, in every preset.
TEST_F(AppGl, TheDemosColouredWordsReadInEveryPreset) {
    AppConfig c = config();
    c.width = 1280;
    c.height = 720;
    App app(c);
    demo::start_demo(app);
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // only glyphs are textured
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        SCOPED_TRACE(mosaro::to_string(theme.fg));
        app.set_theme(theme);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.update());
        // Glyphs drawn opaque in a colour that is neither the text's nor the
        // disabled text's: the coloured words.
        const auto packed = [](const RGBA& c) { return ImGui::ColorConvertFloat4ToU32(to_imvec4(c)); };
        const RGBA tile = blend_over(theme.tab.content_bg, theme.bg);
        int glyphs = 0;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || std::string_view(w->Name).find("##widget_scroll") == std::string_view::npos) continue;
            const ImDrawList* beneath = w->ParentWindow ? w->ParentWindow->DrawList : nullptr;
            for (const mosaro::testing::TextOnFill& t : mosaro::testing::text_on_fills(*w->DrawList, w->Rect(), tile, beneath)) {
                const ImU32 colour = packed(t.text);
                if (t.text.a < 1.0 || colour == packed(theme.fg) || colour == packed(theme.fg_dim)) continue;
                ++glyphs;
                EXPECT_GE(t.contrast, 4.5) << mosaro::testing::describe(t);
            }
        }
        EXPECT_GE(glyphs, 12) << "red, green, blue and CJK drawn";
    }
    app.shutdown();
}

TEST_F(AppGl, SettingsAreSavedAtShutdownAndRestoredAtTheNextStart) {
    {
        App app(config());
        ASSERT_TRUE(app.update());
        glfwSetWindowSize(glfwGetCurrentContext(), 700, 450);
        app.set_theme(theme_light());
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.update());
        app.shutdown();
    }
    const AppSettings saved = SettingsStorage{}.load(dir / "settings.json");
    EXPECT_EQ(saved.window_size, (std::array<int, 2>{700, 450}));
    EXPECT_TRUE(saved.window_pos);
    EXPECT_EQ(saved.theme_name, "light");

    App again(config());
    EXPECT_EQ(*again.ui.theme(), theme_light());
    again.create_window();
    int w = 0;
    int h = 0;
    glfwGetWindowSize(glfwGetCurrentContext(), &w, &h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 450);
}

TEST_F(AppGl, AFileDropReachesTheHandler) {
    App app(config());
    ASSERT_TRUE(app.update());
    std::vector<std::string> dropped;
    app.set_drop_handler([&](const DropEvent& e) { dropped = e.paths; });
    // The callback GLFW would call for a drop, taken from the window and put back.
    GLFWwindow* window = glfwGetCurrentContext();
    const GLFWdropfun callback = glfwSetDropCallback(window, nullptr);
    glfwSetDropCallback(window, callback);
    ASSERT_NE(callback, nullptr);
    const char* paths[] = {"/tmp/one.png", "", "/tmp/two.png"};
    callback(window, 3, paths);
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/one.png", "/tmp/two.png"}));

    // A handler's error leaves the frame during which the files were dropped.
    app.set_drop_handler([](const DropEvent&) { throw ValueError("bad file"); });
    callback(window, 1, paths);
    EXPECT_THROW(app.update(), ValueError);
    EXPECT_TRUE(app.update());
}

TEST_F(AppGl, OnDemandSleepsAndWakesForABackgroundResult) {
    AppConfig c = config();
    c.render_mode = RENDER_ON_DEMAND;
    c.idle_wait_s = 30.0;  // far longer than the test: only the result can end a wait
    App app(c);

    std::atomic<int> frames{0};
    std::atomic<bool> result_ready{false};
    Clock::time_point result_at{};
    Clock::time_point shown_at{};
    int frames_before_result = 0;
    app.status_provider = make_status_bar_provider(
        [&](const ChromeContext&) {
            ++frames;
            if (result_ready.load() && shown_at == Clock::time_point{}) {
                shown_at = Clock::now();
                glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
            }
            return 24.0f;
        },
        {});

    int frames_settled = -1;
    std::thread producer([&] {
        // The first frames (fonts, textures, the window manager's map, focus and expose events)
        // come when they come; what matters is that once they have been drawn, the loop sleeps.
        // So wait for a quiet spell: a loop that draws on its own never has one.
        const auto quiet = std::chrono::milliseconds(300);
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
        int seen = -1;
        while (Clock::now() < give_up) {
            std::this_thread::sleep_for(quiet);
            const int now = frames.load();
            if (now > 0 && now == seen) {
                frames_settled = now;
                break;
            }
            seen = now;
        }
        frames_before_result = frames.load();
        AppTestAccess::dispatcher(app).submit_bg("result", [&] {
            result_at = Clock::now();
            result_ready = true;
        });  // the worker's activity hook asks for a frame when the task is done
    });
    const Clock::time_point started = Clock::now();
    app.run();
    producer.join();

    ASSERT_TRUE(result_ready.load());
    ASSERT_NE(shown_at, Clock::time_point{}) << "the result was never drawn";
    const double latency = std::chrono::duration<double>(shown_at - result_at).count();
    std::printf("frames while idle: %d; result shown %.1f ms after it arrived\n", frames_before_result,
                latency * 1000.0);
    ASSERT_GT(frames_settled, 0) << "the loop never rested: no frames while nothing happens";
    EXPECT_LE(frames.load(), frames_before_result + 3) << "and only the frames for the result after it";
    EXPECT_LT(latency, 15.0) << "the wait was ended for the result, not timed out";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 15.0);
}

}  // namespace
