// The pane manager driven as a user drives it: real mouse input through the
// headless harness, effects read from the layout tree, the active-pane record
// and what the tiles were handed.
#include "mosaro/ui/tiles_ui.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/core/dispatcher.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/tiles/widget_tile.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/inputs.hpp"
#include "mosaro/widgets/item_label.hpp"
#include "support/gui_harness.hpp"
#include "support/text_contrast.hpp"

using namespace mosaro;
using mosaro::testing::GuiHarness;

namespace {

constexpr PathStep F = PathStep::First;
constexpr PathStep S = PathStep::Second;

LayoutNode T(std::vector<Entity> tabs, int active = 0) { return TabsNode{std::move(tabs), active}; }
LayoutNode X(LayoutNode a, LayoutNode b, double ratio = 0.5) { return SplitNode{Axis::X, ratio, std::move(a), std::move(b)}; }
LayoutNode Y(LayoutNode a, LayoutNode b, double ratio = 0.5) { return SplitNode{Axis::Y, ratio, std::move(a), std::move(b)}; }

// A tile component that counts its own destruction.
struct Probe {
    explicit Probe(int* counter) : released(counter) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() { ++*released; }
    int* released;
};

// What one tile render was handed.
struct Seen {
    Entity entity;
    std::optional<std::string> tile_id;
    ImVec2 available;
    std::shared_ptr<StateMap> state;
    ThemePtr theme;
    std::shared_ptr<const AppActions> actions;
    bool input_blocked;
};

TileSpec tile(std::string id, std::string kind = "fake", std::string title = "") {
    return TileSpec{.id = std::move(id), .kind = std::move(kind), .title = std::move(title)};
}

// A pane manager in a harness whose every frame is TilesUI::render(), with
// three fake tile kinds: "fake" draws its title, "nested" fills its area with
// a child window of its own (as widget and text tiles do), "boom" leaves a
// style colour pushed and throws.
struct Rig {
    GuiHarness gui;
    World world;
    TileRegistry registry;
    int released = 0;
    std::vector<Seen> seen;
    std::unique_ptr<TilesUI> ui;

    Rig() {
        auto build = [this](TileBuildContext& ctx) {
            const Entity e = ctx.world.create();
            ctx.world.add(e, std::make_shared<Probe>(&released));
            return e;
        };
        auto record = [this](TileRenderContext& ctx) {
            seen.push_back(Seen{ctx.entity, ctx.tile_id, ctx.available, ctx.state, ctx.theme, ctx.actions,
                                ctx.input_blocked});
        };
        registry.register_kind("fake", build, [record](TileRenderContext& ctx) {
            record(ctx);
            ImGui::TextUnformatted(ctx.tile_id ? ctx.tile_id->c_str() : "?");
        });
        registry.register_kind("nested", build, [record](TileRenderContext& ctx) {
            record(ctx);
            ix::Child inner("##inner", ImVec2(0, 0));
            ImGui::TextUnformatted("inner");
        });
        registry.register_kind("boom", build, [](TileRenderContext&) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 1, 0, 1));
            throw ValueError("bad tile");
        });
        ui = std::make_unique<TilesUI>(world, registry);
        gui.set_ui([this] { ui->render(); });
    }

    void show(const Blueprint& bp) {
        ui->set_blueprint(bp);
        gui.step();
    }

    LayoutNode tree() const { return ui->get_runtime_layout()->node; }
    Entity e(const char* id) const { return *ui->get_tile_entity(id); }

    const TabsRegion& region(const NodePath& path) const {
        for (const TabsRegion& r : ui->layout_controller().regions())
            if (r.path == path) return r;
        throw std::runtime_error("no region drawn at " + path_text(path));
    }
    // The centre of tab `i` of the pane at `path`, as last drawn.
    ImVec2 tab(const NodePath& path, int i) const {
        const TabsRegion& r = region(path);
        const TabSpan& span = r.tab_bounds.at(static_cast<std::size_t>(i));
        return ImVec2(static_cast<float>((span.first + span.second) / 2),
                      static_cast<float>(r.tabbar_rect.y + r.tabbar_rect.h / 2));
    }
    // A point of the pane at `path` by fractions of its rectangle.
    ImVec2 at(const NodePath& path, double fx, double fy) const {
        const Rect& r = region(path).rect;
        return ImVec2(static_cast<float>(r.x + r.w * fx), static_cast<float>(r.y + r.h * fy));
    }
    // Presses tab `i` of the pane at `path` and holds it over `target` for
    // `frames` frames, the button still down.
    void hold_tab_over(const NodePath& path, int i, ImVec2 target, int frames) {
        gui.move_mouse(tab(path, i));
        gui.step();
        gui.mouse_down();
        gui.step();
        gui.move_mouse(target);
        gui.step(frames);
    }
    // A point on the tab bar of the pane at `path`, at screen x.
    ImVec2 bar(const NodePath& path, double x) const {
        const Rect& r = region(path).tabbar_rect;
        return ImVec2(static_cast<float>(x), static_cast<float>(r.y + r.h / 2));
    }
};

// Whether the last frame drew any vertex in colour `col`.
bool drawn_with(const GuiHarness& gui, ImU32 col) {
    const ImDrawData* dd = gui.draw_data();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
            if (v.col == col) return true;
    return false;
}

// Panes: first [a, b, c], second [d, e], side by side.
Blueprint two_panes() {
    return Blueprint({tile("a", "fake", "Alpha"), tile("b"), tile("c"), tile("d"), tile("e")},
                     LayoutH({std::vector<std::string>{"a", "b", "c"}, std::vector<std::string>{"d", "e"}}));
}

