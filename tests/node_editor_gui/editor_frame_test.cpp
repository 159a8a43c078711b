// The editor's frame: sizes and the row split, the canvas context and the
// colours it pushes put back on every way out, what the canvas pass draws
// (issue colours, the minimap, nodes of unregistered types, malformed notes)
// and the hover textures it releases.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "frame_fixture.hpp"

using namespace mosaro;
using editor_test::EditorScene;
using editor_test::FrameProbe;
using editor_test::small_graph;
using ::testing::HasSubstr;

namespace {

namespace nc = mosaro::node_canvas;

ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

bool draws_colour(const ImDrawList* dl, ImU32 col) {
    if (!dl) return false;
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == col) return true;
    return false;
}

const ImU32 ISSUE_RED = IM_COL32(255, 64, 64, 255);

}  // namespace

TEST(EditorFrame, TheRowGivesTheSidePanelAThirdWithin260To460) {
    struct Row {
        float tw;
        bool panel;
        float canvas_w, panel_w;
    };
    const std::vector<Row> rows = {
        {600, true, 330, 260}, {1000, true, 660, 330}, {2000, true, 1530, 460},
        {200, true, 10, 260},  {600, false, 600, 0},
    };
    for (const Row& row : rows) {
        const FrameProbe::RowSplit split = FrameProbe::_split_row(row.tw, row.panel);
        EXPECT_FLOAT_EQ(split.canvas_w, row.canvas_w) << row.tw;
        EXPECT_FLOAT_EQ(split.panel_w, row.panel_w) << row.tw;
    }
}

// The side panel keeps to its third of the row, however much its five tab
// names need: they stay whole and scroll instead, and the arrows of the tab
// bar reach every tab. A panel too low for its tab's content has a
// scrollbar, which must not cut the names either.
TEST(EditorFrame, TheSidePanelKeepsItsThirdAndItsTabNamesScrollWhole) {
    struct Case {
        ImVec2 size;
        float canvas_w;  // the row's width less the panel (a third, within 260..460) less 10
    };
    const std::vector<Case> cases = {
        {{640, 480}, 370.0f}, {{1280, 720}, 847.6f}, {{700, 400}, 430.0f}, {{700, 40}, 430.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.size));
        EditorScene s({.size = c.size, .registry = editor_test::test_registry(), .show_toolbar = false});
        s.show(small_graph().st);
        const ImGuiWindow* area = window_named("##node_graph_editor");
        const ImGuiWindow* panel = window_named("##node_graph_inspector");
        ASSERT_TRUE(area && panel);
        EXPECT_NEAR(area->Size.x, c.canvas_w, 1.0f);
        EXPECT_EQ(panel->ScrollbarY, c.size.y < 100.0f);
        ImGuiTabBar* bar = nullptr;
        for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
            if (ImGuiTabBar* b = GImGui->TabBars.TryGetMapData(i); b && b->Tabs.Size == 5) bar = b;
        ASSERT_NE(bar, nullptr);
        for (const ImGuiTabItem& tab : bar->Tabs) EXPECT_GE(tab.Width, tab.ContentWidth) << bar->GetTabName(&tab);

        // The arrow at the bar's right end steps to the next tab and scrolls
        // it into view, the last one ("Run") too. (The two arrows, each a
        // font size less 2 wide, stand right of the tabs' room, 1 apart.)
        const float arrow_w = ImGui::GetFontSize() - 2.0f;
        const ImVec2 next(bar->BarRect.Max.x + 1.0f + 1.5f * arrow_w, bar->BarRect.GetCenter().y);
        const bool scrolls = bar->WidthAllTabs > bar->BarRect.GetWidth();
        for (int i = 0; i < 4 && scrolls; ++i) {
            s.gui.h.click(next);
            s.step(3);
        }
        const ImGuiTabItem* selected = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
        ASSERT_NE(selected, nullptr);
        if (!scrolls) continue;
        EXPECT_STREQ(bar->GetTabName(selected), "Run");
        const float left = bar->BarRect.Min.x + selected->Offset - bar->ScrollingAnim;
        EXPECT_GE(left, bar->BarRect.Min.x);
        EXPECT_LE(left + selected->Width, bar->BarRect.Max.x);
    }
}

