// The application object: construction, the active application, settings
// and theme, blueprint installation, fonts, icon, window placement and calls
// from other threads. The window system is a fake; no display is needed.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include <fstream>
#include <thread>

#include "mosaro/assets.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/version.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;
using mosaro::testing::TempDir;
using mosaro::testing::test_config;
namespace fs = std::filesystem;

namespace {

using A = AppTestAccess;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read straight after. Binary mode keeps the bytes as given, NULs included, which the fake fonts
// rely on.
void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Reads through stream buffer iterators, which skip no white space, so the result can be compared
// byte for byte. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tile kind that needs nothing: one entity, drawn as its id.
void register_probe(App& app) {
    // Has to run on an application before probe_blueprint() is installed there, because installing
    // looks up the kind of each tile.
    app.registry.register_kind(
        "probe", [](TileBuildContext& ctx) { return ctx.world.create(); },
        [](TileRenderContext& ctx) { ImGui::TextUnformatted(ctx.tile_id ? ctx.tile_id->c_str() : "?"); });
}

// Gives "a" and "b" a tabs node each, so the layout has two tabs paths, and one once "b" is
// closed; the thread tests count on this. An absent theme means no override.
Blueprint probe_blueprint(std::optional<Dict> theme = std::nullopt) {
    return Blueprint({TileSpec{.id = "a", .kind = "probe"}, TileSpec{.id = "b", .kind = "probe"}},
                     LayoutH({"a", "b"}), std::move(theme));
}

// Lets a test compare the exact message in one expectation. A call that does not throw gives "(no
// error)", which then shows in the failure text; something thrown that is not a std::exception
// passes through.
std::string message_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// ------------------------------------------------------------------ construction

TEST(AppConfig, Defaults) {
    // The expected values are written out here, so changing a default in AppConfig fails this test
    // until the number is changed here too.
    const AppConfig c;
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 720);
    EXPECT_EQ(c.title, "mosaro");
    EXPECT_TRUE(c.vsync);
    EXPECT_EQ(c.gl_major, 4);
    EXPECT_EQ(c.gl_minor, 6);
    EXPECT_EQ(c.glsl_version, "#version 330 core");
    EXPECT_EQ(c.render_mode, "continuous");
    EXPECT_EQ(c.target_fps, 60.0);
    EXPECT_EQ(c.idle_wait_s, 0.05);
    EXPECT_EQ(c.bg_thread_interval_s, 0.005);
    EXPECT_TRUE(c.settings_path.empty() && c.icon_path.empty() && c.font_path.empty() && c.icon_font_path.empty());
    EXPECT_EQ(c.font_size_px, 18.0);
    EXPECT_EQ(c.dpi_scale, 1.0);
    EXPECT_STREQ(VERSION, "0.1.0");
}

TEST(App, ConstructionOpensNoWindowAndBecomesActive) {
    // Asked before the FakeApp is made, when no application may be active. This also fails if an
    // earlier test in the same process left one behind.
    EXPECT_EQ(message_of([] { App::active(); }), "No active App instance. Create App() first.");
    FakeApp app([](AppConfig& c) { c.title = "Viewer"; });
    EXPECT_EQ(&App::active(), app.app.get());
    EXPECT_EQ(app->config.title, "Viewer");
    EXPECT_TRUE(app.ws->calls.empty()) << "no window-system call during construction";
    EXPECT_EQ(A::window(*app), nullptr);
    // A new application starts with a redraw requested, which is why tests that look for a later
    // request lower the flag first.
    EXPECT_TRUE(A::redraw_flag(*app));
    EXPECT_TRUE(std::dynamic_pointer_cast<DefaultMenuBar>(app->menu_provider));
    EXPECT_TRUE(std::dynamic_pointer_cast<DefaultStatusBar>(app->status_provider));
    EXPECT_EQ(app->keymap.bindings().size(), 4u);
    EXPECT_FALSE(fs::exists(app.settings_file())) << "construction writes nothing";
}