// ------------------------------------------------------------------ tab drag and drop

TEST(PaneDrag, TabDroppedOnAnotherPanesCentreMovesThere) {
    Rig rig;
    rig.show(two_panes());
    const Entity a = rig.e("a"), b = rig.e("b"), c = rig.e("c"), d = rig.e("d"), e = rig.e("e");
    rig.gui.drag(rig.tab({F}, 0), rig.at({S}, 0.5, 0.5));
    EXPECT_EQ(rig.tree(), X(T({b, c}, 0), T({d, e, a}, 2))) << record_text(rig.tree());
    // The dropped tile's pane becomes the active pane, with a focus request
    // that its title bar serves in the next frame.
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{S});
    EXPECT_EQ(rig.ui->get_active_tile_id(), "a");
    ASSERT_TRUE(rig.ui->get_focus_request());
    EXPECT_EQ(*rig.ui->get_focus_request(), (FocusRequest{{S}, -1}));
    rig.gui.step();
    EXPECT_FALSE(rig.ui->get_focus_request());
    EXPECT_FALSE(rig.ui->layout_controller().drag());
}

TEST(PaneDrag, TabDroppedOnAnEdgeSplitsThatPane) {
    struct Case {
        const char* edge;
        double fx, fy;
        bool stacked;
        bool tab_first;
    };
    const std::vector<Case> cases = {
        {"left", 0.1, 0.5, false, true},
        {"right", 0.9, 0.5, false, false},
        {"top", 0.5, 0.15, true, true},
        {"bottom", 0.5, 0.85, true, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.show(two_panes());
        const Entity a = rig.e("a"), b = rig.e("b"), c2 = rig.e("c"), d = rig.e("d"), e = rig.e("e");
        rig.gui.drag(rig.tab({F}, 0), rig.at({S}, c.fx, c.fy));
        const LayoutNode moved = T({a});
        const LayoutNode target = T({d, e});
        const LayoutNode a_side = c.tab_first ? moved : target;
        const LayoutNode b_side = c.tab_first ? target : moved;
        const LayoutNode split = c.stacked ? Y(a_side, b_side) : X(a_side, b_side);
        EXPECT_EQ(rig.tree(), X(T({b, c2}), split)) << c.edge << ": " << record_text(rig.tree());
        EXPECT_EQ(rig.ui->get_active_tile_id(), "a") << c.edge;
    }
}

TEST(PaneDrag, ReorderWithinTheTabBar) {
    // Tabs A, B, C, D: (dragged tab, gap it is dropped on, resulting order).
    struct Case {
        int dragged;
        int gap_left_of;  // dropped just left of this tab; 4: past the last tab
        std::vector<const char*> order;
        int active;
    };
    const std::vector<Case> cases = {
        {0, 3, {"B", "C", "A", "D"}, 2},  // A onto C|D
        {3, 1, {"A", "D", "B", "C"}, 1},  // D onto A|B
        {1, 4, {"A", "C", "D", "B"}, 3},  // B past the end
        {1, 1, {"A", "B", "C", "D"}, 1},  // B onto its own left gap: unchanged, B shown
        {1, 2, {"A", "B", "C", "D"}, 1},  // and onto its own right gap
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        Rig rig;
        rig.show(Blueprint({tile("A"), tile("B"), tile("C"), tile("D")}, Tabs({"A", "B", "C", "D"})));
        const TabsRegion& r = rig.region({});
        const double x = c.gap_left_of < 4 ? r.tab_bounds[static_cast<std::size_t>(c.gap_left_of)].first - 1.0
                                           : r.tab_bounds.back().second + 30.0;
        rig.gui.drag(rig.tab({}, c.dragged), rig.bar({}, x));
        std::vector<Entity> want;
        for (const char* id : c.order) want.push_back(rig.e(id));
        EXPECT_EQ(rig.tree(), T(want, c.active)) << "case " << k << ": " << record_text(rig.tree());
    }
}

TEST(PaneDrag, ShortMovesAndReleasesOverNothingChangeNothing) {
    Rig rig;
    rig.show(two_panes());
    const LayoutNode before = rig.tree();
    // Under the 6-pixel threshold on the shown tab: a click, not a drag.
    const ImVec2 from = rig.tab({F}, 0);
    rig.gui.drag(from, ImVec2(from.x + 4, from.y));
    EXPECT_FALSE(rig.ui->layout_controller().drag());
    EXPECT_EQ(rig.tree(), before);
    // Released outside every pane (beyond the display's right edge).
    rig.gui.drag(rig.tab({F}, 0), ImVec2(1300, 300));
    EXPECT_FALSE(rig.ui->layout_controller().drag());
    EXPECT_EQ(rig.tree(), before) << record_text(rig.tree());
    EXPECT_FALSE(rig.ui->get_focus_request());
}

TEST(PaneDrag, StaleDropChangesNothing) {
    // The dragged tab is closed while the button is still held.
    {
        Rig rig;
        rig.show(two_panes());
        const Entity b = rig.e("b"), c = rig.e("c"), d = rig.e("d"), e = rig.e("e");
        rig.hold_tab_over({F}, 0, rig.at({S}, 0.5, 0.5), 2);
        ASSERT_TRUE(rig.ui->layout_controller().drag());
        ASSERT_TRUE(rig.ui->layout_controller().drag()->drop);
        rig.ui->close_tile("a");
        rig.gui.step();
        rig.gui.mouse_up();
        rig.gui.step();
        EXPECT_EQ(rig.tree(), X(T({b, c}), T({d, e}))) << record_text(rig.tree());
        EXPECT_FALSE(rig.ui->layout_controller().drag());
        EXPECT_FALSE(rig.ui->get_focus_request());
    }
    // The target pane changed under the candidate: the drop is cancelled,
    // not applied to what now stands there.
    {
        Rig rig;
        rig.show(two_panes());
        const Entity a = rig.e("a"), b = rig.e("b"), c = rig.e("c"), e = rig.e("e");
        rig.hold_tab_over({F}, 0, rig.at({S}, 0.5, 0.5), 2);
        rig.ui->close_tile("d");
        rig.gui.mouse_up();
        rig.gui.step();
        EXPECT_EQ(rig.tree(), X(T({a, b, c}), T({e}))) << record_text(rig.tree());
    }
    // A new blueprint during the drag ends it.
    {
        Rig rig;
        rig.show(two_panes());
        rig.hold_tab_over({F}, 0, rig.at({S}, 0.5, 0.5), 2);
        rig.ui->set_blueprint(two_panes());
        EXPECT_FALSE(rig.ui->layout_controller().drag());
        const LayoutNode fresh = rig.tree();
        rig.gui.mouse_up();
        rig.gui.step();
        EXPECT_EQ(rig.tree(), fresh);
    }
}

TEST(PaneDrag, DraggingBlocksTileInputAndShowsThePreview) {
    Rig rig;
    rig.show(two_panes());
    rig.hold_tab_over({F}, 0, rig.at({S}, 0.5, 0.5), 1);
    rig.seen.clear();
    rig.gui.step();
    ASSERT_EQ(rig.seen.size(), 2u);
    EXPECT_TRUE(rig.seen[0].input_blocked);
    EXPECT_TRUE(rig.seen[1].input_blocked);
    // The dragged tab's label follows the pointer on the foreground draw list.
    const ImU32 label_border = ImGui::ColorConvertFloat4ToU32(ImVec4(0.2f, 0.6f, 1.0f, 0.85f));
    EXPECT_TRUE(drawn_with(rig.gui, label_border));
    const DragState& drag = *rig.ui->layout_controller().drag();
    EXPECT_EQ(drag.label, "Alpha");
    EXPECT_EQ(drag.src_path, NodePath{F});
    EXPECT_EQ(drag.src_index, 0);
    EXPECT_EQ(drag.drop, (DropCandidate{.kind = DropKind::Insert, .dst_path = {S}, .dst_index = 2}));
    rig.gui.mouse_up();
    rig.gui.step();
    EXPECT_FALSE(drawn_with(rig.gui, label_border));  // nothing on the release frame
    rig.seen.clear();
    rig.gui.step();
    EXPECT_FALSE(rig.seen.at(0).input_blocked);
}

// ------------------------------------------------------------------ splitters

TEST(PaneSplitter, DragChangesTheRatioWithinItsLimits) {
    struct Case {
        float to_x;
        double ratio;
    };
    // The root split starts at x 0 and is 1280 wide.
    const std::vector<Case> cases = {{0.75f * 1280, 0.75}, {1275, 0.95}, {1, 0.05}};
    for (const Case& c : cases) {
        Rig rig;
        rig.show(two_panes());
        const Rect& left = rig.region({F}).rect;
        const ImVec2 grip(static_cast<float>(left.x + left.w + 2), 300);
        rig.gui.drag(grip, ImVec2(c.to_x, 300));
        EXPECT_DOUBLE_EQ(rig.tree().as_split()->ratio, c.ratio) << "to x " << c.to_x;
        // The panes follow in the next frame.
        rig.gui.step();
        EXPECT_NEAR(rig.region({F}).rect.w, 1280 * c.ratio - 2, 0.01);
    }
}

TEST(PaneSplitter, HoldingCapturesInputUntilRelease) {
    Rig rig;
    rig.show(Blueprint({tile("a"), tile("b")}, LayoutV({"a", "b"})));
    const Rect& top = rig.region({F}).rect;
    rig.gui.move_mouse(ImVec2(300, static_cast<float>(top.y + top.h + 2)));
    rig.gui.step();
    rig.gui.mouse_down();
    rig.seen.clear();
    rig.gui.step();  // the press: the splitter becomes active during the frame
    EXPECT_TRUE(rig.ui->splitter_drag_active());
    EXPECT_TRUE(rig.ui->input_capture_active());
    EXPECT_FALSE(rig.seen.at(0).input_blocked);  // drawn before the splitter
    EXPECT_TRUE(rig.seen.at(1).input_blocked);
    rig.seen.clear();
    rig.gui.step(2);  // held without moving: blocked from the frame start, ratio kept
    EXPECT_TRUE(rig.seen.at(0).input_blocked);
    EXPECT_DOUBLE_EQ(rig.tree().as_split()->ratio, 0.5);
    rig.gui.mouse_up();
    rig.seen.clear();
    rig.gui.step();
    EXPECT_FALSE(rig.ui->splitter_drag_active());
    EXPECT_FALSE(rig.ui->input_capture_active());
    EXPECT_FALSE(rig.seen.at(0).input_blocked);
}

// ------------------------------------------------------------------ closing, clicking, focus

TEST(PaneCommands, ClosingTabsDownToOneEmptyPane) {
    Rig rig;
    rig.show(two_panes());
    const Entity c = rig.e("c"), d = rig.e("d"), e = rig.e("e");
    rig.ui->close_tile("a");
    rig.ui->close_tile("b");
    EXPECT_EQ(rig.tree(), X(T({c}), T({d, e})));
    rig.ui->close_tile("c");  // the first pane goes, the second takes the area
    EXPECT_EQ(rig.tree(), T({d, e}));
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{});
    rig.gui.step();
    EXPECT_EQ(rig.region({}).rect.w, 1280);
    rig.ui->close_tile("d");
    rig.ui->close_tile("e");
    EXPECT_EQ(rig.tree(), T({}));
    // No tile is shown: nothing is active, so "close the active tile" finds nothing.
    EXPECT_FALSE(rig.ui->get_active_tile_id());
    EXPECT_FALSE(rig.ui->get_active_tab_location());
    rig.seen.clear();
    rig.gui.step();
    EXPECT_TRUE(rig.seen.empty());
    EXPECT_TRUE(rig.ui->layout_controller().regions().empty());  // nothing to drop onto
    // Closing tiles releases nothing: a reset brings them back as they were.
    EXPECT_EQ(rig.released, 0);
    rig.ui->reset_layout();
    EXPECT_EQ(rig.tree(), X(T({rig.e("a"), rig.e("b"), c}), T({d, e})));
}

