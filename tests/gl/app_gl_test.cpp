// The application on a real window (under Xvfb when there is no display):
// start, frames, the on-demand loop waking for a background result, settings
// saved at shutdown and restored at the next start, file drops, shutdown.
#include "gl_test_support.hpp"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "demo_app.hpp"
#include "mosaro/app.hpp"
#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"
#include "mosaro/tiles/image_tile.hpp"
#include "node_editor_gui/toolbar_fixture.hpp"
#include "support/text_contrast.hpp"

namespace mosaro {
// The dispatcher is private to App; this test hands it background work.
struct AppTestAccess {
    static CoalescingDispatcher& dispatcher(App& a) { return a._dispatcher; }
    static GLFWwindow* window(const App& a) { return a._window; }
    static ImGuiContext* imgui_context(const App& a) { return a._imgui_ctx; }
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

// The real window system, reading each frame back just before it is shown:
// the window's back buffer, with that window's own context current (the one
// current before is current again afterwards).
class ReadBackWindowSystem final : public platform::WindowSystem {
public:
    std::map<GLFWwindow*, platform::Image> shown;

    bool init() override { return _real->init(); }
    void terminate() override { _real->terminate(); }
    platform::OpenedWindow create_window(const platform::WindowRequest& r) override { return _real->create_window(r); }
    void destroy_window(GLFWwindow* w) override { _real->destroy_window(w); }
    void make_context_current(GLFWwindow* w) override { _real->make_context_current(w); }
    void swap_interval(int i) override { _real->swap_interval(i); }
    void set_drop_callback(GLFWwindow* w, DropCallback cb) override { _real->set_drop_callback(w, std::move(cb)); }
    std::vector<platform::ScreenRect> monitor_work_areas() override { return _real->monitor_work_areas(); }
    platform::ScreenRect window_rect(GLFWwindow* w) override { return _real->window_rect(w); }
    void set_window_size(GLFWwindow* w, int width, int height) override { _real->set_window_size(w, width, height); }
    void set_window_pos(GLFWwindow* w, int x, int y) override { _real->set_window_pos(w, x, y); }
    void set_window_icon(GLFWwindow* w, int width, int height, const unsigned char* rgba) override {
        _real->set_window_icon(w, width, height, rgba);
    }
    bool window_should_close(GLFWwindow* w) override { return _real->window_should_close(w); }
    void poll_events() override { _real->poll_events(); }
    void wait_events_timeout(double t) override { _real->wait_events_timeout(t); }
    void post_empty_event() override { _real->post_empty_event(); }
    void swap_buffers(GLFWwindow* w) override {
        GLFWwindow* const was = glfwGetCurrentContext();
        glfwMakeContextCurrent(w);
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(w, &width, &height);
        glReadBuffer(GL_BACK);
        shown[w] = platform::read_framebuffer(width, height);
        glfwMakeContextCurrent(was);
        _real->swap_buffers(w);
    }
    void init_gui_backends(GLFWwindow* w, const std::string& glsl) override { _real->init_gui_backends(w, glsl); }
    void shutdown_gui_backends() override { _real->shutdown_gui_backends(); }
    void new_gui_frame() override { _real->new_gui_frame(); }
    void render_gui(GLFWwindow* w, const ImVec4& clear) override { _real->render_gui(w, clear); }
    double now() override { return _real->now(); }
    void sleep(double s) override { _real->sleep(s); }

private:
    std::shared_ptr<platform::WindowSystem> _real = platform::glfw_window_system();
};

// The share of a picture's pixels that are light (above mid-grey).
double light_share(const platform::Image& image) {
    std::size_t light = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        light += (image.rgba[i] + image.rgba[i + 1] + image.rgba[i + 2]) > 3 * 128 ? 1 : 0;
    return image.rgba.empty() ? 0.0 : static_cast<double>(light) / static_cast<double>(image.rgba.size() / 4);
}

[[noreturn]] void child_fail(const std::string& what) {
    std::fputs((what + "\n").c_str(), stderr);
    std::exit(1);
}

// Two applications in one process, a light one and a dark one, each drawing
// into its own window: when `b_opens_late`, A draws before B opens its
// window; else both open first. Each window must show its own picture.
[[noreturn]] void two_applications_draw(AppConfig light_config, AppConfig dark_config, bool b_opens_late) {
    auto ws = std::make_shared<ReadBackWindowSystem>();
    light_config.width = 500;
    dark_config.width = 420;
    App a(light_config, ws);
    a.set_theme(theme_light());
    App b(dark_config, ws);
    if (b_opens_late) {
        if (!a.update()) child_fail("A closed");
    } else {
        a.create_window();
    }
    b.create_window();
    for (int i = 0; i < 3; ++i) {
        if (!a.update()) child_fail("A closed");  // dies here in the driver when B's context is current
        if (!b.update()) child_fail("B closed");
    }
    const platform::Image& shown_a = ws->shown.at(AppTestAccess::window(a));
    const platform::Image& shown_b = ws->shown.at(AppTestAccess::window(b));
    if (shown_a.width != 500 || shown_b.width != 420) child_fail("a picture of the wrong window");
    if (light_share(shown_a) < 0.5) child_fail("A's window does not show A's light picture");
    if (light_share(shown_b) > 0.5) child_fail("B's window does not show B's dark picture");
    a.shutdown();
    b.shutdown();
    std::exit(0);
}

TEST_F(AppGl, TwoApplicationsEachDrawIntoTheirOwnWindow) {
    // A child of its own for each: the failure is a crash in the driver.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppConfig light = config();
    AppConfig dark = config();
    dark.settings_path = (dir / "dark.json").string();
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "B opens after A drew" : "both open first");
        EXPECT_EXIT(two_applications_draw(light, dark, late), ::testing::ExitedWithCode(0), "");
    }
}