TEST(EditorFrame, TheRootTakesItsSizeOrWhatIsAvailable) {
    struct Row {
        ImVec2 size;
        bool inspector;
        ImVec2 root;
        float canvas_w;
        bool toolbar = false;
    };
    // The host window leaves 1264 x 784 inside its padding.
    const float avail_w = 1264.0f;
    const float avail_h = 784.0f;
    const float split_w = FrameProbe::_split_row(avail_w, true).canvas_w;
    const std::vector<Row> rows = {
        {{0, 0}, true, {avail_w, avail_h}, split_w},
        {{500, 0}, true, {500, avail_h}, 230},
        {{-1, 300}, true, {avail_w, 300}, split_w},
        {{0, 0}, false, {avail_w, avail_h}, avail_w},
        {{0, 0}, true, {avail_w, avail_h}, split_w, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size.x);
        EditorScene s({.size = row.size,
                       .registry = editor_test::test_registry(),
                       .show_toolbar = row.toolbar,
                       .show_inspector = row.inspector});
        s.step(2);
        const ImGuiWindow* root = window_named("##node_graph_root");
        const ImGuiWindow* area = window_named("##node_graph_editor");
        ASSERT_TRUE(root && area);
        // Dear ImGui takes child sizes in whole pixels.
        EXPECT_EQ(root->Size, row.root);
        EXPECT_NEAR(area->Size.x, row.canvas_w, 1.0f);
        // The toolbar's row comes off the canvas row's height.
        if (row.toolbar) {
            EXPECT_LT(area->Size.y, row.root.y - ImGui::GetFrameHeight());
        } else {
            EXPECT_EQ(area->Size.y, row.root.y);
        }
    }
}

// A status on the toolbar (a run's summary, longer than the room the row has
// left) leaves the canvas as it was: a note at its bottom stays in view.
TEST(EditorFrame, AStatusLeavesTheCanvasAndANoteAtItsBottomInView) {
    EditorScene s({.size = ImVec2(700, 420), .registry = editor_test::test_registry(), .show_toolbar = true});
    mosaro::test::GraphBuilder g = small_graph();
    g.node(11, "note");
    g.st.nodes.at(11).params.set("size", Value::list({300.0, 60.0}));
    s.show(g.st);
    const auto note_rect = [&] {
        const ImVec2 min = s.node_screen_pos(11);
        return ImRect(min, min + s.on_canvas([] { return nc::GetNodeDimensions(11).value(); }));
    };
    // The note moved down until its bottom is 4 pixels above the canvas's.
    const ImRect canvas = s.canvas_window()->Rect();
    const ImVec2 to = s.node_screen_pos(11) + ImVec2(0.0f, canvas.Max.y - 4.0f - note_rect().Max.y);
    s.on_canvas([&] { nc::SetNodeScreenSpacePos(11, to); });
    s.step(2);
    ASSERT_TRUE(canvas.Contains(note_rect()));

    s.ed._set_status(s.ctx, "Run OK: ok=5 cached=0 skipped=0 (5 node(s))");
    s.step(2);
    EXPECT_EQ(s.canvas_window()->Rect().Min, canvas.Min);
    EXPECT_EQ(s.canvas_window()->Rect().Max, canvas.Max);
    EXPECT_TRUE(canvas.Contains(note_rect()));
}

TEST(EditorFrame, ThePreviousCanvasContextIsCurrentAfterEveryFrameAndTheColoursAreGone) {
    EditorScene s;
    const nc::ContextPtr other = nc::CreateContext();
    nc::Context* before = nullptr;
    nc::Context* after = reinterpret_cast<nc::Context*>(1);
    s.before_editor = [&] { nc::SetCurrentContext(before); };
    s.after_editor = [&] { after = nc::GetCurrentContext(); };
    s.show(small_graph().st);
    EXPECT_EQ(after, nullptr);
    before = other.get();
    s.step();
    EXPECT_EQ(after, other.get());
    EXPECT_EQ(s.on_canvas([] { return nc::GetColorStyleStackDepth(); }), 0);
    EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);  // the other context got none either

    // The editor's own context current before the frame stays current.
    before = s.ed._imnodes_ctx(s.ctx).get();
    s.step();
    EXPECT_EQ(after, before);
}