TEST(PaneClicks, ClickIntoATileWithItsOwnChildWindowActivatesItsPane) {
    Rig rig;
    rig.show(Blueprint({tile("a"), tile("n", "nested")}, LayoutH({"a", "n"})));
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{F});
    const ImVec2 inside = rig.at({S}, 0.5, 0.5);
    rig.gui.hover(inside);
    EXPECT_EQ(rig.ui->get_hovered_tile_id(), "n");
    // A right click counts as a click.
    rig.gui.click(inside, ImGuiMouseButton_Right);
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{S});
    EXPECT_EQ(rig.ui->get_active_tile_id(), "n");
    // A left click focuses the content: its pane stays active while it keeps the focus.
    rig.gui.click(rig.at({F}, 0.5, 0.5));
    rig.gui.step();
    EXPECT_EQ(rig.ui->get_active_tile_id(), "a");
    rig.gui.click(inside);
    rig.gui.step(3);
    EXPECT_EQ(rig.ui->get_active_tile_id(), "n");
}

TEST(PaneClicks, ClickOnATabShowsItAndActivatesThePane) {
    Rig rig;
    rig.show(two_panes());
    rig.gui.click(rig.tab({S}, 1));
    EXPECT_EQ(rig.tree().as_split()->second, T({rig.e("d"), rig.e("e")}, 1));
    EXPECT_EQ(rig.ui->get_active_tab_location(), (TabLocation{{S}, 1, 2}));
    EXPECT_EQ(rig.ui->get_active_tile_id(), "e");
}