// A tile that draws a plot and notes whether it was drawn.
void show_plot_tile(App& app, bool& drawn) {
    app.registry.register_kind(
        "plot", [](TileBuildContext& ctx) { return ctx.world.create(); },
        [&drawn](TileRenderContext& ctx) {
            drawn = plot_canvas::BeginPlot("##p", ctx.available);
            if (drawn) plot_canvas::EndPlot();
        });
    app.set_blueprint(Blueprint({TileSpec{.id = "p", .kind = "plot"}}, Tabs({"p"})));
}

TEST_F(AppGl, OneApplicationsShutdownLeavesAnothersPlotsDrawn) {
    AppConfig second_config = config();
    second_config.settings_path = (dir / "second.json").string();
    for (const bool first_goes : {true, false}) {
        SCOPED_TRACE(first_goes ? "the first application goes" : "the second application goes");
        auto first = std::make_unique<App>(config());
        auto second = std::make_unique<App>(second_config);
        bool first_drawn = false;
        bool second_drawn = false;
        show_plot_tile(*first, first_drawn);
        show_plot_tile(*second, second_drawn);
        ASSERT_TRUE(first->update());
        ASSERT_TRUE(second->update());
        EXPECT_TRUE(first_drawn);
        EXPECT_TRUE(second_drawn);
        std::unique_ptr<App>& going = first_goes ? first : second;
        std::unique_ptr<App>& staying = first_goes ? second : first;
        bool& staying_drawn = first_goes ? second_drawn : first_drawn;
        going->shutdown();
        staying_drawn = false;
        ASSERT_TRUE(staying->update());
        EXPECT_TRUE(staying_drawn) << "the plot context went with the other application";
        EXPECT_NE(plot_canvas::GetCurrentContext(), nullptr);
        staying->shutdown();
        EXPECT_EQ(plot_canvas::GetCurrentContext(), nullptr) << "the last one's context went with it";
    }
}

// GLFW reports every window's events while any application polls: a key
// typed into B's window goes to B's Dear ImGui context, whichever is current.
TEST_F(AppGl, AWindowsInputReachesItsOwnApplication) {
    AppConfig second_config = config();
    second_config.settings_path = (dir / "second.json").string();
    App a(config());
    App b(second_config);
    ASSERT_TRUE(a.update());
    ASSERT_TRUE(b.update());
    GLFWwindow* const window_b = AppTestAccess::window(b);
    // The callback GLFW would call for a character typed into B, taken and put back.
    const GLFWcharfun on_char = glfwSetCharCallback(window_b, nullptr);
    glfwSetCharCallback(window_b, on_char);
    ASSERT_NE(on_char, nullptr);
    ImGui::SetCurrentContext(AppTestAccess::imgui_context(a));  // as while A polls
    on_char(window_b, 'x');
    EXPECT_EQ(ImGui::GetCurrentContext(), AppTestAccess::imgui_context(a));
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0) << "B's key went to A";
    ImGui::SetCurrentContext(AppTestAccess::imgui_context(b));
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], ImWchar('x'));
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