TEST(EditorFrame, AFailureInTheFrameClosesEverythingItOpened) {
    EditorScene s;
    auto textures = std::make_shared<editor_test::FlakyTextures>();
    s.ed.fields().textures = textures;
    s.show(small_graph().st);

    // A hover texture that cannot be released makes the pass throw at its end.
    const unsigned tex = textures->load_texture(*editor_test::image(2, 2));
    textures->failing_unloads.insert(tex);
    s.ed._preview_tex_cache(s.ctx)->put("hover:attr:101", {.tex = tex, .w = 2, .h = 2, .c = 3});
    const nc::ContextPtr other = nc::CreateContext();
    bool threw = false;
    mosaro::testing::StackDepths before, after;
    nc::Context* current = nullptr;
    s.gui.h.set_ui_in_window([&] {
        nc::SetCurrentContext(other.get());
        before = mosaro::testing::stack_depths();
        try {
            s.ed.render(s.ctx);
        } catch (const RuntimeError&) {
            threw = true;
        }
        after = mosaro::testing::stack_depths();
        current = nc::GetCurrentContext();
    });
    s.step();
    EXPECT_TRUE(threw);
    EXPECT_EQ(before, after);
    EXPECT_EQ(current, other.get());
    EXPECT_EQ(s.on_canvas([] { return nc::GetColorStyleStackDepth(); }), 0);

    // Once the texture can go, the editor draws again.
    textures->failing_unloads.clear();
    threw = false;
    s.step();
    EXPECT_FALSE(threw);
    EXPECT_FALSE(s.ed._preview_tex_cache(s.ctx)->contains("hover:attr:101"));
}

TEST(EditorFrame, OnlyHoverTexturesNoTooltipUsedAreReleased) {
    EditorScene s;
    auto textures = std::make_shared<mosaro::testing::FakeTextureBackend>();
    s.ed.fields().textures = textures;
    s.show(small_graph().st);
    const auto cache = s.ed._preview_tex_cache(s.ctx);
    for (const char* key : {"hover:attr:101", "hover:out:1:value", "preview_out:1:value", "1:value"})
        cache->put(key, {.tex = textures->load_texture(*editor_test::image(2, 2)), .w = 2, .h = 2, .c = 3});
    s.step();
    EXPECT_FALSE(cache->contains("hover:attr:101"));
    EXPECT_FALSE(cache->contains("hover:out:1:value"));
    EXPECT_TRUE(cache->contains("preview_out:1:value"));
    EXPECT_TRUE(cache->contains("1:value"));
    EXPECT_EQ(textures->unloads.size(), 2u);
}

TEST(EditorFrame, ValidationFindingsColourTheirNodesAndLinksRed) {
    EditorScene s;
    s.show(small_graph().st);
    EXPECT_FALSE(draws_colour(s.canvas_window()->DrawList, ISSUE_RED));

    auto issues = std::make_shared<ValidationIssues>();
    issues->push_back({.code = "missing_input", .node_id = 4});
    s.tile.state->set(s.ed._validation_key(s.ctx), Value(issues));
    s.step();
    const ImVec2 node4 = s.node_screen_pos(4);
    bool red_at_node4 = false;
    for (const ImDrawVert& v : s.canvas_window()->DrawList->VtxBuffer)
        if (v.col == ISSUE_RED && std::fabs(v.pos.x - node4.x) < 3.0f) red_at_node4 = true;
    EXPECT_TRUE(red_at_node4);

    // A link with an issue is drawn red; so much red that it is a curve.
    issues = std::make_shared<ValidationIssues>();
    issues->push_back({.code = "dtype_mismatch", .link_id = 1002});
    s.tile.state->set(s.ed._validation_key(s.ctx), Value(issues));
    s.step();
    int red = 0;
    for (const ImDrawVert& v : s.canvas_window()->DrawList->VtxBuffer) red += v.col == ISSUE_RED;
    EXPECT_GT(red, 16);

    // Anything else under the key is no finding.
    s.tile.state->set(s.ed._validation_key(s.ctx), Value::list({Value::dict({{"node_id", 4}})}));
    s.step();
    EXPECT_FALSE(draws_colour(s.canvas_window()->DrawList, ISSUE_RED));
}

TEST(EditorFrame, TheMinimapFractionIsClampedAndStoredBackWhileItIsShown) {
    struct Row {
        Value stored;
        double fraction;
    };
    const std::vector<Row> rows = {
        {Value(), 0.2},     {Value(5), 0.45},   {Value(0.01), 0.1},
        {Value("x"), 0.2},  {Value(0.3), 0.3},  {Value(std::nan("")), 0.45},
        {Value(true), 0.45}, {Value(-1), 0.1},
    };
    for (const Row& row : rows) {
        const Value* stored = row.stored.is_none() ? nullptr : &row.stored;
        EXPECT_DOUBLE_EQ(FrameProbe::_minimap_fraction(stored), row.fraction) << repr(row.stored);
    }

    EditorScene s;
    const std::string key = s.ed._nav_key(s.ctx, "minimap_frac");
    s.tile.state->set(key, 5);
    s.show(small_graph().st);
    EXPECT_EQ(s.tile.state->get(key), Value(5));  // off: left alone
    s.tile.state->set(s.ed._nav_key(s.ctx, "minimap"), true);
    s.step();
    EXPECT_EQ(s.tile.state->get(key), Value(0.45));
}