TEST(PaneFocus, RequestsAreServedOnceTheirPaneIsDrawn) {
    Rig rig;
    rig.show(two_panes());
    ASSERT_EQ(rig.ui->get_active_tabs_path(), NodePath{F});
    // (path, -1): the pane's active tab; the pane becomes active.
    rig.ui->request_focus_pane({S});
    rig.gui.step();
    EXPECT_FALSE(rig.ui->get_focus_request());
    EXPECT_EQ(rig.ui->get_active_tab_location(), (TabLocation{{S}, 0, 2}));
    // An index that matches no tab of the pane waits, and the active pane stays ...
    rig.ui->request_focus_pane({F}, 9);
    rig.gui.step(2);
    EXPECT_EQ(rig.ui->get_focus_request(), (FocusRequest{{F}, 9}));
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{S});
    // ... until the pane has that tab.
    rig.ui->close_tile("e");
    rig.ui->request_focus_pane({S}, 1);
    rig.gui.step();
    EXPECT_EQ(rig.ui->get_focus_request(), (FocusRequest{{S}, 1}));
    rig.ui->reset_layout();
    rig.gui.step();
    EXPECT_FALSE(rig.ui->get_focus_request());
    EXPECT_EQ(rig.ui->get_active_tab_location(), (TabLocation{{S}, 0, 2}));
    EXPECT_EQ(rig.ui->get_active_tile_id(), "d");
    // A path that names no pane waits; the last request wins.
    rig.ui->request_focus_pane({F, F}, 0);
    rig.gui.step();
    EXPECT_EQ(rig.ui->get_focus_request(), (FocusRequest{{F, F}, 0}));
    rig.ui->request_focus_pane({F}, 2);
    rig.gui.step(2);  // the other bar loses the keyboard focus a frame later
    EXPECT_FALSE(rig.ui->get_focus_request());
    EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{F});
}

// ------------------------------------------------------------------ tiles

