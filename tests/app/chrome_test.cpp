// The frame's chrome driven through the headless harness: the root window,
// the menu bar and status bar providers, the default menu's items clicked as
// a user clicks them, and the default status bar.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "mosaro/core/errors.hpp"
#include "support/gui_harness.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;
using mosaro::testing::GuiHarness;

namespace {

using A = AppTestAccess;

// A child window of `parent` whose name ends in "/<name>_<id>".
ImGuiWindow* child_of(const ImGuiWindow* parent, const char* name) {
    if (!parent) return nullptr;
    const std::string prefix = std::string(parent->Name) + "/" + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == parent && std::strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) return w;
    return nullptr;
}

bool drawn_last_frame(const ImGuiWindow* w) {
    return w && w->LastFrameActive == GImGui->FrameCount;
}

// Providers that count their calls and remember what they were handed.
struct CountingMenu : MenuProvider {
    int renders = 0;
    void render(const ChromeContext&) override { ++renders; }
};

struct CountingStatus : StatusBarProvider {
    explicit CountingStatus(float h) : h(h) {}
    float h;
    int heights = 0;
    std::vector<StatusBarArea> bars;
    std::vector<ChromeContext> contexts;
    float height(const ChromeContext&) override {
        ++heights;
        return h;
    }
    void render_bar(const ChromeContext& ctx, const StatusBarArea& area) override {
        bars.push_back(area);
        contexts.push_back(ctx);
        ImGui::TextUnformatted("status");
    }
};

// An App without a window whose chrome is drawn in the harness's frames.
struct ChromeRig {
    FakeApp app;
    GuiHarness gui;

    ChromeRig() { gui.set_ui([this] { A::render_with_chrome(*app); }); }
    ImGuiWindow* root() const { return gui.find_window("##mosaro_root"); }
    ImGuiWindow* content() const { return child_of(root(), "##mosaro_content"); }
    ImGuiWindow* status() const { return child_of(root(), "##mosaro_status"); }

    // The centre of the default menu bar's title `i` (" View ", "Layout",
    // "Theme"), laid out as Dear ImGui 1.86 lays out menu titles: the bar
    // starts at the larger of the root's padding and item spacing (the
    // theme's), then half the menu's item spacing (10) before the first
    // label and twice it between labels.
    ImVec2 title(int i) const {
        const ImGuiWindow* w = root();
        const ImRect bar = w->MenuBarRect();
        float x = bar.Min.x + std::max(w->WindowPadding.x, static_cast<float>(theme_dark().itemspacing.x)) + 5.0f;
        const char* labels[] = {" View ", "Layout", "Theme"};
        for (int k = 0; k < i; ++k) x += ImGui::CalcTextSize(labels[k]).x + 20.0f;
        return ImVec2(x + ImGui::CalcTextSize(labels[i]).x * 0.5f, (bar.Min.y + bar.Max.y) * 0.5f);
    }

    // The centre of row `i` of the open menu: rows one text line high, 6
    // apart (the default menu's item spacing).
    static ImVec2 popup_row(int i) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!(w->Flags & ImGuiWindowFlags_Popup) || !w->Active) continue;
            const float line = GImGui->FontSize;
            return ImVec2(w->Pos.x + w->Size.x * 0.5f,
                          w->DC.CursorStartPos.y + static_cast<float>(i) * (line + 6.0f) + line * 0.5f);
        }
        throw std::runtime_error("no open menu");
    }

    // Opens menu `menu` by clicking its title, then clicks row `row` of it.
    void choose(int menu, int row) {
        gui.step();
        gui.click(title(menu));
        gui.step();
        gui.click(popup_row(row));
    }
};

// ------------------------------------------------------------------ providers

