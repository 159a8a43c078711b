// The editor's canvas as a user works it through the headless harness: node
// drags and their undo steps, clicks, undo and redo on the canvas, box and
// keyboard selection, focusing, panning, the wheel, shortcuts that belong to
// the focused or hovered editor only; and the canvas input operations on
// their own: selection sync, saved positions, focus, duplicate and delete
// requests.

#include <cmath>

#include "frame_fixture.hpp"

using namespace mosaro;
using editor_test::EditorScene;
using editor_test::FrameProbe;
using editor_test::small_graph;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

namespace nc = mosaro::node_canvas;

void expect_pos(const std::array<double, 2>& pos, double x, double y) {
    EXPECT_NEAR(pos[0], x, 1e-3);
    EXPECT_NEAR(pos[1], y, 1e-3);
}

// A spot of empty canvas in the small graph's scene, below every node.
const ImVec2 EMPTY{420.0f, 600.0f};

}  // namespace

// ---------------------------------------------------------------------------
// Node drags

TEST(EditorNodeDrag, ADragIsOneUndoStepHoldingTheFinalPositions) {
    EditorScene s;
    s.show(small_graph().st);
    // Node 1 joins the selection, so that the drag of node 3 moves both.
    s.gui.h.click(s.title_point(1));
    const ImVec2 from = s.title_point(3);
    s.gui.h.set_modifiers(ImGuiKeyModFlags_Ctrl);
    s.gui.h.click(from);
    s.gui.h.set_modifiers(ImGuiKeyModFlags_None);
    ASSERT_EQ(s.undo_steps(), 0u);

    s.gui.h.drag(from, from + ImVec2(60, 30), 6);
    s.step();
    EXPECT_EQ(s.undo_steps(), 1u);
    expect_pos(s.graph().nodes.at(3).pos, 360.0, 150.0);
    expect_pos(s.graph().nodes.at(1).pos, 100.0, 70.0);
    expect_pos(s.graph().nodes.at(2).pos, 40.0, 260.0);
    // The step recorded is the graph after the drag.
    const auto history = s.ed._history(s.ctx, s.graph());
    EXPECT_EQ(*history->current, s.graph().to_dict());
    const auto moved = s.ed._find_entry<IdSet>(s.ctx, s.ed._moved_nodes_key(s.ctx));
    EXPECT_TRUE(!moved || moved->empty());
}

TEST(EditorNodeDrag, AClickIsNoMoveEvenWhereFloatsCannotHoldThePosition) {
    EditorScene s;
    auto g = small_graph();
    g.st.nodes.at(3).pos = {300.1, 120.3};  // not a float: the canvas holds 300.1000061
    s.show(g.st);
    s.gui.h.click(s.title_point(3));
    s.gui.h.click(s.title_point(3));
    s.step(2);
    EXPECT_EQ(s.undo_steps(), 0u);
    EXPECT_EQ(s.graph().nodes.at(3).pos, (std::array<double, 2>{300.1, 120.3}));
    EXPECT_THAT(s.selection(), ElementsAre(3));
}

TEST(EditorNodeDrag, UndoAndRedoPutTheNodesBackOnTheCanvas) {
    EditorScene s;
    s.show(small_graph().st);
    const ImVec2 from = s.title_point(4);
    s.gui.h.drag(from, from + ImVec2(-100, 200), 4);
    s.step();
    ASSERT_EQ(s.undo_steps(), 1u);
    const auto moved = s.graph().nodes.at(4).pos;
    expect_pos(moved, 460.0, 320.0);

    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
    expect_pos(s.graph().nodes.at(4).pos, 560.0, 120.0);
    EXPECT_EQ(*s.node_grid_pos(4), ImVec2(560.0f, 120.0f));
    EXPECT_THAT(s.canvas_selection(), IsEmpty());
    EXPECT_THAT(s.selection(), IsEmpty());

    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Y);
    expect_pos(s.graph().nodes.at(4).pos, moved[0], moved[1]);
    EXPECT_EQ(*s.node_grid_pos(4), ImVec2(460.0f, 320.0f));

    // A drag after the undo and redo is a step of its own on the restored graph.
    s.gui.h.drag(s.title_point(4), s.title_point(4) + ImVec2(10, 0), 2);
    s.step();
    expect_pos(s.graph().nodes.at(4).pos, 470.0, 320.0);
    EXPECT_EQ(s.undo_steps(), 2u);
    EXPECT_EQ(*s.ed._history(s.ctx, s.graph())->current, s.graph().to_dict());
}