TEST(EditorFrame, ANodeOfAnUnregisteredTypeIsLeftOutAndTheRestIsDrawn) {
    EditorScene s;
    auto g = small_graph();
    g.st.nodes.at(3).type = "gone";
    s.show(g.st);
    const auto dims = [&](std::int64_t id) {
        return s.on_canvas([&] { return nc::GetNodeDimensions(static_cast<int>(id)).value_or(ImVec2(-1, -1)); });
    };
    EXPECT_EQ(dims(3), ImVec2(0.0f, 0.0f));  // placed, never drawn
    for (const std::int64_t id : {1, 2, 4}) EXPECT_GT(dims(id).x, 0.0f) << id;
    EXPECT_TRUE(s.graph().nodes.contains(3));
    EXPECT_EQ(s.ed._pop_status(s.ctx), "");

    // Ctrl+A selects it in the editor's entries; the canvas, not drawing it, drops it.
    s.gui.h.hover(ImVec2(420.0f, 600.0f));
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    EXPECT_THAT(s.canvas_selection(), ::testing::ElementsAre(1, 2, 4));
}

TEST(EditorFrame, ANoteWithAMalformedColourOrSizeIsDrawnWithTheDefaults) {
    EditorScene s;
    mosaro::test::GraphBuilder g;
    g.node(1, "note");
    g.st.nodes.at(1).params = Dict{{"color", "red"}, {"size", Value::list({"wide", 10})}, {"text", "hello"}};
    g.node(2, "source", {}, {"value"});
    g.st.nodes.at(2).pos = {400.0, 40.0};
    s.show(g.st);
    const ImU32 default_note = ImGui::ColorConvertFloat4ToU32(ImVec4(0.2f, 0.2f, 0.2f, 0.85f));
    EXPECT_TRUE(draws_colour(s.canvas_window()->DrawList, default_note));
    const ImGuiWindow* body = window_named("##note_1");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->Size, ImVec2(260.0f, 140.0f));
    EXPECT_EQ(editor_test::glyphs(body->DrawList), "hello");
    EXPECT_GT(s.on_canvas([] { return nc::GetNodeDimensions(2).value().x; }), 0.0f);
}

// A node outlined as failed shows its error while the pointer is on it (the
// trace's first line, the error again, once); with the run overlay off, or
// for a node that ran well, there is nothing to explain.
TEST(EditorFrame, HoveringAFailedNodeShowsItsError) {
    EditorScene s;
    s.show(small_graph().st);
    auto records = std::make_shared<FrameProbe::RunInfoMap>();
    records->set(1, NodeRunInfo{.node_id = 1, .status = "ok"});
    records->set(3, NodeRunInfo{.node_id = 3,
                                .status = "error",
                                .error = "ValueError: " + std::string(20000, 'e'),
                                .traceback = "ValueError: " + std::string(20000, 'e') + "\n"});
    s.tile.state->set(s.ed._last_run_info_key(s.ctx), Value(records));
    const auto tooltip_over = [&](std::int64_t id) {
        s.gui.h.move_mouse(s.title_point(id));
        s.step(2);
        const ImGuiWindow* tip = editor_test::Gui::tooltip();
        return tip ? editor_test::glyphs(tip->DrawList) : std::string();
    };
    EXPECT_TRUE(tooltip_over(3).starts_with("ValueError:" + std::string(1000, 'e')));
    EXPECT_EQ(tooltip_over(1), "");
    s.tile.state->set(s.ed._run_overlay_key(s.ctx), Value(false));
    EXPECT_EQ(tooltip_over(3), "");
}