TEST(Chrome, ProvidersDecideTheBarsAndTheContentHeight) {
    struct Case {
        const char* name;
        bool menu;               // a counting menu provider
        std::optional<float> status;  // a counting status provider of that height
        bool hidden_by_default_menu;
        bool menu_bar;           // expected: the root has a menu bar
        int bars;                // expected render_bar calls
        float content_less;      // expected: the content is the free height less this (at least 1)
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"no menu, no status", false, std::nullopt, false, false, 0, 0.0f},
        {"menu, status 24", true, 24.0f, false, true, 1, 24.0f},
        {"status 0", true, 0.0f, false, true, 0, 0.0f},
        {"status -10: the content grows", true, -10.0f, false, true, 0, -10.0f},
        {"status NaN: the content's least height", true, nan, false, true, 0, 1e9f},
        {"default menu hides the status", false, 24.0f, true, true, 0, 0.0f},
        {"status taller than the window", true, 5000.0f, false, true, 1, 5000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChromeRig rig;
        auto menu = std::make_shared<CountingMenu>();
        auto status = c.status ? std::make_shared<CountingStatus>(*c.status) : nullptr;
        if (c.hidden_by_default_menu) rig.app->menu_provider = std::make_shared<DefaultMenuBar>(false);
        else
            rig.app->menu_provider = c.menu ? menu : nullptr;
        rig.app->status_provider = status;
        rig.gui.step(2);

        ImGuiWindow* root = rig.root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ((root->Flags & ImGuiWindowFlags_MenuBar) != 0, c.menu_bar);
        EXPECT_EQ(root->Pos, ImVec2(0, 0));
        EXPECT_EQ(root->Size, ImVec2(1280, 720));
        if (c.menu) {
            EXPECT_EQ(menu->renders, 2);
        }
        if (status) {
            EXPECT_EQ(status->heights, c.hidden_by_default_menu ? 0 : 2);
            EXPECT_EQ(static_cast<int>(status->bars.size()), c.bars * 2);
        }
        ImGuiWindow* content = rig.content();
        ASSERT_NE(content, nullptr);
        const float avail = root->ContentRegionRect.GetHeight();
        EXPECT_FLOAT_EQ(content->Size.y, std::max(1.0f, avail - c.content_less));
        if (c.bars) {
            EXPECT_EQ(status->bars.back().w, content->Size.x);
            EXPECT_EQ(status->bars.back().h, *c.status);
        }
    }
}

TEST(Chrome, DefaultStatusBarFillsItsStrip) {
    ChromeRig rig;
    rig.gui.step(2);
    ImGuiWindow* root = rig.root();
    ImGuiWindow* status = rig.status();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Size.y, 30.0f) << "the dark theme's status height";
    EXPECT_EQ(status->Size.x, rig.content()->Size.x);
    // Below the content, one item spacing apart, reaching the window's bottom edge.
    const ImGuiWindow* content = rig.content();
    EXPECT_FLOAT_EQ(status->Pos.y, content->Pos.y + content->Size.y + 2.0f);
    EXPECT_LE(status->Pos.y + status->Size.y, root->Pos.y + root->Size.y);
    EXPECT_EQ(status->WindowPadding, ImVec2(12.0f, 4.0f)) << "the theme's status padding";
    EXPECT_TRUE(status->Flags & ImGuiWindowFlags_AlwaysUseWindowPadding);
}

TEST(DefaultStatusBar, HeightFromTheFieldOrTheTheme) {
    const ThemePtr dark = std::make_shared<const Theme>(theme_dark());
    struct Case {
        double height_px;
        ThemePtr theme;
        float expected;
    };
    const std::vector<Case> cases = {
        {24.0, dark, 24.0f}, {0.0, dark, 30.0f},          {-5.0, dark, 30.0f},
        {std::nan(""), dark, 30.0f}, {0.0, nullptr, 28.0f}, {12.5, nullptr, 12.5f},
    };
    for (const Case& c : cases) {
        DefaultStatusBar bar(c.height_px);
        EXPECT_EQ(bar.height(ChromeContext{.theme = c.theme}), c.expected) << c.height_px;
    }
}