TEST(EditorNodeDrag, ADragReleasedWhileTheEditorIsNotDrawnIsCommittedWhenItIsDrawnAgain) {
    EditorScene s;
    s.show(small_graph().st);
    bool drawn = true;
    s.gui.h.set_ui_in_window([&] {
        if (drawn) s.ed.render(s.ctx);
    });
    const ImVec2 from = s.title_point(2);
    s.gui.h.move_mouse(from);
    s.step();
    s.gui.h.mouse_down();
    s.step();
    s.gui.h.move_mouse(from + ImVec2(30, 0));
    s.step();
    drawn = false;
    s.gui.h.mouse_up();
    s.step(2);
    drawn = true;
    s.step();
    EXPECT_EQ(s.undo_steps(), 1u);
    expect_pos(s.graph().nodes.at(2).pos, 70.0, 260.0);
}

// ---------------------------------------------------------------------------
// Selection

TEST(EditorCanvasSelection, ABoxSelectsInCanvasOrderAndCtrlASelectsEverything) {
    EditorScene s;
    s.show(small_graph().st);
    s.gui.h.drag({20.0f, 20.0f}, {420.0f, 420.0f}, 4);
    EXPECT_THAT(s.selection(), ElementsAre(1, 2, 3));
    EXPECT_EQ(s.ed._selected_node_id(s.ctx, s.graph()), 1);

    s.gui.h.click(EMPTY);
    EXPECT_THAT(s.selection(), IsEmpty());
    EXPECT_FALSE(s.tile.state->contains(s.ed._selection_key(s.ctx)));

    const int redraws = s.tile.redraws;
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    EXPECT_THAT(s.selection(), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(s.canvas_selection(), ElementsAre(1, 2, 3, 4));
    EXPECT_GT(s.tile.redraws, redraws);
}

TEST(EditorCanvasSelection, TheSyncKeepsTheCanvasOrderOfNodesInTheGraph) {
    EditorScene s;
    mosaro::test::GraphBuilder g;
    g.node(7, "source", {}, {"value"});
    g.node(9, "sink", {"in"}, {});
    s.show(g.st);
    s.on_canvas([&] {
        nc::SetNodeGridSpacePos(3, ImVec2(0, 0));  // known to the canvas, not in the graph
        nc::ClearNodeSelection();
        nc::SelectNode(7);
        nc::SelectNode(3);
        nc::SelectNode(9);
        s.ed._set_selected_node_id(s.ctx, 4);
        s.ed._sync_selection_from_imnodes(s.ctx, s.graph());
    });
    EXPECT_THAT(s.selection(), ElementsAre(7, 9));
    EXPECT_EQ(s.tile.state->get(s.ed._selection_key(s.ctx)), Value(7));

    // Only ids the graph lacks: the entries stay as they are.
    s.on_canvas([&] {
        nc::ClearNodeSelection();
        nc::SelectNode(3);
        s.ed._sync_selection_from_imnodes(s.ctx, s.graph());
    });
    EXPECT_THAT(s.selection(), ElementsAre(7, 9));

    // Nothing selected on the canvas: both entries go.
    s.on_canvas([&] {
        nc::ClearNodeSelection();
        s.ed._sync_selection_from_imnodes(s.ctx, s.graph());
    });
    EXPECT_FALSE(s.tile.state->contains(s.ed._selection_list_key(s.ctx)));
    EXPECT_FALSE(s.tile.state->contains(s.ed._selection_key(s.ctx)));
}

// ---------------------------------------------------------------------------
// Keyboard

TEST(EditorKeyboard, FBringsTheSelectedNodesCentreToTheCanvasCentre) {
    EditorScene s;
    s.show(small_graph().st);
    s.gui.h.click(s.title_point(4));
    const int redraws = s.tile.redraws;
    s.gui.h.tap_key(GLFW_KEY_F);
    const ImVec2 p = s.node_screen_pos(4);
    const ImVec2 d = *s.on_canvas([] { return nc::GetNodeDimensions(4); });
    const auto centre = s.ed._editor_center(s.ctx);
    EXPECT_NEAR(p.x + d.x * 0.5, centre[0], 0.01);
    EXPECT_NEAR(p.y + d.y * 0.5, centre[1], 0.01);
    EXPECT_GT(s.tile.redraws, redraws);

    // Home puts the view back.
    s.gui.h.tap_key(GLFW_KEY_HOME);
    EXPECT_EQ(s.panning(), ImVec2(0.0f, 0.0f));
}

TEST(EditorKeyboard, KeysActOnlyInTheEditorThatHasTheFocusOrThePointer) {
    EditorScene s;
    s.after_editor = [] {
        ImGui::SetNextWindowPos(ImVec2(1000, 600));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("Other tile");
        ImGui::TextUnformatted("another tile");
        ImGui::End();
    };
    s.show(small_graph().st);
    s.on_canvas([] { nc::EditorContextResetPanning(ImVec2(30, 40)); });
    s.gui.h.click(s.title_point(4));
    const std::vector<std::int64_t> selected = s.selection();

    // The user works in the other tile: the editor keeps its view and selection.
    s.gui.h.click(ImVec2(1100, 680));
    for (const auto& [mods, key] : std::vector<std::pair<ImGuiKeyModFlags, int>>{
             {ImGuiKeyModFlags_None, GLFW_KEY_HOME},
             {ImGuiKeyModFlags_Ctrl, GLFW_KEY_A},
             {ImGuiKeyModFlags_None, GLFW_KEY_F}})
        s.gui.h.chord(mods, key);
    EXPECT_EQ(s.panning(), ImVec2(30.0f, 40.0f));
    EXPECT_EQ(s.selection(), selected);

    // The pointer over the editor gives the keys back to it.
    s.gui.h.hover(EMPTY);
    s.gui.h.tap_key(GLFW_KEY_HOME);
    EXPECT_EQ(s.panning(), ImVec2(0.0f, 0.0f));
}

TEST(EditorKeyboard, NoShortcutWhileAFieldTakesTheKeys) {
    EditorScene s;
    s.show(small_graph().st);
    // The rename field of node 3's menu has the keyboard.
    s.gui.h.click(s.title_point(3), ImGuiMouseButton_Right);
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
    ASSERT_NE(menu, nullptr);
    // Click into the field: the row above the "Apply" button, the menu's last.
    const float y = menu->DC.CursorMaxPos.y - 1.5f * ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.y;
    s.gui.h.click(ImVec2(menu->Pos.x + 30.0f, y));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_A);
    EXPECT_THAT(s.selection(), IsEmpty());
    EXPECT_THAT(s.canvas_selection(), IsEmpty());
}