TEST(PaneTiles, RenderContextStateAndTheme) {
    Rig rig;
    TileSpec red = tile("r");
    red.theme_override = Dict{{"accent", Value(List{1.0, 0.0, 0.0, 1.0})}};
    rig.show(Blueprint({tile("a"), red}, LayoutH({"a", "r"})));
    ASSERT_EQ(rig.seen.size(), 2u);
    const Seen first_a = rig.seen[0];
    const Seen first_r = rig.seen[1];
    EXPECT_EQ(first_a.tile_id, "a");
    EXPECT_EQ(first_a.theme, rig.ui->theme());  // no override: the base theme itself
    EXPECT_EQ(first_r.theme->accent, (RGBA{1, 0, 0, 1}));
    EXPECT_EQ(first_a.state, rig.ui->get_tile_state("a"));
    // The content area is the pane below the title bar, less the window padding.
    const Rect& pane = rig.region({F}).rect;
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    EXPECT_FLOAT_EQ(first_a.available.x, static_cast<float>(pane.w) - 2 * pad.x);
    EXPECT_FLOAT_EQ(first_a.available.y, static_cast<float>(pane.h) - 26 - 2 * pad.y);

    rig.seen.clear();
    rig.gui.step();
    EXPECT_EQ(rig.seen[0].state, first_a.state);
    EXPECT_EQ(rig.seen[1].theme, first_r.theme);  // merged once, not every frame
    // A new base theme reaches the tiles, overrides laid over it.
    rig.ui->set_theme(std::make_shared<const Theme>(theme_light()));
    rig.seen.clear();
    rig.gui.step();
    EXPECT_EQ(rig.seen[0].theme, rig.ui->theme());
    EXPECT_EQ(rig.seen[1].theme->bg, theme_light().bg);
    EXPECT_EQ(rig.seen[1].theme->accent, (RGBA{1, 0, 0, 1}));

    // State maps are kept by tile id, across blueprints.
    rig.ui->get_tile_state("a")->set("k", Value(int64_t{7}));
    rig.show(Blueprint({tile("a")}, Tabs({"a"})));
    EXPECT_EQ(rig.seen.back().state, first_a.state);
    EXPECT_EQ(rig.seen.back().state->get_as<std::int64_t>("k", 0), 7);
}

TEST(PaneTiles, AFailingTileShowsItsErrorAndTheFrameGoesOn) {
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        SCOPED_TRACE(mosaro::to_string(theme.error_fg));
        Rig rig;
        rig.gui.set_ui([&] {
            const auto applied = apply_imgui_theme(theme);
            rig.ui->render();
        });
        rig.show(Blueprint({tile("x", "boom"), tile("a")}, LayoutH({"x", "a"})));
        // The other pane is drawn, both panes take drops, the active pane is kept.
        ASSERT_EQ(rig.seen.size(), 1u);
        EXPECT_EQ(rig.seen[0].tile_id, "a");
        EXPECT_EQ(rig.ui->layout_controller().regions().size(), 2u);
        EXPECT_EQ(rig.ui->get_active_tabs_path(), NodePath{F});
        // The failing pane's content shows the error in the theme's error
        // colour, which reads in every theme, inside that pane.
        const ImU32 red = ImGui::ColorConvertFloat4ToU32(to_imvec4(theme.error_fg));
        const Rect& pane = rig.region({F}).rect;
        int red_inside = 0, red_outside = 0;
        const ImDrawData* dd = rig.gui.draw_data();
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == red) ++(pane.contains(v.pos.x, v.pos.y) ? red_inside : red_outside);
        EXPECT_GT(red_inside, 0);
        EXPECT_EQ(red_outside, 0);
    }
}

TEST(PaneTiles, ABadThemeOverrideFailsTheBlueprintAndKeepsTheLayout) {
    Rig rig;
    rig.show(two_panes());
    const RuntimeLayout* before = rig.ui->get_runtime_layout();
    TileSpec bad = tile("z");
    bad.theme_override = Dict{{"nope", Value(1)}};
    Dict env{{"k", Value(1)}};
    try {
        rig.ui->set_blueprint(Blueprint({bad}, Tabs({"z"})), env);
        FAIL() << "no error";
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "Unknown theme keys at theme: ['nope']");
    }
    EXPECT_EQ(rig.ui->get_runtime_layout(), before);
    EXPECT_FALSE(rig.ui->get_tile_entity("z"));
    rig.gui.step();
    EXPECT_EQ(rig.ui->layout_controller().regions().size(), 2u);
}

TEST(PaneTiles, TilesAreReleasedWhenTheirLayoutGoes) {
    int released = 0;
    {
        Rig rig;
        rig.show(two_panes());  // 5 tiles
        rig.ui->close_tile("a");
        EXPECT_EQ(rig.released, 0);
        const Entity old_b = rig.e("b");
        rig.show(Blueprint({tile("a"), tile("b")}, LayoutH({"a", "b"})));
        EXPECT_EQ(rig.released, 5);
        EXPECT_FALSE(rig.world.try_get<Probe>(old_b));
        EXPECT_TRUE(rig.world.try_get<Probe>(rig.e("b")));
        // A failed blueprint releases nothing.
        EXPECT_THROW(rig.ui->set_blueprint(Blueprint({tile("q", "unknown-kind")}, Tabs({"q"}))), LookupError);
        EXPECT_EQ(rig.released, 5);
        rig.ui->shutdown();
        EXPECT_EQ(rig.released, 7);
        EXPECT_FALSE(rig.ui->get_runtime_layout());
        rig.ui->shutdown();
        rig.show(two_panes());
        rig.ui.reset();  // destroyed: the shown tiles go too
        released = rig.released;
    }
    EXPECT_EQ(released, 12);
}