namespace {

// The graph editor's side panel as the last frame drew it: its window and
// its tab bar.
struct SidePanelSeen {
    ImGuiWindow* window = nullptr;
    ImGuiTabBar* tabs = nullptr;

    static SidePanelSeen find() {
        SidePanelSeen p;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("##node_graph_inspector") != std::string_view::npos &&
                std::string_view(w->Name).find("##node_graph_inspector/") == std::string_view::npos)
                p.window = w;
        for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
            if (ImGuiTabBar* bar = GImGui->TabBars.TryGetMapData(i); bar && bar->Tabs.Size == 5) p.tabs = bar;
        return p;
    }
    ImGuiTabItem* tab(std::string_view name) const {
        for (ImGuiTabItem& t : tabs->Tabs)
            if (tabs->GetTabName(&t) == name) return &t;
        return nullptr;
    }
    // The tab names the bar does not show whole.
    std::vector<std::string> cut_tabs() const {
        std::vector<std::string> cut;
        for (ImGuiTabItem& t : tabs->Tabs) {
            const float left = tabs->BarRect.Min.x + t.Offset - tabs->ScrollingAnim;
            if (left < tabs->BarRect.Min.x - 0.5f || left + t.Width > tabs->BarRect.Max.x + 0.5f)
                cut.emplace_back(tabs->GetTabName(&t));
        }
        return cut;
    }
    // The node table of the Run tab as the last frame drew it, or null.
    ImGuiTable* run_table() const {
        ImGuiTable* found = nullptr;
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
            if (ImGuiTable* t = GImGui->Tables.TryGetMapData(i);
                t && t->ColumnsCount == 5 && t->OuterWindow == window &&
                (!found || t->LastFrameActive > found->LastFrameActive))
                found = t;
        return found && found->LastFrameActive >= GImGui->FrameCount - 1 ? found : nullptr;
    }
};