TEST(EditorKeyboard, UndoWithNothingToUndoChangesNothing) {
    EditorScene s;
    s.show(small_graph().st);
    s.gui.h.click(s.title_point(2));
    const auto graph = s.ed._get_state(s.ctx);
    const int redraws = s.tile.redraws;
    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
    EXPECT_EQ(s.ed._get_state(s.ctx), graph);
    EXPECT_THAT(s.selection(), ElementsAre(2));
    EXPECT_EQ(s.tile.redraws, redraws);
}

// ---------------------------------------------------------------------------
// Pointer: panning and the wheel

TEST(EditorPanning, AMiddleDragPansByThePointerAndHoldingStillKeepsTheView) {
    EditorScene s;
    s.show(small_graph().st);
    auto& h = s.gui.h;
    h.move_mouse(EMPTY);
    h.step();
    h.mouse_down(ImGuiMouseButton_Middle);
    h.step();
    h.move_mouse(EMPTY + ImVec2(3, 0));  // below the drag threshold: not added
    h.step();
    EXPECT_EQ(s.panning(), ImVec2(0.0f, 0.0f));
    for (int i = 1; i <= 4; ++i) {
        h.move_mouse(EMPTY + ImVec2(3.0f + 20.0f * static_cast<float>(i), 10.0f * static_cast<float>(i)));
        h.step();
    }
    EXPECT_EQ(s.panning(), ImVec2(80.0f, 40.0f));
    const int redraws = s.tile.redraws;
    h.step(5);
    EXPECT_EQ(s.panning(), ImVec2(80.0f, 40.0f));
    EXPECT_EQ(s.tile.redraws, redraws);
    h.mouse_up(ImGuiMouseButton_Middle);
    h.step();
    // Nodes are drawn where the panning puts them; their grid positions stay.
    EXPECT_EQ(*s.node_grid_pos(1), ImVec2(40.0f, 40.0f));
    EXPECT_EQ(s.undo_steps(), 0u);
}