// What a tile's render or a callback run inside the frame does to the pane
// manager drawing it: a shutdown, or a new blueprint. The rest of the frame
// draws no more of the tree it was drawing, touches nothing that went with
// it, and leaves Dear ImGui's stacks balanced (the harness aborts otherwise).
TEST(PaneTiles, ATileOrACallbackMayShutTheManagerDownOrReplaceItsLayout) {
    enum class From { TileRender, ClickCallback, RedrawAfterATabClick };
    struct Case {
        const char* name;
        From from;
        bool replace;  // a new blueprint instead of a shutdown
    };
    const Case cases[] = {{"a tile's render shuts down", From::TileRender, false},
                          {"a click callback without a dispatcher shuts down", From::ClickCallback, false},
                          {"the redraw asked for by a tab click shuts down", From::RedrawAfterATabClick, false},
                          {"a tile's render installs a blueprint", From::TileRender, true},
                          {"a click callback installs a blueprint", From::ClickCallback, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        bool armed = false;
        int calls = 0;
        auto act = [&] {
            if (!armed) return;
            armed = false;
            ++calls;
            if (c.replace) rig.ui->set_blueprint(Blueprint({tile("n")}, Tabs({"n"})));
            else rig.ui->shutdown();
            rig.seen.clear();  // what is drawn from here on in this frame
        };
        ImRect button;
        rig.registry.register_kind(
            "actor", [](TileBuildContext& ctx) { return ctx.world.create(); },
            [&](TileRenderContext& ctx) {
                if (c.from == From::TileRender) act();
                if (c.from != From::ClickCallback) return;
                const WidgetRenderContext wctx{.theme = ctx.theme, .entity = ctx.entity, .state = ctx.state};
                render_widget(make_widget<Button>({.label = "Go", .on_click = act}), wctx);
                button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            });
        rig.ui->set_actions(AppActions([&] { if (c.from == From::RedrawAfterATabClick) act(); }, [] {},
                                       [](const Theme&) {}));
        rig.show(Blueprint({tile("q", "actor"), tile("b"), tile("c"), tile("d")},
                           LayoutH({std::vector<std::string>{"q", "b", "c"}, std::vector<std::string>{"d"}})));
        const int released_before = rig.released;
        armed = true;
        switch (c.from) {
            case From::TileRender: rig.gui.step(); break;
            case From::ClickCallback: rig.gui.click(button.GetCenter()); break;
            case From::RedrawAfterATabClick: rig.gui.click(rig.tab({F}, 1)); break;
        }
        ASSERT_EQ(calls, 1);
        EXPECT_TRUE(rig.seen.empty()) << "a tile of the tree that went was drawn after it went";
        EXPECT_FALSE(drawn_with(rig.gui, ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.3f, 0.3f, 1.0f))))
            << "a tile failed to draw";
        EXPECT_EQ(rig.released - released_before, 3) << "b, c and d, the tiles of the tree that went";
        if (c.replace) {
            rig.gui.step();
            ASSERT_EQ(rig.seen.size(), 1u);
            EXPECT_EQ(rig.seen[0].tile_id, "n");
            EXPECT_EQ(rig.ui->get_active_tile_id(), "n");
        } else {
            EXPECT_FALSE(rig.ui->get_runtime_layout());
            EXPECT_FALSE(rig.ui->get_active_tile_id());
            rig.gui.step();  // "No blueprint"
            EXPECT_TRUE(rig.seen.empty());
        }
    }
}

TEST(PaneTiles, AQueuedCallbackReachesTheActionsItWasDrawnWith) {
    // A widget's click callback waits in a lane with its context while the
    // application hands the panes other actions.
    Rig rig;
    rig.registry.register_kind("widget", build_widget_tile, render_widget_tile);
    CoalescingDispatcher dispatcher;  // never started: the lanes wait for drain_ui
    int first = 0;
    int later = 0;
    rig.ui->set_actions(AppActions([&] { ++first; }, [] {}, [](const Theme&) {}));
    ImRect button;
    const WidgetTile panel{
        .id = "w",
        .widgets = {make_widget<Button>({.label = "Redraw",
                                         .on_click = OnClick([](const WidgetRenderContext& ctx) {
                                                                 ctx.actions->request_redraw();
                                                             },
                                                             Thread::Ui, "redraw")}),
                    widget([&](const WidgetRenderContext&) {
                        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                    })}};
    rig.ui->set_blueprint(Blueprint({panel.to_spec()}, Tabs({"w"})), make_tile_env(nullptr, &dispatcher));
    rig.gui.step();
    rig.gui.click(button.GetCenter());
    EXPECT_EQ(first, 0) << "queued, not run";
    // The actions the callback was drawn with are let go by the panes; new
    // ones may take their memory.
    for (int i = 0; i < 2; ++i) rig.ui->set_actions(AppActions([&] { ++later; }, [] {}, [](const Theme&) {}));
    dispatcher.drain_ui();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 0);
}

TEST(PaneTiles, ShutdownEmptiesTheTilesStateMapsWhileTheContextIsThere) {
    Rig rig;
    rig.show(two_panes());
    const auto state = rig.ui->get_tile_state("a");
    auto cache = std::make_shared<std::string>("an editor's textures");
    const std::weak_ptr<std::string> held = cache;
    state->set("cache", Value(std::move(cache)));
    state->set("k", Value(int64_t{7}));
    rig.ui->shutdown();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(state->empty());
    EXPECT_EQ(rig.ui->get_tile_state("a"), state);  // the same map, for a later blueprint
}

// ------------------------------------------------------------------ commands and queries