TEST(App, TheNewestLiveApplicationIsActive) {
    FakeApp first;
    {
        FakeApp second;
        EXPECT_EQ(&App::active(), second.app.get());
        // Shutting down an application gives up the active place only if it holds it. Here the
        // second one does, so active() must go on returning it.
        first->shutdown();  // no longer the active one: changes nothing
        EXPECT_EQ(&App::active(), second.app.get());
        second->shutdown();
        EXPECT_THROW(App::active(), RuntimeError) << "the first is not brought back";
        second->shutdown();  // twice is fine
    }
    // An application destroyed without shutdown gives up its place too.
    auto third = std::make_unique<FakeApp>();
    EXPECT_EQ(&App::active(), third->app.get());
    // Destroys the FakeApp and its App without a call to shutdown(), so the destructor itself has
    // to clear the active place; otherwise active() would return a dangling reference.
    third.reset();
    EXPECT_THROW(App::active(), RuntimeError);
}

TEST(App, NeedsAWindowSystem) {
    TempDir dir;
    // A null window system is refused by the constructor. The next line checks that the half-made
    // object did not register itself before throwing.
    EXPECT_THROW(App(test_config(dir.path()), nullptr), ValueError);
    EXPECT_THROW(App::active(), RuntimeError) << "a failed construction never becomes active";
}

// ------------------------------------------------------------------ settings and theme