TEST(EditorPanning, TheWheelIsTakenAwayOverTheCanvasOnly) {
    EditorScene s;
    float wheel_after = -1.0f;
    s.after_editor = [&] { wheel_after = ImGui::GetIO().MouseWheel; };
    s.show(small_graph().st);
    s.gui.h.wheel(EMPTY, 1.0f);
    EXPECT_EQ(wheel_after, 0.0f);
    s.gui.h.wheel(ImVec2(1200.0f, 400.0f), 1.0f);  // over the side panel's place
    EXPECT_EQ(wheel_after, 1.0f);
}

// ---------------------------------------------------------------------------
// Saved positions

TEST(EditorSavedPositions, EachNodesPositionIsHandedToTheCanvasOncePerId) {
    EditorScene s;
    s.show(small_graph().st);
    const auto applied = s.ed._find_entry<IdSet>(s.ctx, s.ed._pos_applied_key(s.ctx));
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, (IdSet{1, 2, 3, 4}));
    EXPECT_EQ(*s.node_grid_pos(3), ImVec2(300.0f, 120.0f));

    // A changed pos alone is not pushed again: the canvas owns the place now.
    s.graph().nodes.at(3).pos = {0.0, 0.0};
    s.step();
    EXPECT_EQ(*s.node_grid_pos(3), ImVec2(300.0f, 120.0f));

    // Without the record (as after an undo) every position is pushed again;
    // an entry of another kind is no record.
    s.tile.state->set(s.ed._pos_applied_key(s.ctx), Value::list({1, 2, 3, 4}));
    s.step();
    EXPECT_EQ(*s.node_grid_pos(3), ImVec2(0.0f, 0.0f));
    EXPECT_TRUE(s.ed._find_entry<IdSet>(s.ctx, s.ed._pos_applied_key(s.ctx)));
}

// ---------------------------------------------------------------------------
// Focusing a node

TEST(EditorFocus, TheNodesCentreMovesToTheCanvasCentreByThePanning) {
    EditorScene s;
    s.show(small_graph().st);
    s.tile.state->set(s.ed._editor_center_key(s.ctx), Value::list({400.0, 300.0}));
    const ImVec2 p = s.node_screen_pos(3);
    const ImVec2 d = *s.on_canvas([] { return nc::GetNodeDimensions(3); });
    s.on_canvas([&] {
        nc::EditorContextResetPanning(ImVec2(10, -5));
        EXPECT_TRUE(s.ed._focus_node_center(s.ctx, 3));
    });
    // Screen positions move with the panning: from (10, -5) by centre - node centre.
    const ImVec2 shifted_p(p.x + 10.0f, p.y - 5.0f);
    EXPECT_NEAR(s.panning().x, 10.0 + 400.0 - (shifted_p.x + d.x * 0.5), 1e-3);
    EXPECT_NEAR(s.panning().y, -5.0 + 300.0 - (shifted_p.y + d.y * 0.5), 1e-3);

    // Nodes the graph or the canvas does not know leave the view alone.
    const ImVec2 before = s.panning();
    s.on_canvas([&] {
        EXPECT_FALSE(s.ed._focus_node_center(s.ctx, 99));
        nc::SetNodeGridSpacePos(98, ImVec2(5000, 5000));
        EXPECT_FALSE(s.ed._focus_node_center(s.ctx, 98));
    });
    s.graph().nodes.set(97, NodeInstance{.id = 97, .type = "source"});
    s.on_canvas([&] { EXPECT_FALSE(s.ed._focus_node_center(s.ctx, 97)); });
    EXPECT_EQ(s.panning(), before);
}

TEST(EditorFocus, WithoutAStoredCentreTheNodeComesUnderThePointer) {
    EditorScene s;
    s.show(small_graph().st);
    s.tile.state->erase(s.ed._editor_center_key(s.ctx));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    s.on_canvas([&] { s.ed._focus_node_center(s.ctx, 1); });
    const ImVec2 p = s.node_screen_pos(1);
    const ImVec2 d = *s.on_canvas([] { return nc::GetNodeDimensions(1); });
    EXPECT_NEAR(p.x + d.x * 0.5, mouse.x, 1e-3);
    EXPECT_NEAR(p.y + d.y * 0.5, mouse.y, 1e-3);

    // A stored centre that is no pair of numbers: the canvas shows the node its own way.
    s.tile.state->set(s.ed._editor_center_key(s.ctx), Value::list({"x", "y"}));
    s.on_canvas([&] { EXPECT_TRUE(s.ed._focus_node_center(s.ctx, 1)); });
    EXPECT_EQ(s.panning(), ImVec2(-40.0f, -40.0f));
}