// Selects the tabs of the demo's graph editor one by one, in each of the
// themes, and checks that the side panel shows all five tab names whole
// (all_tab_names) or else the selected one, whichever tab is selected, and
// that the Run and Preview tabs are read whole: scrolled down through each (and sideways through a table that
// scrolls so), every button, filter, heading and hint is drawn whole within
// the panel, and the node table's Type column shows each type name whole.
// A hint may wrap onto several lines. Returns whether the node table
// scrolled sideways.
bool expect_run_and_preview_tabs_whole(App& app, const std::vector<Theme>& themes, bool all_tab_names) {
    bool sideways = false;
    const std::vector<std::string> run_tab_texts = {
        "Execution (prototype)", "Stop on error", "Run Graph", "Run Selected", "Continue", "Step",
        "Clear Cache", "Step (from top)", "Nodes", "ok", "cached", "skipped", "error", "none",
        "Focus first error", "ID", "Type", "Status", "ms", "BP", "Select a node to inspect outputs."};
    const std::string preview_hint = "Select a node, run the graph, then preview an output.";
    const std::vector<std::string> type_names = {"math.number", "math.add", "math.multiply", "note"};
    for (const Theme& theme : themes) {
        SCOPED_TRACE(mosaro::to_string(theme.fg));
        app.set_theme(theme);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(app.update());
        SidePanelSeen panel = SidePanelSeen::find();
        EXPECT_TRUE(panel.window && panel.tabs);
        if (!panel.window || !panel.tabs) return sideways;
        // A bar that scrolls to its selected tab does so in a fraction of a second.
        const auto settle = [&] {
            for (int i = 0; i < 50 && panel.tabs->ScrollingAnim != panel.tabs->ScrollingTarget; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                app.update();
            }
            panel = SidePanelSeen::find();
        };
        settle();
        const auto expect_tab_names_whole = [&](const char* selected) {
            const std::vector<std::string> cut = panel.cut_tabs();
            if (all_tab_names) EXPECT_EQ(cut, std::vector<std::string>{}) << "with " << selected;
            else EXPECT_EQ(std::count(cut.begin(), cut.end(), selected), 0) << selected << " is cut";
        };
        expect_tab_names_whole("Inspector");

        // The texts of a tab drawn whole within the panel (within their
        // column for the type names), as it is scrolled from its top to its
        // end, and a table that scrolls sideways from its left to its right.
        const auto select_and_read = [&](const char* tab) {
            panel.tabs->NextSelectedTabId = panel.tab(tab)->ID;
            for (int i = 0; i < 4; ++i) app.update();
            settle();
            expect_tab_names_whole(tab);
            std::set<std::string> whole;
            const auto read = [&](const ImGuiWindow* window, const ImGuiTable* table) {
                editor_test::DrawnText drawn = editor_test::drawn_text(window->DrawList);
                std::replace(drawn.text.begin(), drawn.text.end(), '\n', ' ');  // a wrapped hint reads on
                const ImRect view = window->InnerClipRect;
                const auto seen_whole = [&](const std::string& text, float right) {
                    for (int n = 0; const auto box = drawn.find(text, n); ++n)
                        if (box->Min.x >= view.Min.x - 0.5f && box->Max.x <= right + 0.5f &&
                            box->Min.y >= view.Min.y && box->Max.y <= view.Max.y)
                            whole.insert(text);
                };
                for (const std::string& text : run_tab_texts) seen_whole(text, view.Max.x);
                seen_whole(preview_hint, view.Max.x);
                if (table)
                    for (const std::string& text : type_names)
                        seen_whole(text, std::min(view.Max.x, table->Columns[1].ClipRect.Max.x));
            };
            // Steps that show every text of up to four lines whole at one of them.
            const float step =
                std::max(60.0f, panel.window->InnerClipRect.GetHeight() - 4.0f * 1.5f * ImGui::GetFontSize());
            for (float y = 0.0f; y <= panel.window->ScrollMax.y + step; y += step) {
                ImGui::SetScrollY(panel.window, y);
                app.update();
                app.update();
                panel = SidePanelSeen::find();
                ImGuiTable* table = panel.run_table();
                read(panel.window, table);
                if (!table || table->InnerWindow == panel.window) continue;
                sideways = true;
                for (float x = 0.0f; x <= table->InnerWindow->ScrollMax.x + 60.0f; x += 60.0f) {
                    ImGui::SetScrollX(table->InnerWindow, x);
                    app.update();
                    app.update();
                    panel = SidePanelSeen::find();
                    table = panel.run_table();
                    read(table->InnerWindow, table);
                }
                ImGui::SetScrollX(table->InnerWindow, 0.0f);
            }
            return whole;
        };
        const std::set<std::string> run_tab = select_and_read("Run");
        for (const std::vector<std::string>* texts : {&run_tab_texts, &type_names})
            for (const std::string& text : *texts) EXPECT_TRUE(run_tab.contains(text)) << text << " is cut or missing";
        EXPECT_TRUE(select_and_read("Preview").contains(preview_hint)) << "the Preview tab's hint is cut or missing";
        select_and_read("Inspector");
    }
    return sideways;
}

}  // namespace

// At the demo's default size, in every preset, the graph editor's side
// panel shows every tab name whole and its Run and Preview tabs are read
// whole, without scrolling sideways.
TEST_F(AppGl, TheDemosRunTabIsInViewAndWholeAtTheDefaultSize) {
    AppConfig c = config();
    c.width = 1280;
    c.height = 720;
    c.font_path.clear();  // the fonts users see
    App app(c);
    demo::start_demo(app);
    EXPECT_FALSE(expect_run_and_preview_tabs_whole(app, {theme_dark(), theme_light(), theme_debug()}, true))
        << "the node table scrolls sideways";
    app.shutdown();
}

// In the smallest window users pick (640 x 480) the panel is at its least
// width: the Run and Preview tabs still cut no word, in the dark and the
// light preset. Hints wrap, buttons that do not fit side by side go to the
// next line, and the node table's columns keep their words whole.
TEST_F(AppGl, TheDemosRunAndPreviewTabsCutNoWordAtTheSmallestPanel) {
    AppConfig c = config();
    c.width = 640;
    c.height = 480;
    c.font_path.clear();
    App app(c);
    demo::start_demo(app);
    expect_run_and_preview_tabs_whole(app, {theme_dark(), theme_light()}, false);
    EXPECT_EQ(SidePanelSeen::find().window->Size.x, 260.0f) << "the panel at its least width";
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