TEST(DefaultStatusBar, LineFields) {
    struct Case {
        double fps;
        std::optional<std::string> tile;
        bool redraw;
        std::array<std::string, 3> expected;
    };
    const std::vector<Case> cases = {
        {60.0, std::nullopt, false, {"FPS:  60.0", "Active: -", "Redraw: N"}},
        {59.94, "", true, {"FPS:  59.9", "Active: -", "Redraw: Y"}},
        {1000.0, "plot", false, {"FPS: 1000.0", "Active: plot", "Redraw: N"}},
        {0.0, "100%s%n", false, {"FPS:   0.0", "Active: 100%s%n", "Redraw: N"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_fields(ChromeContext{.fps = c.fps, .active_tile_id = c.tile, .redraw_requested = c.redraw}),
                  c.expected);
}

// ------------------------------------------------------------------ the default menu

TEST(DefaultMenu, StatusBarItemTogglesTheBarInTheSameFrame) {
    ChromeRig rig;
    auto status = std::make_shared<CountingStatus>(24.0f);
    rig.app->status_provider = status;
    auto* menu = dynamic_cast<DefaultMenuBar*>(rig.app->menu_provider.get());
    ASSERT_NE(menu, nullptr);
    rig.choose(0, 0);
    EXPECT_FALSE(menu->show_status_bar);
    EXPECT_FALSE(drawn_last_frame(rig.status())) << "gone in the frame of the click";
    const int heights = status->heights;
    rig.gui.step();
    EXPECT_EQ(status->heights, heights) << "a hidden bar is not even measured";
    rig.choose(0, 0);
    EXPECT_TRUE(menu->show_status_bar);
    EXPECT_EQ(rig.content()->Size.y, rig.root()->ContentRegionRect.GetHeight() - 24.0f);
}

TEST(DefaultMenu, ThemeItemsSwitchFromTheNextFramesContext) {
    ChromeRig rig;
    auto status = std::make_shared<CountingStatus>(24.0f);
    rig.app->status_provider = status;
    rig.choose(2, 1);  // "Light "
    EXPECT_EQ(A::theme_name(*rig.app), "light");
    EXPECT_EQ(*rig.app->ui.theme(), theme_light());
    ASSERT_GE(status->contexts.size(), 2u);
    EXPECT_EQ(*status->contexts.back().theme, theme_dark()) << "the frame of the click keeps its context";
    rig.gui.step();
    EXPECT_EQ(*status->contexts.back().theme, theme_light());

    A::set_redraw_flag(*rig.app, false);
    rig.choose(2, 0);  // "Dark  "
    EXPECT_EQ(A::theme_name(*rig.app), "dark");
    EXPECT_TRUE(A::redraw_flag(*rig.app));
    rig.choose(2, 0);  // again, while dark: still set, still a redraw
    EXPECT_EQ(*rig.app->ui.theme(), theme_dark());
}

TEST(DefaultMenu, ResetLayoutWithoutBlueprintIsHarmless) {
    ChromeRig rig;
    EXPECT_NO_THROW(rig.choose(1, 0));
    EXPECT_FALSE(rig.app->ui.get_runtime_layout());
}

TEST(DefaultMenu, LabelsCarryTheIconsAsUtf8) {
    EXPECT_EQ(std::string(MENU_DARK_LABEL), "Dark  \xEF\x96\x94");
    EXPECT_EQ(std::string(MENU_LIGHT_LABEL), "Light \xEF\x96\x99");
    // Each icon is one code point below U+FFFF, which 16-bit ImWchar holds.
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, MENU_DARK_LABEL + 6, nullptr);
    EXPECT_EQ(c, 0xF594u);
    ImTextCharFromUtf8(&c, MENU_LIGHT_LABEL + 6, nullptr);
    EXPECT_EQ(c, 0xF599u);
}

TEST(Chrome, AMenuProviderErrorLeavesTheStacksBalanced) {
    ChromeRig rig;
    rig.app->menu_provider = make_menu_provider([](const ChromeContext&) { throw ValueError("menu broke"); });
    rig.gui.set_ui([&] {
        const mosaro::testing::StackDepths before = mosaro::testing::stack_depths();
        try {
            A::render_with_chrome(*rig.app);
            ADD_FAILURE() << "no error";
        } catch (const ValueError&) {
        }
        EXPECT_EQ(mosaro::testing::stack_depths(), before);
    });
    rig.gui.step();
}

}  // namespace