// A graph the application stored in the tile state itself, with no toolbar
// to ask for the history: the editor's very first frame already edits it (a
// queued duplicate request), and that edit is still one undo away.
TEST(EditorNodeDrag, TheFirstEditOfAGraphTheApplicationStoredCanBeUndoneWithoutTheToolbar) {
    EditorScene s;
    ASSERT_FALSE(s.ed.fields().show_toolbar);
    const GraphState original = small_graph().st;
    s.tile.state->set(s.ed._graph_key(s.ctx), Value(std::make_shared<GraphState>(original)));
    s.tile.state->set(s.ed._op_key(s.ctx, "duplicate"), 3);
    s.gui.h.move_mouse(EMPTY);
    s.step(2);
    ASSERT_EQ(s.graph().nodes.size(), 5u);
    EXPECT_EQ(s.undo_steps(), 1u);

    s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
    EXPECT_EQ(s.graph(), original);
}

// The history follows the graph under the editor's key. Whatever graph the
// application stores there (after the editor drew its own empty one, in
// place of another graph, or as a copy equal to the graph shown), Ctrl+Z
// after an edit gives that graph as it was before the edit, and a second
// Ctrl+Z nothing older: never a graph the editor no longer holds.
TEST(EditorUndo, UndoStopsAtTheGraphTheApplicationStoredLast) {
    const auto store = [](EditorScene& s, const GraphState& g) {
        s.tile.state->set(s.ed._graph_key(s.ctx), Value(std::make_shared<GraphState>(g)));
    };
    const auto drag_node = [](EditorScene& s, std::int64_t id, ImVec2 by) {
        const ImVec2 from = s.title_point(id);
        s.gui.h.drag(from, from + by, 4);
        s.step();
    };
    GraphState other = small_graph().st;
    other.nodes.at(4).label = "Other";
    other.nodes.at(2).pos = {40.0, 400.0};
    struct Case {
        const char* name;
        // Shows the editor, then stores the application's graph; returns it.
        std::function<GraphState(EditorScene&)> stored;
    };
    const std::vector<Case> cases = {
        {"drawn before the application stores its graph",
         [&](EditorScene& s) {
             s.step(2);
             store(s, small_graph().st);
             return small_graph().st;
         }},
        {"graph A replaced by graph B",
         [&](EditorScene& s) {
             s.show(small_graph().st);
             drag_node(s, 3, ImVec2(30, 30));
             store(s, other);
             return other;
         }},
        {"replaced by an equal-looking copy",
         [&](EditorScene& s) {
             s.show(small_graph().st);
             drag_node(s, 3, ImVec2(30, 30));
             const GraphState copy = s.graph();
             store(s, copy);
             return copy;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorScene s;
        const GraphState stored = c.stored(s);
        s.step(2);
        EXPECT_FALSE(s.ed._history(s.ctx, s.graph())->can_undo()) << "nothing of an older graph to undo";
        drag_node(s, 4, ImVec2(-100, 200));
        EXPECT_EQ(s.undo_steps(), 1u);
        s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
        EXPECT_EQ(s.graph(), stored);
        s.gui.h.chord(ImGuiKeyModFlags_Ctrl, GLFW_KEY_Z);
        EXPECT_EQ(s.graph(), stored);
        // The canvas shows the graph undo gave.
        EXPECT_EQ(*s.node_grid_pos(4), ImVec2(560.0f, 120.0f));
    }
}

// ---------------------------------------------------------------------------
// Duplicate and delete requests

TEST(EditorRequests, ADuplicateTakesLabelParametersAndAPlace40AwayAndIsOneStep) {
    EditorScene s;
    auto g = small_graph();
    auto& source = g.st.nodes.at(3);
    source.pos = {100.0, 50.0};
    source.label = "Mixer";
    source.params.set("gain", Value::list({1, 2}));
    s.show(g.st);
    GraphState& st = s.graph();
    // A node just allocated for the copy, as the editing operations make it.
    NodeInstance fresh{.id = st.take_node_id(), .type = "math", .label = "Math"};
    fresh.in_attr.set("a", st.take_attr_id());
    fresh.params.set("gain", 1.0);
    NodeInstance& copy = st.nodes.set(fresh.id, fresh);
    const std::vector<std::int64_t> selection{1};
    s.ed._set_selected_node_ids(s.ctx, selection);

    s.on_canvas([&] { s.ed._finish_duplicate(s.ctx, st, st.nodes.at(3), copy); });
    EXPECT_EQ(copy.label, "Mixer");
    expect_pos(copy.pos, 140.0, 90.0);
    EXPECT_EQ(*s.node_grid_pos(copy.id), ImVec2(140.0f, 90.0f));
    EXPECT_EQ(copy.params, st.nodes.at(3).params);
    EXPECT_EQ(s.undo_steps(), 1u);
    EXPECT_THAT(s.selection(), ElementsAre(1));
    // The two parameter maps are separate.
    copy.params.at("gain").push_back(3);
    EXPECT_EQ(st.nodes.at(3).params.at("gain"), Value::list({1, 2}));
}

TEST(EditorRequests, ADeleteRequestDropsTheNodesTexturesAndPrimarySelection) {
    EditorScene s;
    auto textures = std::make_shared<mosaro::testing::FakeTextureBackend>();
    s.ed.fields().textures = textures;
    s.show(small_graph().st);
    auto cache = s.ed._preview_tex_cache(s.ctx);
    cache->put("1:value", {.tex = textures->load_texture(*editor_test::image(2, 2)), .w = 2, .h = 2, .c = 3});
    cache->put("12:value", {.tex = textures->load_texture(*editor_test::image(2, 2)), .w = 2, .h = 2, .c = 3});
    s.ed._set_selected_node_id(s.ctx, 1);
    const int redraws = s.tile.redraws;

    s.tile.state->set(s.ed._op_key(s.ctx, "delete"), 1);
    s.on_canvas([&] { s.ed._handle_duplicate_delete_requests(s.ctx, *s.ed._get_registry(), s.graph()); });
    EXPECT_FALSE(cache->contains("1:value"));
    EXPECT_TRUE(cache->contains("12:value"));
    EXPECT_FALSE(s.tile.state->contains(s.ed._selection_key(s.ctx)));
    EXPECT_FALSE(s.tile.state->contains(s.ed._op_key(s.ctx, "delete")));
    EXPECT_GT(s.tile.redraws, redraws);

    // Another node's deletion leaves the primary selection alone.
    s.ed._set_selected_node_id(s.ctx, 2);
    s.tile.state->set(s.ed._op_key(s.ctx, "delete"), 3);
    s.on_canvas([&] { s.ed._handle_duplicate_delete_requests(s.ctx, *s.ed._get_registry(), s.graph()); });
    EXPECT_EQ(s.ed._selected_node_id(s.ctx, s.graph()), 2);
}

TEST(EditorRequests, RequestsThatNameNoNodeAreDroppedAndAnUnknownTypeIsReported) {
    EditorScene s;
    auto g = small_graph();
    g.st.nodes.at(4).type = "gone";
    s.show(g.st);
    const auto handle = [&] {
        s.on_canvas([&] { s.ed._handle_duplicate_delete_requests(s.ctx, *s.ed._get_registry(), s.graph()); });
    };
    const auto graph_before = s.graph();
    for (const Value& request : {Value(42), Value("3"), Value(true), Value()}) {
        s.tile.state->set(s.ed._op_key(s.ctx, "duplicate"), request);
        handle();
        EXPECT_FALSE(s.tile.state->contains(s.ed._op_key(s.ctx, "duplicate")));
        EXPECT_EQ(s.graph(), graph_before);
        EXPECT_EQ(s.undo_steps(), 0u);
    }

    // A duplicate of a node whose type is not registered: a status line, and a
    // delete request queued with it waits for the next call.
    s.tile.state->set(s.ed._op_key(s.ctx, "duplicate"), 4);
    s.tile.state->set(s.ed._op_key(s.ctx, "delete"), 2);
    handle();
    EXPECT_EQ(s.ed._pop_status(s.ctx), "Duplicate failed: unknown node type 'gone'.");
    EXPECT_FALSE(s.tile.state->contains(s.ed._op_key(s.ctx, "duplicate")));
    EXPECT_TRUE(s.tile.state->contains(s.ed._op_key(s.ctx, "delete")));
    handle();
    EXPECT_FALSE(s.tile.state->contains(s.ed._op_key(s.ctx, "delete")));
}