TEST(PaneCommands, CommandsChangeTheTreeAndAskForRedraws) {
    Rig rig;
    int redraws = 0;
    rig.ui->set_actions(AppActions([&] { ++redraws; }, [] {}, [](const Theme&) {}));
    // Without a layout: nothing, no redraw.
    rig.ui->reset_layout();
    rig.ui->set_active_tab({}, 1);
    rig.ui->close_tile("a");
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(rig.ui->get_tabs_paths().empty());

    rig.show(Blueprint({tile("a"), tile("b"), tile("c")}, LayoutH({std::vector<std::string>{"a", "b"}, LayoutV({"c", "a"})})));
    EXPECT_EQ(rig.ui->get_tabs_paths(), (std::vector<NodePath>{{F}, {S, F}, {S, S}}));
    const LayoutNode initial = rig.tree();
    const Entity a = rig.e("a"), b = rig.e("b"), c = rig.e("c");

    rig.ui->set_active_tab({F}, 9);
    EXPECT_EQ(rig.tree().as_split()->first, T({a, b}, 1));
    EXPECT_EQ(rig.ui->get_active_tile_id(), "b");  // the active pane follows its tab
    EXPECT_EQ(redraws, 1);
    rig.ui->set_active_tab({S}, 0);  // a split: no change
    EXPECT_EQ(redraws, 2);
    EXPECT_THROW(rig.ui->set_active_tab({F, F}, 0), KeyError);
    EXPECT_EQ(redraws, 2);

    rig.ui->close_tile("a");  // only its first occurrence, in walk order
    EXPECT_EQ(rig.tree(), X(T({b}), Y(T({c}), T({a}))));
    rig.ui->close_tile("nope");
    EXPECT_EQ(redraws, 3);
    rig.ui->close_tile("c");
    rig.ui->close_tile("c");  // already closed: still validated and redrawn
    EXPECT_EQ(redraws, 5);
    EXPECT_EQ(rig.tree(), X(T({b}), T({a})));

    rig.ui->reset_layout();
    EXPECT_EQ(rig.tree(), initial);
    rig.ui->close_tile("b");
    rig.ui->reset_layout();
    EXPECT_EQ(rig.tree(), initial);  // the snapshot is never handed out
    EXPECT_EQ(redraws, 8);

    rig.ui->set_actions(std::nullopt);
    rig.ui->close_tile("a");
    EXPECT_EQ(redraws, 8);
    rig.seen.clear();
    rig.gui.step();
    EXPECT_EQ(rig.seen.at(0).actions, nullptr);
}

TEST(PaneManager, StateBeforeAndAfterABlueprint) {
    Rig rig;
    EXPECT_EQ(rig.ui->theme()->accent, Theme().accent);
    EXPECT_FALSE(rig.ui->get_runtime_layout());
    EXPECT_FALSE(rig.ui->get_active_tab_location());
    EXPECT_FALSE(rig.ui->get_tile_entity("a"));
    const auto state = rig.ui->get_tile_state("anything");
    EXPECT_EQ(rig.ui->get_tile_state("anything"), state);
    rig.gui.step();  // "No blueprint", and no crash

    rig.ui->set_blueprint(two_panes());
    EXPECT_FALSE(rig.ui->get_active_tabs_path());
    rig.gui.step();
    EXPECT_EQ(rig.ui->get_active_tab_location(), (TabLocation{{F}, 0, 3}));
    EXPECT_EQ(rig.ui->get_active_tile_id(), "a");
    rig.ui->request_focus_pane({F, S});
    rig.ui->set_blueprint(two_panes());
    EXPECT_FALSE(rig.ui->get_active_tile_id());
    EXPECT_FALSE(rig.ui->get_focus_request());
    EXPECT_FALSE(rig.ui->get_hovered_tile_id());

    // The whole-display window.
    ImGuiWindow* root = rig.gui.find_window("##mosaro_tiles_ui_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Pos.x, 0);
    EXPECT_EQ(root->Size.x, 1280);
    EXPECT_EQ(root->Size.y, 720);
}

TEST(PaneManager, TheWholeDisplayWindowNeverScrolls) {
    // A tab dropped on the right edge splits there; the new pane's tab gets
    // the keyboard focus, and its button reaches past the display's edge.
    Rig rig;
    rig.show(Blueprint({tile("a"), tile("b", "fake", "A title far wider than its pane"), tile("c")},
                       LayoutH({std::vector<std::string>{"a", "b"}, std::vector<std::string>{"c"}}, {0.85, 0.15})));
    rig.gui.drag(rig.tab({F}, 1), rig.at({S}, 0.97, 0.5));
    ASSERT_EQ(rig.tree(), X(T({rig.e("a")}), X(T({rig.e("c")}), T({rig.e("b")})), 0.85)) << record_text(rig.tree());
    rig.gui.step(3);
    const ImGuiWindow* root = rig.gui.find_window("##mosaro_tiles_ui_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Scroll.x, 0.0f);
    EXPECT_EQ(root->Scroll.y, 0.0f);
    // The layout fills the display, no more: there is nothing to scroll to.
    EXPECT_EQ(root->ScrollMax.x, 0.0f);
    EXPECT_EQ(root->ScrollMax.y, 0.0f);
    const Rect& first = rig.region({F}).rect;
    const Rect& last = rig.region({S, S}).rect;
    EXPECT_EQ(first.x, 0.0);
    EXPECT_EQ(first.y, 0.0);
    EXPECT_EQ(last.x + last.w, 1280.0);
    EXPECT_EQ(last.y + last.h, 720.0);
}

TEST(PaneManager, ARegionWithoutHeightIsDrawnWithoutAborting) {
    // Dear ImGui aborts on an item without area; the splitter of a split
    // given no height must still have one.
    Rig rig;
    rig.ui->set_blueprint(two_panes());
    rig.gui.set_ui_in_window([&] { rig.ui->render_content({.w = 600, .h = 0}); });
    rig.gui.step(2);
    EXPECT_EQ(rig.ui->layout_controller().regions().size(), 2u);
    rig.gui.set_ui_in_window([&] { rig.ui->render_content({.w = 0, .h = 400}); });
    rig.ui->set_blueprint(Blueprint({tile("a"), tile("b")}, LayoutV({"a", "b"})));
    rig.gui.step(2);
    EXPECT_EQ(rig.ui->layout_controller().regions().size(), 2u);
}

// Tab titles are the caller's text: Dear ImGui would stop reading a label at
// a NUL (a title starting with one leaves the button no ID, and Dear ImGui
// aborts), hide what follows "##" and take the ID from after a "###". Each
// pair of titles shares one pane, in a child process; both tabs must show
// their whole title and answer their own clicks.
[[noreturn]] void click_tabs_titled(const std::string& first, const std::string& second) {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };
    Rig rig;
    rig.show(Blueprint({tile("a", "fake", first), tile("b", "fake", second), tile("c")}, Tabs({"a", "b", "c"})));
    rig.gui.step();
    for (const int i : {1, 0, 2, 0}) {
        rig.gui.click(rig.tab({}, i));
        rig.gui.step();
        if (rig.ui->get_active_tab_location().value().index != i) fail("a click reached another tab");
    }
    for (const auto& [i, title] : {std::pair{0, first}, std::pair{1, second}}) {
        const TabSpan& span = rig.region({}).tab_bounds.at(static_cast<std::size_t>(i));
        const std::string shown = shown_text(title);
        const float text_w = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
        const double expected = std::max(50.0f, text_w * TilesUI::TAB_LABEL_WIDTH_FACTOR);
        if (std::abs((span.second - span.first) - expected) > 0.5) fail("a tab is not as wide as its whole title");
    }
    std::exit(0);
}

TEST(PaneTabs, EveryTitleGivesATabOfItsOwnShownWhole) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"\0first"s, "\0second"s},                 // nothing before the NUL
        {"same\0first"s, "same\0second"s},         // alike up to the NUL
        {"one###same"s, "two###same"s},            // alike after the "###"
        {"a##hidden part"s, "b ##tab_9"s},         // what follows "##", the tab's own id form
        {"ends in #"s, "###"s},
    };
    for (const auto& [first, second] : titles) {
        SCOPED_TRACE(::testing::PrintToString(first) + " / " + ::testing::PrintToString(second));
        EXPECT_EXIT(click_tabs_titled(first, second), ::testing::ExitedWithCode(0), "");
    }
}

