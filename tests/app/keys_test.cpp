// The default key bindings and the pane commands behind them, driven through
// the headless harness: chords pressed as a user presses them, effects read
// from the pane manager.
#include "app_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "support/gui_harness.hpp"

using namespace mosaro;
using mosaro::testing::FakeApp;
using mosaro::testing::GuiHarness;

namespace {

using A = AppTestAccess;
constexpr PathStep F = PathStep::First;
constexpr PathStep S = PathStep::Second;
constexpr ImGuiKeyModFlags CTRL = ImGuiKeyModFlags_Ctrl;
constexpr ImGuiKeyModFlags SHIFT = ImGuiKeyModFlags_Shift;

// Only the id and kind are set, so each probe tile is told apart by its id alone, which the
// layouts below must repeat exactly.
TileSpec probe(std::string id) {
    return TileSpec{.id = std::move(id), .kind = "probe"};
}

// An App without a window, its chrome drawn in the harness's frames, with
// tiles of a kind that draws its id and a text field.
struct KeysRig {
    FakeApp app;
    GuiHarness gui;
    // One string is shared by all probe tiles of a rig, so text typed into one tile's field shows
    // in the others as well.
    std::string typed;
    ImVec2 field;  // centre of the last drawn text field

    // The render callback and the harness's frame function both capture `this`, so a rig has to
    // stay where it was constructed; a copied or moved one would still draw through the old
    // object.
    KeysRig() {
        app->registry.register_kind(
            "probe", [](TileBuildContext& ctx) { return ctx.world.create(); },
            [this](TileRenderContext& ctx) {
                ImGui::TextUnformatted(ctx.tile_id ? ctx.tile_id->c_str() : "?");
                ImGui::InputText("##field", &typed);
                // Taken from the item just submitted, so it has to follow InputText directly. Each
                // probe drawn overwrites it; with several panes visible, the last one drawn wins.
                field = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                               (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            });
        gui.set_ui([this] { A::render_with_chrome(*app); });
    }
    // Each id named in the layout needs a tile of the same id in `tiles`. Frames are stepped here
    // because a blueprint alone leaves no pane active.
    void show(std::vector<TileLike> tiles, LayoutNodeSpec layout) {
        app->ui.set_blueprint(Blueprint(std::move(tiles), std::move(layout)));
        gui.step(2);  // the first pane drawn becomes the active one
    }
    // Throws std::bad_optional_access when no pane is active, for example after the last tile was
    // closed; tests that expect that state read get_active_tab_location() directly.
    int active_index() const { return app->ui.get_active_tab_location().value().index; }
    std::optional<std::string> active_tile() const { return app->ui.get_active_tile_id(); }
};

LayoutNodeSpec three_tabs(int active) {
    return LayoutNodeSpec(Tabs({"a", "b", "c"}, active));
}

// ------------------------------------------------------------------ chords

TEST(DefaultKeys, CycleTabsForwardAndBack) {
    KeysRig rig;
    rig.show({probe("a"), probe("b"), probe("c")}, three_tabs(1));
    ASSERT_EQ(rig.active_index(), 1);
    // From index 1 of 3, two forward steps give 2 and then 0; the two backward steps below give 2
    // and then 1, so both ends are crossed once.
    rig.gui.chord(CTRL, GLFW_KEY_TAB);
    EXPECT_EQ(rig.active_index(), 2);
    rig.gui.chord(CTRL, GLFW_KEY_TAB);
    EXPECT_EQ(rig.active_index(), 0) << "after the last comes the first";
    rig.gui.chord(CTRL | SHIFT, GLFW_KEY_TAB);
    EXPECT_EQ(rig.active_index(), 2) << "only the backward binding fires with Shift";
    rig.gui.chord(CTRL | SHIFT, GLFW_KEY_TAB);
    EXPECT_EQ(rig.active_index(), 1);
    EXPECT_EQ(rig.active_tile(), "b");
}

TEST(DefaultKeys, AHeldChordMovesOnce) {
    KeysRig rig;
    rig.show({probe("a"), probe("b"), probe("c")}, three_tabs(0));
    // Modifier and key are held by hand, so that many frames pass between the press and the
    // release. Starting at 0, a second move would show as index 2.
    rig.gui.set_modifiers(CTRL);
    rig.gui.key_down(GLFW_KEY_TAB);
    rig.gui.step(30);  // half a second: key repeat would have fired by now
    rig.gui.key_up(GLFW_KEY_TAB);
    rig.gui.set_modifiers(0);
    rig.gui.step();
    EXPECT_EQ(rig.active_index(), 1);
}

TEST(DefaultKeys, KeysWithoutCtrlDoNothing) {
    KeysRig rig;
    rig.show({probe("a"), probe("b"), probe("c")}, three_tabs(1));
    for (int key : {GLFW_KEY_TAB, GLFW_KEY_W, GLFW_KEY_F6}) {
        rig.gui.tap_key(key);
        rig.gui.chord(SHIFT, key);
    }
    EXPECT_EQ(rig.active_index(), 1);
    // Three tabs left means that W closed nothing, bare or with Shift.
    EXPECT_EQ(rig.app->ui.get_active_tab_location()->count, 3);
    EXPECT_EQ(rig.app->ui.get_active_tile_id(), "b");
    EXPECT_EQ(rig.app->ui.get_focus_request(), std::nullopt);
}

TEST(DefaultKeys, CtrlWClosesTheActiveTileAlsoWithShiftAndWhileTyping) {
    KeysRig rig;
    rig.show({probe("a"), probe("b"), probe("c")}, three_tabs(1));
    rig.gui.chord(CTRL, GLFW_KEY_W);
    EXPECT_EQ(rig.app->ui.get_active_tab_location()->count, 2);
    // Which neighbour takes over is left open; only the closed tile must no longer be active.
    EXPECT_NE(rig.active_tile(), "b");
    rig.gui.chord(CTRL | SHIFT, GLFW_KEY_W);
    EXPECT_EQ(rig.app->ui.get_active_tab_location()->count, 1);

    // Typing into the remaining tile's text field, Ctrl+W closes that tile.
    rig.gui.step();
    // The frame stepped just before draws the remaining tile, so `field` holds the position of its
    // text field and the click gives that one the keyboard.
    rig.gui.click(rig.field);
    rig.gui.type_text("abc");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "a text field has the keyboard";
    EXPECT_EQ(rig.typed, "abc");
    // Read before the chord, since no tile is active once the last one is closed, and the entity
    // check below still needs the id.
    const std::optional<std::string> last = rig.active_tile();
    rig.gui.chord(CTRL, GLFW_KEY_W);
    EXPECT_EQ(rig.app->ui.get_active_tab_location(), std::nullopt) << last.value_or("?") << " closed";
    EXPECT_TRUE(rig.app->ui.get_tile_entity(*last)) << "a closed tile keeps its entity";
}

TEST(DefaultKeys, CtrlF6WalksThePanesInTreeOrder) {
    KeysRig rig;
    rig.show({probe("a"), probe("b")}, LayoutH({"a", "b"}));
    // A split of two panes has the paths First and Second, so one Ctrl+F6 reaches Second and the
    // next wraps back to First.
    ASSERT_EQ(rig.app->ui.get_active_tabs_path(), NodePath{F});
    rig.gui.chord(CTRL, GLFW_KEY_F6);
    EXPECT_EQ(rig.app->ui.get_active_tabs_path(), NodePath{S}) << "the focus request was served and the pane made active";
    rig.gui.chord(CTRL, GLFW_KEY_F6);
    EXPECT_EQ(rig.app->ui.get_active_tabs_path(), NodePath{F});
}

TEST(DefaultKeys, CtrlTabNeverStartsDearImGuisWindowSwitcher) {
    // Plain Dear ImGui 1.86 starts its window switcher on Ctrl+Tab ...
    {
        // Scoped so that this harness is gone before the rig creates its own; GImGui refers to
        // whichever context is current.
        GuiHarness plain;
        plain.set_ui_in_window([] { ImGui::TextUnformatted("x"); });
        plain.step();
        plain.set_modifiers(CTRL);
        plain.key_down(GLFW_KEY_TAB);
        plain.step();
        // The control case: if the switcher could not start in the harness at all, the null checks
        // further down would pass without proving anything.
        EXPECT_NE(GImGui->NavWindowingTarget, nullptr) << "the switcher this guards against";
        plain.key_up(GLFW_KEY_TAB);
        plain.set_modifiers(0);
        plain.step();
    }
    // ... the application's frame never lets it begin.
    KeysRig rig;
    rig.show({probe("a"), probe("b")}, LayoutNodeSpec(Tabs({"a", "b"})));
    rig.gui.set_modifiers(CTRL);
    rig.gui.key_down(GLFW_KEY_TAB);
    for (int i = 0; i < 20; ++i) {
        rig.gui.step();
        EXPECT_EQ(GImGui->NavWindowingTarget, nullptr);
        // Dear ImGui keeps this second pointer for the fade-out after the target itself is
        // cleared, so it also reveals a switcher that started and ended between two checks.
        EXPECT_EQ(GImGui->NavWindowingTargetAnim, nullptr);
    }
    rig.gui.key_up(GLFW_KEY_TAB);
    rig.gui.set_modifiers(0);
    rig.gui.step();
    EXPECT_EQ(rig.active_index(), 1) << "the shell's own Ctrl+Tab ran";
}

TEST(DefaultKeys, TheContextCarriesTheActiveTileAfterTheFramesKeyActions) {
    KeysRig rig;
    std::vector<std::optional<std::string>> seen;
    // The provider runs as part of drawing the frame and records the active tile the context
    // carries at that moment.
    rig.app->status_provider = make_status_bar_provider(
        [&](const ChromeContext& ctx) {
            seen.push_back(ctx.active_tile_id);
            return 20.0f;
        },
        {});
    rig.show({probe("a"), probe("b"), probe("c")}, three_tabs(0));
    // The frames drawn by show() have already recorded entries; after clearing, one step leaves
    // exactly the entry of the frame under test.
    seen.clear();
    rig.gui.set_modifiers(CTRL);
    rig.gui.key_down(GLFW_KEY_TAB);
    rig.gui.step();  // the frame that sees the chord
    ASSERT_EQ(seen.size(), 1u);
    // The chord moves index 0 to 1, so a context built before the key action would have recorded
    // "a" here.
    EXPECT_EQ(seen[0], "b") << "the key action ran before the context was built";
    rig.gui.key_up(GLFW_KEY_TAB);
    rig.gui.set_modifiers(0);
}

// ------------------------------------------------------------------ the commands themselves

TEST(PaneCommands, GuardsRequestNoRedraw) {
    KeysRig rig;  // no blueprint
    // Cleared first, with no frame stepped afterwards, so a set flag could only come from the four
    // calls below.
    A::set_redraw_flag(*rig.app, false);
    A::cycle_active_tab(*rig.app, 1);
    A::cycle_active_tab(*rig.app, -1);
    A::close_active_tab(*rig.app);
    A::focus_next_pane(*rig.app, 1);
    EXPECT_FALSE(A::redraw_flag(*rig.app));
    EXPECT_EQ(rig.app->ui.get_focus_request(), std::nullopt);
}

TEST(PaneCommands, CycleWrapsBothWaysAndAsksForFocus) {
    struct Case {
        int tabs;
        int active;
        int delta;
        int expected;
    };
    // The expected index is (active + delta) wrapped into 0..tabs-1. With 3 tabs, 0 - 1 = -1
    // becomes 2, where C++'s % alone would give -1, and 1 - 4 = -3 becomes 0. A single tab stays
    // at 0 but still asks for focus and a redraw.
    for (const Case& c : {Case{3, 2, 1, 0}, Case{3, 0, -1, 2}, Case{1, 0, 1, 0}, Case{1, 0, -1, 0}, Case{3, 1, -4, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.tabs << " tabs, " << c.active << " active, delta " << c.delta);
        KeysRig rig;
        std::vector<TileLike> tiles;
        std::vector<std::string> ids;
        for (int i = 0; i < c.tabs; ++i) {
            ids.push_back("t" + std::to_string(i));
            tiles.emplace_back(probe(ids.back()));
        }
        rig.show(std::move(tiles), LayoutNodeSpec(Tabs(ids, c.active)));
        A::set_redraw_flag(*rig.app, false);
        A::cycle_active_tab(*rig.app, c.delta);
        EXPECT_EQ(rig.active_index(), c.expected);
        // The tabs node is the whole layout, hence the empty path. This is read before another
        // frame is drawn, because a frame serves the request.
        EXPECT_EQ(rig.app->ui.get_focus_request(), (FocusRequest{NodePath{}, c.expected}));
        EXPECT_TRUE(A::redraw_flag(*rig.app));
    }
}

TEST(PaneCommands, FocusNextPaneWrapsAndStartsAtTheFirstWithoutAnActivePane) {
    KeysRig rig;
    // The blueprint is set without show(), whose two frames would already make the first pane
    // active.
    rig.app->ui.set_blueprint(Blueprint({probe("a"), probe("b"), probe("c")}, LayoutH({"a", "b", "c"})));
    ASSERT_EQ(rig.app->ui.get_active_tabs_path(), std::nullopt) << "no frame drawn yet";
    const std::vector<NodePath> paths = rig.app->ui.get_tabs_paths();
    ASSERT_EQ(paths.size(), 3u);
    A::focus_next_pane(*rig.app, 1);
    EXPECT_EQ(rig.app->ui.get_focus_request()->path, paths[1]) << "position 0 counts, so the second";
    // A request for a pane carries -1 as its index, while cycling tabs names the tab it moved to.
    EXPECT_EQ(rig.app->ui.get_focus_request()->index, -1);

    rig.gui.step(2);
    ASSERT_EQ(rig.app->ui.get_active_tabs_path(), paths[1]);
    // Puts the first pane back in front, so that the step of -1 below has to wrap: position 0 of 3
    // goes to 2.
    rig.app->ui.request_focus_pane(paths[0]);
    rig.gui.step();
    ASSERT_EQ(rig.app->ui.get_active_tabs_path(), paths[0]);
    A::focus_next_pane(*rig.app, -1);
    EXPECT_EQ(rig.app->ui.get_focus_request()->path, paths[2]) << "from the first back to the last";
}

TEST(PaneCommands, CloseThenResetBringsTheTileBack) {
    KeysRig rig;
    rig.show({probe("a"), probe("b")}, LayoutH({"a", "b"}));
    // Kept to compare after the close: the id must still lead to the same entity, not to a newly
    // built one.
    const Entity b = *rig.app->ui.get_tile_entity("b");
    // Closing acts on the active pane, which is a's after show(). The request takes effect only in
    // the frame stepped next, so without that frame "a" would be closed instead.
    rig.app->ui.request_focus_pane(NodePath{S});
    rig.gui.step();
    A::close_active_tab(*rig.app);
    EXPECT_EQ(rig.app->ui.get_tabs_paths().size(), 1u) << "the emptied pane gave its place to the other";
    EXPECT_EQ(rig.app->ui.get_tile_entity("b"), b);
    rig.gui.step();
    rig.app->ui.reset_layout();
    // Closing had reduced the split to one pane; the reset restores the blueprint's two.
    EXPECT_EQ(rig.app->ui.get_tabs_paths().size(), 2u);
}

}  // namespace