TEST(EditorFrame, InputValuesFollowTheLinksInLinkOrder) {
    EditorScene s;
    auto g = small_graph();
    g.link(2, "value", 3, "a");  // a second link into input a
    s.show(g.st);
    GraphOutputs outs;
    outs.set(1, Dict{{"value", 10}});
    outs.set(2, Dict{{"value", 20}});
    outs.set(3, Dict{});  // ran, produced nothing
    s.ed._rebuild_attr_index(s.graph());
    const auto& st = s.graph();
    std::vector<const Value*> values{&outs.at(1).at("value")};  // emptied first
    const auto values_of = [&](std::int64_t attr, const GraphOutputs& from) {
        s.ed._collect_in_values(st, from, attr, values);
        std::vector<Value> got;
        for (const Value* v : values) got.push_back(*v);
        return got;
    };
    EXPECT_EQ(values_of(st.nodes.at(3).in_attr.at("a"), outs), (std::vector<Value>{Value(10), Value(20)}));
    EXPECT_EQ(values_of(st.nodes.at(3).in_attr.at("b"), outs), std::vector<Value>{Value(20)});
    EXPECT_TRUE(values_of(st.nodes.at(4).in_attr.at("in"), outs).empty());
    EXPECT_TRUE(values_of(st.nodes.at(3).in_attr.at("a"), GraphOutputs{}).empty());
}

// The attribute index, rebuilt every frame, stays as it is for a steady graph
// and follows every change of ports, nodes and ids.
TEST(EditorFrame, TheAttributeIndexFollowsTheGraphFromFrameToFrame) {
    EditorScene s;
    s.show(small_graph().st);
    const std::int64_t a = s.graph().nodes.at(3).in_attr.at("a");
    EXPECT_EQ(s.ed._attr_in_idx.at(a), (AttrRef{3, "a"}));
    const std::size_t ins = s.ed._attr_in_idx.size();

    // The same id under another port name.
    NodeInstance& math = s.graph().nodes.at(3);
    math.in_attr.erase("a");
    math.in_attr.set("left", a);
    s.step();
    EXPECT_EQ(s.ed._attr_in_idx.at(a), (AttrRef{3, "left"}));

    // A node gone takes its ids with it; one added brings its own.
    s.graph().nodes.erase(4);
    s.step();
    EXPECT_EQ(s.ed._attr_in_idx.size(), ins - 1);
    mosaro::test::GraphBuilder g{s.graph()};
    const std::int64_t id = g.node(0, "sink", {"in"}, {});
    s.graph() = g.st;
    s.step();
    EXPECT_EQ(s.ed._attr_in_idx.at(s.graph().nodes.at(id).in_attr.at("in")), (AttrRef{id, "in"}));

    // An id held twice: the later port wins, frame after frame.
    s.graph().nodes.at(id).in_attr.set("in", a);
    s.step(2);
    EXPECT_EQ(s.ed._attr_in_idx.at(a), (AttrRef{id, "in"}));
}

// Keys are kept between frames only while the editor's identity stays: a new
// title addresses a new set of entries at once.
TEST(EditorFrame, ANewTitleTakesEffectInTheNextFrame) {
    EditorScene s;
    s.show(small_graph().st);
    const auto first = s.ed._get_state(s.ctx);
    s.ed.fields().title = "Other";
    s.step();
    const auto second = s.ed._get_state(s.ctx);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->nodes.empty());
    EXPECT_TRUE(s.tile.state->contains("__node_graph__:7:Other:graph"));
    s.ed.fields().title = "Node Graph";
    s.step();
    EXPECT_EQ(s.ed._get_state(s.ctx), first);
    EXPECT_EQ(s.tile.state->get(s.ed._editor_center_key(s.ctx)).size(), 2u);
}

// Two editors in one tile (other titles) draw into windows of their own.
TEST(EditorFrame, TwoEditorsOfOneTileKeepTheirWindowsApart) {
    editor_test::Gui gui;
    editor_test::Tile tile;
    const WidgetRenderContext ctx = tile.ctx();
    FrameProbe a({.title = "A", .size = {600, 700}, .registry = editor_test::test_registry(), .show_inspector = false});
    FrameProbe b({.title = "B", .size = {600, 700}, .registry = editor_test::test_registry(), .show_inspector = false});
    gui.h.set_ui_in_window([&] {
        a.render(ctx);
        ImGui::SameLine();
        b.render(ctx);
    });
    gui.h.step(2);
    std::vector<float> roots;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).ends_with("##node_graph_root") ||
            std::string_view(w->Name).find("##node_graph_root_") != std::string_view::npos)
            if (std::string_view(w->Name).find("##node_graph_editor") == std::string_view::npos) roots.push_back(w->Pos.x);
    std::sort(roots.begin(), roots.end());
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], 8.0f);
    EXPECT_GT(roots[1], 600.0f);
}