TEST(AppSettingsLoad, FileContentChoosesTheFirstTheme) {
    struct Case {
        std::optional<std::string> file;  // none: no file
        Theme theme;
        std::string name;
    };
    // Only the last row names a known theme other than the default, and its further key does not
    // disturb that. Text that is not JSON, JSON that is not an object, an unknown name and "Light"
    // with a capital all give dark, so names are matched case-sensitively and a bad file never
    // stops construction.
    const std::vector<Case> cases = {
        {std::nullopt, theme_dark(), "dark"},
        {"{not json", theme_dark(), "dark"},
        {"[1, 2]", theme_dark(), "dark"},
        {R"({"theme_name": "Light"})", theme_dark(), "dark"},
        {R"({"theme_name": "solarized"})", theme_dark(), "dark"},
        {R"({"theme_name": "dark"})", theme_dark(), "dark"},
        {R"({"theme_name": "light", "window_size": [800, 600]})", theme_light(), "light"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        TempDir dir;
        // The file must be in place before the App is constructed: no window is made and no frame
        // is run here, so construction is the one step that can read it.
        if (c.file) write_file(dir.path() / "settings.json", *c.file);
        auto ws = std::make_shared<mosaro::testing::FakeWindowSystem>();
        App app(test_config(dir.path()), ws);
        EXPECT_EQ(*app.ui.theme(), c.theme);
        EXPECT_EQ(A::theme_name(app), c.name);
        // The settings in memory hold the name in use, not the one in the file: "solarized" has
        // become "dark" here, while the file still says "solarized".
        EXPECT_EQ(A::settings(app).theme_name, c.name);
        if (c.file) {
            EXPECT_EQ(read_file(dir.path() / "settings.json"), *c.file) << "a bad file is left alone";
        }
    }
}

TEST(AppTheme, NameFollowsTheBaseThemeByValue) {
    FakeApp app;
    A::set_redraw_flag(*app, false);

    Theme built;  // token by token the light preset, made separately
    built = theme_light();
    // set_theme() is given only a Theme, no name. The name is found by comparing the values with
    // the presets, so a separate object equal to the light one is called "light".
    app->set_theme(built);
    EXPECT_EQ(A::theme_name(*app), "light");
    EXPECT_EQ(A::settings(*app).theme_name, "light");
    EXPECT_TRUE(A::redraw_flag(*app));

    // One changed token is enough for the theme to equal no preset. The name is then absent in
    // both the application and the settings, rather than left at the "light" set before.
    Theme accent = theme_dark();
    accent.accent = RGBA{1.0, 0.0, 0.0, 1.0};
    app->set_theme(accent);
    EXPECT_EQ(A::theme_name(*app), std::nullopt);
    EXPECT_EQ(A::settings(*app).theme_name, std::nullopt);
    EXPECT_EQ(*app->ui.theme(), accent);

    app->set_theme(theme_dark());
    EXPECT_EQ(A::theme_name(*app), "dark");
}

TEST(AppTheme, AnOverrideNeverChangesTheName) {
    FakeApp app;
    register_probe(*app);
    // The base theme and the override are held apart, and the theme shown is the two merged. The
    // name comes from the base alone, so it stays "dark" although the accent shown is red.
    app->set_blueprint(probe_blueprint(Dict{{"accent", List{1.0, 0.0, 0.0, 1.0}}}));
    EXPECT_EQ(A::theme_name(*app), "dark");
    EXPECT_EQ(app->ui.theme()->accent, (RGBA{1.0, 0.0, 0.0, 1.0}));

    app->set_theme(theme_light());
    Theme expected = theme_light();
    expected.accent = RGBA{1.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(*app->ui.theme(), expected) << "light with the blueprint's accent";
    EXPECT_EQ(A::theme_name(*app), "light");
    // The base must be the plain light preset. Were the merged theme stored as the base, the red
    // accent would outlast the blueprint and the name would be lost.
    EXPECT_EQ(*A::base_theme(*app), theme_light());
}

// ------------------------------------------------------------------ blueprint

TEST(AppBlueprint, MakesTheWindowBeforeBuildingOnce) {
    FakeApp app;
    std::vector<bool> window_at_build;
    // Registers its own "probe" instead of calling register_probe(), to note at each build whether
    // the environment already holds a window and a dispatcher.
    app->registry.register_kind(
        "probe",
        [&](TileBuildContext& ctx) {
            window_at_build.push_back(env_window(ctx.env) != nullptr && env_dispatcher(ctx.env) != nullptr);
            return ctx.world.create();
        },
        [](TileRenderContext&) {});
    A::set_redraw_flag(*app, false);
    app->set_blueprint(probe_blueprint());
    EXPECT_EQ(app.ws->count("create_window"), 1);
    // Two entries for two tiles: each was built exactly once, and after the window was made. A
    // build before the window would put false here, and a second build would add entries.
    EXPECT_EQ(window_at_build, (std::vector<bool>{true, true}));
    EXPECT_TRUE(A::redraw_flag(*app));
    EXPECT_TRUE(app->ui.get_tile_entity("a"));

    // The second blueprint replaces the tiles as a whole: "a" is no longer found, unlike a tile
    // that was closed, which its id still reaches.
    app->set_blueprint(Blueprint({TileSpec{.id = "c", .kind = "probe"}}, LayoutH({"c"})));
    EXPECT_EQ(app.ws->count("create_window"), 1) << "the window is reused";
    EXPECT_FALSE(app->ui.get_tile_entity("a"));
    EXPECT_TRUE(app->ui.get_tile_entity("c"));
}

TEST(AppBlueprint, OverrideComesAndGoesWithTheBlueprint) {
    FakeApp app;
    register_probe(*app);
    // A nested override reaches into one part of the theme: status.height becomes 40 and the other
    // tokens keep the values of the base.
    app->set_blueprint(probe_blueprint(Dict{{"status", Dict{{"height", 40.0}}}}));
    EXPECT_EQ(app->ui.theme()->status.height, 40.0);
    app->set_blueprint(probe_blueprint(Dict{}));  // an empty override is none
    EXPECT_EQ(*app->ui.theme(), theme_dark());
    EXPECT_EQ(A::theme_override(*app), std::nullopt);
    // Puts an override in place again so that the next call has one to drop. That call passes no
    // override at all, where the earlier one passed an empty Dict; both must lead back to the base
    // theme.
    app->set_blueprint(probe_blueprint(Dict{{"rounding", 6.0}}));
    app->set_blueprint(probe_blueprint());
    EXPECT_EQ(*app->ui.theme(), theme_dark()) << "a blueprint without override gives the base theme back";
}

TEST(AppBlueprint, AFailureChangesNothing) {
    FakeApp app;
    register_probe(*app);
    // Before any window: a bad override fails with the merge's message and opens none.
    EXPECT_EQ(message_of([&] { app->set_blueprint(probe_blueprint(Dict{{"nope", 1.0}, {"bad", 2.0}})); }),
              "Unknown theme keys at theme: ['bad', 'nope']");
    // The override is merged before the window is made, so a bad key fails without a single call
    // to the window system, and no blueprint is kept.
    EXPECT_TRUE(app.ws->calls.empty());
    EXPECT_FALSE(A::has_blueprint(*app));

    app->set_blueprint(probe_blueprint(Dict{{"rounding", 6.0}}));
    // Keeps the pointer, not a copy of the theme, so the comparison below also catches a theme
    // that was rebuilt with equal values.
    const ThemePtr shown = app->ui.theme();
    EXPECT_THROW(app->set_blueprint(probe_blueprint(Dict{{"status", Dict{{"height", "tall"}}}})), ValueError);
    // This blueprint has no override, so its theme step succeeds and the unknown kind fails the
    // installation later. The override of the blueprint before must still be there, which means it
    // may be replaced only once the building has succeeded.
    EXPECT_THROW(app->set_blueprint(Blueprint({TileSpec{.id = "x", .kind = "unknown"}}, LayoutH({"x"}))),
                 LookupError);
    EXPECT_EQ(app->ui.theme(), shown);
    EXPECT_EQ(A::theme_override(*app), (Dict{{"rounding", 6.0}}));
    EXPECT_TRUE(app->ui.get_tile_entity("a")) << "the layout shown before stays";

    // So a theme chosen later still merges cleanly.
    app->set_theme(theme_light());
    // Light does not bring this rounding by itself in the test's terms: 6 is the value of the kept
    // override, merged anew over the base just chosen.
    EXPECT_EQ(app->ui.theme()->rounding, 6.0);
    EXPECT_EQ(A::theme_name(*app), "light");
}

// ------------------------------------------------------------------ fonts and icon

// A file that starts like a TrueType font; only its first bytes are read
// before the atlas is built, which these tests never do.
void write_fake_font(const fs::path& p) {
    // The length 4 is needed because the literal begins with a NUL: without it the string would
    // end before its first byte. With the 64 zero bytes after it, the file is 68 bytes long.
    write_file(p, std::string("\x00\x01\x00\x00", 4) + std::string(64, '\0'));
}

TEST(AppFonts, MainAndIconFontsScaleAndFallbacks) {
    struct Case {
        const char* name;
        double dpi_scale;
        double font_size_px;
        bool main;        // the main font file exists
        bool icon;        // the icon font file exists
        bool main_junk;   // the main font file exists but is no font
        float scale;      // expected FontGlobalScale
        float size;       // expected size of the fonts loaded from files
    };
    // A scale of 0 or below counts as 1, and a size of 0, below 0 or NaN as 18. The scale goes to
    // FontGlobalScale and is not multiplied into the size: scale 1.5 with size 0 gives 1.5 and 18,
    // not 27. A size of 0 in the last column stands for no font loaded from a file.
    const std::vector<Case> cases = {
        {"both files", 1.0, 18.0, true, true, false, 1.0f, 18.0f},
        {"scale 1.5, size 0", 1.5, 0.0, true, true, false, 1.5f, 18.0f},
        {"scale 0, size -3", 0.0, -3.0, true, false, false, 1.0f, 18.0f},
        {"negative scale, size 24", -2.0, 24.0, false, true, false, 1.0f, 24.0f},
        {"neither file", 1.0, 18.0, false, false, false, 1.0f, 0.0f},
        {"main file is no font", 1.0, 18.0, false, true, true, 1.0f, 18.0f},
        {"size NaN", 1.0, std::nan(""), true, false, false, 1.0f, 18.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fonts;
        FakeApp app([&](AppConfig& cfg) {
            cfg.dpi_scale = c.dpi_scale;
            cfg.font_size_px = c.font_size_px;
            cfg.font_path = (fonts.path() / "main.ttf").string();
            cfg.icon_font_path = (fonts.path() / "icons.ttf").string();
        });
        // The files are written after the App is constructed but before create_window(), which is
        // the step that loads the fonts. The folder is declared before the application, so it
        // outlives it.
        if (c.main) write_fake_font(fonts.path() / "main.ttf");
        if (c.main_junk) write_file(fonts.path() / "main.ttf", "<html>not a font</html>");
        if (c.icon) write_fake_font(fonts.path() / "icons.ttf");
        app->create_window();

        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_EQ(io.FontGlobalScale, c.scale);
        EXPECT_EQ(io.IniFilename, nullptr) << "no imgui.ini in the working folder";
        const ImVector<ImFontConfig>& cfg = io.Fonts->ConfigData;
        // The atlas holds one entry per font source. The main slot is always filled, by the file
        // or by the built-in font, and the icon font comes second when its file exists: two
        // entries for "both files", one for "neither file".
        ASSERT_EQ(cfg.Size, c.icon ? 2 : 1);
        if (c.main) {
            EXPECT_EQ(cfg[0].SizePixels, c.size);
            ASSERT_NE(cfg[0].GlyphRanges, nullptr);
            // Dear ImGui's ranges are pairs of first and last character ended by a 0, so five
            // entries are two ranges and the end: U+0020 to U+00FF, and the CJK ideographs from
            // U+4E00 to U+9FFF.
            const std::vector<ImWchar> ranges(cfg[0].GlyphRanges, cfg[0].GlyphRanges + 5);
            EXPECT_EQ(ranges, (std::vector<ImWchar>{0x20, 0xFF, 0x4E00, 0x9FFF, 0}));
        } else {
            EXPECT_EQ(std::string(cfg[0].Name).rfind("ProggyClean", 0), 0u) << "Dear ImGui's built-in font";
        }
        if (c.icon) {
            // In merge mode the icon glyphs are added to the font before this one, so text and
            // icons can be drawn with one font. This needs the main font, built-in or not, to be
            // added first.
            EXPECT_TRUE(cfg[1].MergeMode);
            EXPECT_TRUE(cfg[1].PixelSnapH);
            EXPECT_EQ(cfg[1].SizePixels, c.size ? c.size : 18.0f);
            ASSERT_NE(cfg[1].GlyphRanges, nullptr);
            // Both ends of a range are inclusive. The checks let the range be wider, as long as it
            // covers 0xF594 to 0xF599, the two icons looked up in the next test among them.
            EXPECT_LE(cfg[1].GlyphRanges[0], 0xF594);
            EXPECT_GE(cfg[1].GlyphRanges[1], 0xF599);
        }
        app->shutdown();
    }
}

TEST(AppFonts, TheInstalledIconFontHasTheThemeMenusIcons) {
    const fs::path icons = fs::path(FONTS_DIR) / "materialdesignicons-webfont.ttf";
    if (!fs::exists(icons)) GTEST_SKIP() << "no icon font linked into " << FONTS_DIR;
    ImFontAtlas atlas;
    // Static because Dear ImGui keeps the pointer to the ranges instead of copying them, so the
    // array must live as long as the font.
    static const ImWchar ranges[] = {0xF594, 0xF599, 0};
    ImFont* font = atlas.AddFontFromFileTTF(icons.string().c_str(), 18.0f, nullptr, ranges);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    // The lookup without fallback returns null for a missing glyph. FindGlyph() would return the
    // fallback glyph instead, and the check could not fail for a font without the icon.
    EXPECT_NE(font->FindGlyphNoFallback(0xF594), nullptr) << "weather-night (Dark)";
    EXPECT_NE(font->FindGlyphNoFallback(0xF599), nullptr) << "weather-sunny (Light)";
}

TEST(AppIcon, DefaultLogoIsSetAndAMissingIconIsSkipped) {
    {
        FakeApp app;
        app->create_window();
        // Checked first, so that a missing asset is reported as such and not as a wrong icon size.
        ASSERT_TRUE(fs::exists(fs::path(ASSETS_DIR) / "logo.png"));
        EXPECT_EQ(app.ws->icon_size, (std::array<int, 2>{64, 64}));
    }
    for (const char* icon : {"missing.png", "not-an-image.png"}) {
        SCOPED_TRACE(icon);
        FakeApp app;
        // Written in both rounds, though only the second uses it: "missing.png" is never made, so
        // one round has no file and the other a file whose bytes cannot be decoded as an image.
        write_file(app.dir.path() / "not-an-image.png", "GIF89a?");
        app->config.icon_path = (app.dir.path() / icon).string();
        EXPECT_NO_THROW(app->create_window());
        EXPECT_EQ(app.ws->icon_size, std::nullopt);
        EXPECT_NE(A::window(*app), nullptr) << "the window is set up all the same";
    }
}

// ------------------------------------------------------------------ window set-up

TEST(AppWindow, AsksForTheConfiguredWindowAndUsesTheContextObtained) {
    FakeApp app([](AppConfig& c) {
        c.width = 900;
        c.height = 500;
        c.vsync = false;
    });
    app->config.title = "Changed after construction";  // read when the window is made
    app->create_window();
    ASSERT_TRUE(app.ws->request);
    EXPECT_EQ(app.ws->request->width, 900);
    EXPECT_EQ(app.ws->request->height, 500);
    EXPECT_EQ(app.ws->request->title, "Changed after construction");
    // The version asked for and the shader line of the configuration are passed on as they are.
    // The back ends get a line that fits the context obtained, which is why "330 core" goes in
    // here and "450 core" comes out below.
    EXPECT_EQ(app.ws->request->gl_major, 4);
    EXPECT_EQ(app.ws->request->gl_minor, 6);
    EXPECT_EQ(app.ws->request->glsl_version, "#version 330 core");
    EXPECT_EQ(app.ws->backends_glsl, "#version 450 core") << "the shader line of the context obtained";
    EXPECT_EQ(app.ws->swap_interval_set, 0);
    EXPECT_TRUE(app.ws->has_drop_callback());
    EXPECT_EQ(ImGui::GetCurrentContext(), A::imgui_context(*app));

    // Counts every recorded call, not just create_window, so a repeated initialisation of the back
    // ends or a second icon would show as well.
    const std::size_t calls = app.ws->calls.size();
    app->create_window();
    EXPECT_EQ(app.ws->calls.size(), calls) << "a second call makes no call at all";
}

TEST(AppWindow, FailuresLeaveNothingAndTheNextCallStartsAgain) {
    FakeApp app;
    app.ws->init_ok = false;
    EXPECT_EQ(message_of([&] { app->create_window(); }), "GLFW init failed");
    app.ws->init_ok = true;
    app.ws->create_ok = false;
    EXPECT_EQ(message_of([&] { app->create_window(); }), "GLFW window create failed");
    // The two attempts one after the other: the first stops at "init" and has nothing to undo; the
    // second gets past "init", fails at "create_window" and so ends with "terminate".
    EXPECT_EQ(app.ws->calls, (std::vector<std::string>{"init", "init", "create_window", "terminate"}));

    // A step after the window exists fails: everything made is undone.
    app.ws->calls.clear();
    app.ws->create_ok = true;
    app.ws->fail_backends = true;
    EXPECT_EQ(message_of([&] { app->create_window(); }), "back end refused");
    EXPECT_EQ(A::window(*app), nullptr);
    EXPECT_FALSE(app.ws->window_open());
    EXPECT_FALSE(app.ws->has_drop_callback());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the Dear ImGui context made is gone";
    // Terminating comes last: the window and the Dear ImGui context have to be taken down while
    // the window system is still up.
    EXPECT_EQ(app.ws->calls.back(), "terminate");

    app.ws->fail_backends = false;
    app.ws->calls.clear();
    ASSERT_NO_THROW(app->create_window());
    EXPECT_EQ(app.ws->calls.front(), "init") << "starts again from GLFW's initialisation";
    // A frame that runs shows that the earlier failures left no half-made state in the
    // application, beyond create_window() merely not throwing.
    EXPECT_TRUE(app->update());
}

TEST(WindowPlacement, ClampsSizesAndBringsLostWindowsBack) {
    using R = platform::ScreenRect;
    using P = std::array<int, 2>;
    // The first monitor has 1920 by 1040 pixels; the second begins at its right edge, x 1920, and
    // has 1280 by 1000. So x 2000 is on screen with two monitors and off it with one.
    const std::vector<R> one{{0, 0, 1920, 1040}};
    const std::vector<R> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 1000}};
    // The window as it is now, which supplies the size where none was saved. At position (-300,
    // -20) it reaches to x 980 and y 700, so part of it is still on the monitor and the position
    // is kept.
    const R now{50, 50, 1280, 720};
    struct Case {
        const char* name;
        AppSettings saved;
        std::vector<R> monitors;
        WindowPlacement expected;
    };
    // Sizes are held between 100 and the size of the monitor the window is on: 1600 by 1200 at x
    // 2000 becomes 1280 by 1000 on the second monitor. A position off every monitor becomes (0,
    // 0). With no monitor known the position is kept and the upper limit is 16384. A field that
    // was not saved stays empty in the result unless named otherwise in the row.
    const std::vector<Case> cases = {
        {"nothing saved", {}, one, {}},
        {"size only", {.window_size = P{800, 600}}, one, {.size = P{800, 600}}},
        {"tiny and negative sizes", {.window_size = P{0, -5}}, one, {.size = P{100, 100}}},
        {"larger than the monitor", {.window_size = P{5000, 3000}}, one, {.size = P{1920, 1040}}},
        {"on the primary", {.window_pos = P{200, 100}, .window_size = P{800, 600}}, one,
         {.size = P{800, 600}, .pos = P{200, 100}}},
        {"partly off screen stays", {.window_pos = P{-300, -20}}, one, {.pos = P{-300, -20}}},
        {"on the second monitor, sized to it", {.window_pos = P{2000, 50}, .window_size = P{1600, 1200}}, two,
         {.size = P{1280, 1000}, .pos = P{2000, 50}}},
        {"monitor unplugged", {.window_pos = P{2000, 50}, .window_size = P{800, 600}}, one,
         {.size = P{800, 600}, .pos = P{0, 0}}},
        {"far away", {.window_pos = P{-2000000000, 2000000000}}, two, {.pos = P{0, 0}}},
        {"no monitor known", {.window_pos = P{-20, 5}, .window_size = P{99999, 3}}, {},
         {.size = P{16384, 100}, .pos = P{-20, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_window(c.saved, now, c.monitors), c.expected);
    }
}

TEST(AppWindow, RestoresTheSavedGeometryChecked) {
    TempDir dir;
    write_file(dir.path() / "settings.json", R"({"window_pos": [5000, 40], "window_size": [3, 99999]})");
    auto ws = std::make_shared<mosaro::testing::FakeWindowSystem>();
    App app(test_config(dir.path()), ws);
    app.create_window();
    // The same rules through the application: width 3 is raised to 100 and height 99999 cut to
    // 1040. Comparing the whole list also shows that the size was set once, with no unchecked
    // value before it.
    EXPECT_EQ(ws->sizes_set, (std::vector<std::array<int, 2>>{{100, 1040}}));
    EXPECT_EQ(ws->positions_set, (std::vector<std::array<int, 2>>{{0, 0}}));
}

// ------------------------------------------------------------------ other threads

TEST(AppThreads, ThemeAndLayoutCallsFromOtherThreadsRunOnTheInterfaceThread) {
    FakeApp app;
    register_probe(*app);
    app->set_blueprint(probe_blueprint());
    // Leaves one tabs node, so that the reset asked for later has something to bring back: the
    // count goes from 1 to 2 only when the reset has run.
    app->ui.close_tile("b");
    ASSERT_EQ(app->ui.get_tabs_paths().size(), 1u);

    std::thread([&] { app->set_theme(theme_light()); }).join();
    EXPECT_EQ(*app->ui.theme(), theme_dark()) << "posted, not run on the calling thread";
    EXPECT_TRUE(A::redraw_flag(*app)) << "the posting asked for a frame";

    // The actions handed to tiles post themselves too.
    std::shared_ptr<const AppActions> actions;
    // Registering the kind again replaces its renderer for the tiles already built. The next frame
    // draws "a" with it, which is how the test gets hold of the actions passed to tiles.
    app->registry.register_kind(
        "probe", [](TileBuildContext& ctx) { return ctx.world.create(); },
        [&](TileRenderContext& ctx) { actions = ctx.actions; });
    ASSERT_TRUE(app->update());
    EXPECT_EQ(*app->ui.theme(), theme_light()) << "ran in the frame's first drain";
    ASSERT_NE(actions, nullptr);
    std::thread([&] { actions->reset_layout(); }).join();
    // The thread has ended, yet the layout is unchanged: the action only posted the reset, and it
    // takes the update below to run it.
    EXPECT_EQ(app->ui.get_tabs_paths().size(), 1u);
    ASSERT_TRUE(app->update());
    EXPECT_EQ(app->ui.get_tabs_paths().size(), 2u) << "the reset ran on the interface thread";
}

TEST(AppThreads, PostedCallsRunInTheOrderMade) {
    FakeApp app;
    app->create_window();
    std::thread([&] {
        // The red accent equals no preset, so the two orders can be told apart: run in the order
        // made, the name ends as "light"; the other way round there would be no name.
        Theme red = theme_dark();
        red.accent = RGBA{1, 0, 0, 1};
        app->set_theme(red);
        app->set_theme(theme_light());
    }).join();
    ASSERT_TRUE(app->update());
    EXPECT_EQ(A::theme_name(*app), "light");
}

}  // namespace