// What a user reads on the tab bars, with the mouse on no tab, on another tab
// of the active pane and on each tab of the other pane: every title reads on
// its tab, and the shown tabs and the one under the mouse stand out from the
// bar.
TEST(PaneTabs, TitlesReadAndMarkedTabsStandOutInEveryPreset) {
    struct Mouse {
        const char* name;
        std::optional<std::pair<PathStep, int>> on;  // the pane and tab under the mouse
    };
    const Mouse mice[] = {{"on no tab", std::nullopt},
                          {"on another tab of the active pane", std::pair{F, 1}},
                          {"on the other pane's shown tab", std::pair{S, 0}},
                          {"on the other pane's other tab", std::pair{S, 1}}};
    Rig rig;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // the bar's bottom line is no glyph
    rig.show(two_panes());
    for (const Theme& theme : {theme_dark(), theme_light(), theme_debug()}) {
        SCOPED_TRACE(mosaro::to_string(theme.fg));
        rig.ui->set_theme(std::make_shared<const Theme>(theme));
        rig.gui.step();
        for (const Mouse& mouse : mice) {
            SCOPED_TRACE(mouse.name);
            rig.gui.hover(mouse.on ? rig.tab({mouse.on->first}, mouse.on->second) : ImVec2(-100.0f, -100.0f));
            ASSERT_EQ(rig.ui->get_active_tabs_path(), NodePath{F});
            for (const PathStep pane : {F, S}) {
                const TabsRegion& region = rig.region({pane});
                const Rect& r = region.tabbar_rect;
                const ImRect bar(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
                                 static_cast<float>(r.y + r.h));
                std::size_t glyphs = 0;
                const ImDrawData* dd = rig.gui.draw_data();
                for (int l = 0; l < dd->CmdListsCount; ++l)
                    for (const auto& g : mosaro::testing::text_on_fills(*dd->CmdLists[l], bar, theme.tab.title_bg)) {
                        ++glyphs;
                        EXPECT_GE(g.contrast, 4.5) << mosaro::testing::describe(g);
                        int tab = 0;
                        while (tab + 1 < static_cast<int>(region.tab_bounds.size()) &&
                               g.at.x >= region.tab_bounds[static_cast<std::size_t>(tab + 1)].first)
                            ++tab;
                        const bool hovered = mouse.on == std::pair{pane, tab};
                        if (tab == 0 || hovered) {  // each pane shows its first tab
                            EXPECT_GE(contrast_ratio(g.under, theme.tab.title_bg), 1.3)
                                << "tab " << tab << " of pane " << (pane == F ? "first" : "second") << " "
                                << mosaro::testing::describe(g);
                        }
                    }
                EXPECT_GE(glyphs, 2u);
            }
        }
    }
}

TEST(PaneText, PathTextAndColourMix) {
    EXPECT_EQ(path_text({}), "()");
    EXPECT_EQ(path_text({S}), "('second',)");
    EXPECT_EQ(path_text({F, S}), "('first', 'second')");
    const RGBA a{1, 0, 0, 1}, b{0, 0, 1, 1};
    EXPECT_EQ(mix_rgba(a, b, 0.25), (RGBA{0.75, 0, 0.25, 1}));
    EXPECT_EQ(mix_rgba(a, b, 0), a);
    EXPECT_EQ(mix_rgba(a, b, 1), b);
    EXPECT_EQ(mix_rgba(a, b, 2), b);
    EXPECT_EQ(mix_rgba(a, b, -1), a);
    EXPECT_EQ(mix_rgba(a, b, std::numeric_limits<double>::quiet_NaN()), b);
}

}  // namespace
