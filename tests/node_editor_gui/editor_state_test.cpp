// The editor's state in the tile state map: its keys, the graph, history and
// status line, replacing the graph, the selection, its canvas context and
// the start of a frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "node_editor/graph_builder.hpp"

using namespace mosaro;
using editor_test::StateProbe;
using editor_test::Tile;
namespace nc = mosaro::node_canvas;

namespace {

// A node of type t under the next id, with one input and one output.
std::int64_t add_node(GraphState& st, const std::string& t = "reroute") {
    // The ids come from the graph's own counters, so nodes added one after another get different
    // node and attribute ids. The "in" attribute is numbered before "out".
    const std::int64_t id = st.take_node_id();
    NodeInstance n{.id = id, .type = t, .label = t};
    n.in_attr.set("in", st.take_attr_id());
    n.out_attr.set("out", st.take_attr_id());
    // The node is moved into the map, so n must not be read after this. The id to return was kept
    // in its own variable.
    st.nodes.set(id, std::move(n));
    return id;
}

// An editor with the defaults in a tile of entity 7.
class EditorTest : public ::testing::Test {
protected:
    // The order of these members matters: ctx is built from tile, so tile has to be declared, and
    // thus constructed, before it.
    Tile tile;
    StateProbe ed;
    // The context carries the entity the tile had when ctx() was called. A test that changes
    // tile.entity must call tile.ctx() again to see the change.
    WidgetRenderContext ctx = tile.ctx();
};
class EditorGraph : public EditorTest {};
class EditorSelection : public EditorTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Keys

TEST(EditorKeys, EachBuilderGivesItsPrefixAndTheEditorsSuffix) {
    Tile tile;
    StateProbe ed;
    const auto ctx = tile.ctx();
    // The suffix is entity, title and state key joined by ":", here 7, the default title and the
    // default state key.
    const std::string sfx = "7:Node Graph:graph";
    // The pairs hold copies of the strings, so the loop compares what each builder gave at its
    // call. The rows with literals fix the formats, among them those of _op_key, _nav_key and
    // _palette_key. The later rows then need only show which of these three a named builder goes
    // through, and with which name.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {ed._graph_key(ctx), "__node_graph__:" + sfx},
        {ed._imnodes_key(ctx), "__imnodes_ctx__:" + sfx},
        {ed._selection_key(ctx), "__node_graph_selected_node__:" + sfx},
        {ed._selection_list_key(ctx), "__node_graph_selected_nodes__:" + sfx},
        {ed._status_key(ctx), "__node_graph_status__:" + sfx},
        {ed._validation_key(ctx), "__node_graph_validation__:" + sfx},
        {ed._imnodes_theme_key(ctx), "__node_graph_imnodes_theme__:" + sfx},
        {ed._pos_applied_key(ctx), "__node_graph_pos_applied__:" + sfx},
        {ed._history_key(ctx), "__node_graph_history__:" + sfx},
        {ed._menu_filter_key(ctx), "__node_graph_add_filter__:" + sfx},
        {ed._menu_spawn_pos_key(ctx), "__node_graph_menu_spawn_pos__:" + sfx},
        {ed._link_drop_key(ctx), "__node_graph_link_drop__:" + sfx},
        {ed._editor_center_key(ctx), "__node_graph_editor_center__:" + sfx},
        {ed._op_key(ctx, "paste_count"), "__node_graph_op__:" + sfx + ":paste_count"},
        {ed._nav_key(ctx, "minimap"), "__node_graph_nav__:" + sfx + ":minimap"},
        {ed._palette_key(ctx, "search"), "__node_graph_palette__:" + sfx + ":search"},
        {ed._op_key(ctx, "rename:12"), "__node_graph_op__:" + sfx + ":rename:12"},
        {ed._op_key(ctx, ""), "__node_graph_op__:" + sfx + ":"},
        {ed._menu_filter_key(ctx) + ":from_link", "__node_graph_add_filter__:" + sfx + ":from_link"},
        {ed._moved_nodes_key(ctx), ed._op_key(ctx, "moved_nodes")},
        {ed._runner_key(ctx), ed._op_key(ctx, "runner")},
        {ed._last_run_key(ctx), ed._op_key(ctx, "last_run")},
        {ed._last_run_info_key(ctx), ed._op_key(ctx, "last_run_info")},
        {ed._last_run_error_key(ctx), ed._op_key(ctx, "last_run_error")},
        {ed._breakpoints_key(ctx), ed._op_key(ctx, "breakpoints")},
        {ed._paused_at_key(ctx), ed._op_key(ctx, "paused_at")},
        {ed._paused_reason_key(ctx), ed._op_key(ctx, "paused_reason")},
        {ed._preview_textures_key(ctx), ed._op_key(ctx, "preview_textures")},
        {ed._history_graph_key(ctx), ed._op_key(ctx, "history_graph")},
        {ed._hover_previews_key(ctx), ed._nav_key(ctx, "hover_previews")},
        {ed._run_overlay_key(ctx), ed._nav_key(ctx, "run_overlay")},
        {ed._duplicate_request_key(ctx), ed._op_key(ctx, "duplicate")},
        {ed._delete_request_key(ctx), ed._op_key(ctx, "delete")},
        {ed._stop_on_error_key(ctx), ed._op_key(ctx, "stop_on_error")},
        {ed._run_filters_key(ctx), ed._op_key(ctx, "run_filters")},
        {ed._grid_lines_key(ctx), ed._nav_key(ctx, "grid_lines")},
        {ed._minimap_key(ctx), ed._nav_key(ctx, "minimap")},
        {ed._minimap_frac_key(ctx), ed._nav_key(ctx, "minimap_frac")},
        {ed._recent_types_key(ctx), ed._palette_key(ctx, "recent_types")},
        {ed._favorite_types_key(ctx), ed._palette_key(ctx, "favorite_types")},
        {ed._palette_search_key(ctx), ed._palette_key(ctx, "search")},
        {ed._palette_spawn_n_key(ctx), ed._palette_key(ctx, "spawn_n")},
    };
    // EXPECT rather than ASSERT, so that one wrong key does not hide the others.
    for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

// ":" and "\" in the title and the state key are escaped, so that no two
// editors share a key by accident; other titles give the keys unchanged.
TEST(EditorKeys, TitlesAndStateKeysAreEscapedSoThatEditorsNeverShareAKey) {
    Tile tile;
    const auto ctx = tile.ctx();
    // The lambda's deduced return type is std::string by value, so the key is copied before the
    // temporary probe that owns it is destroyed. Returning a reference here would dangle.
    const auto graph_key = [&](std::string title, std::string state_key) {
        return StateProbe({.title = std::move(title), .state_key = std::move(state_key)})._graph_key(ctx);
    };
    // An empty title still keeps its place: 7, nothing and graph joined give "7::graph", not
    // "7:graph".
    EXPECT_EQ(graph_key("", "graph"), "__node_graph__:7::graph");
    // Left unescaped, this pair and the next would both end in 7:a:b:c. The backslash marks which
    // colon belongs to the title or the state key and which one separates them.
    EXPECT_EQ(graph_key("a:b", "c"), "__node_graph__:7:a\\:b:c");
    EXPECT_EQ(graph_key("a", "b:c"), "__node_graph__:7:a:b\\:c");
    EXPECT_NE(graph_key("a:b", "c"), graph_key("a", "b:c"));
    // Unescaped, both sides would read a\::b. The backslash at the end of the first title must not
    // pass for the escape of the separator that follows it.
    EXPECT_NE(graph_key("a\\", ":b"), graph_key("a\\:", "b"));
    EXPECT_EQ(graph_key("日本", "g"), "__node_graph__:7:日本:g");

    tile.entity = 12;
    EXPECT_EQ(StateProbe()._graph_key(tile.ctx()), "__node_graph__:12:Node Graph:graph");
}

// Every kept key follows a change of title, state key or tile, whichever
// builder is asked first after it, also back to an identity seen before.
TEST(EditorKeys, KeptKeysFollowTheEditorsIdentity) {
    Tile tile;
    StateProbe ed;
    const auto ctx = tile.ctx();
    // This has to be a reference, not a copy: the check below reads the editor's own string
    // through it, after the title has changed.
    const std::string& graph = ed._graph_key(ctx);
    ed.fields().title = "Other";
    // No key has been asked for since the title changed, so this call by itself has to notice the
    // change. The next one shows that the graph key was brought up to date too.
    EXPECT_EQ(ed._grid_lines_key(ctx), "__node_graph_nav__:7:Other:graph:grid_lines");
    EXPECT_EQ(ed._graph_key(ctx), "__node_graph__:7:Other:graph");
    EXPECT_EQ(graph, "__node_graph__:7:Other:graph") << "a key handed out before reads the new one";

    // Two parts of the identity change before a key is asked for again, and this time the graph
    // key comes first.
    ed.fields().state_key = "g2";
    tile.entity = 9;
    EXPECT_EQ(ed._graph_key(tile.ctx()), "__node_graph__:9:Other:g2");
    EXPECT_EQ(ed._grid_lines_key(tile.ctx()), "__node_graph_nav__:9:Other:g2:grid_lines");

    ed.fields().title = "Node Graph";
    ed.fields().state_key = "graph";
    // The old ctx still carries entity 7 although the tile now says 9, so title, state key and
    // entity all return to their first values here.
    EXPECT_EQ(ed._graph_key(ctx), "__node_graph__:7:Node Graph:graph");
    EXPECT_EQ(ed._grid_lines_key(ctx), "__node_graph_nav__:7:Node Graph:graph:grid_lines");
}

// ---------------------------------------------------------------------------
// Graph, history and status

TEST_F(EditorGraph, TheGraphIsMadeOnceAndAnythingElseUnderItsKeyIsReplaced) {
    const auto st = ed._get_state(ctx);
    EXPECT_EQ(*st, GraphState{});
    // The same pointer, not just an equal graph: edits made through one handle show in the others.
    EXPECT_EQ(ed._get_state(ctx), st);
    EXPECT_TRUE(ed._is_current_graph(ctx, *st));

    // A value of the wrong type stands in the graph's place. The next _get_state puts a new graph
    // there instead of failing.
    tile.state->set(ed._graph_key(ctx), "not a graph");
    const auto fresh = ed._get_state(ctx);
    // st still owns the old graph, so the new one cannot have been given its address and the
    // comparison of pointers means something.
    EXPECT_NE(fresh, st);
    EXPECT_FALSE(ed._is_current_graph(ctx, *st));
    EXPECT_EQ(tile.redraws, 0);
}

// The history is seeded when the graph is made, so that the first edit can
// be undone even when nothing asked for the history before it.
TEST_F(EditorGraph, TheFirstEditCanBeUndone) {
    // This call is needed for more than its result: it seeds the history with the empty graph.
    // Were the history first seeded at the commit, it would start with the node already in it and
    // have nothing to undo.
    const auto st = ed._get_state(ctx);
    add_node(*st);
    EXPECT_TRUE(ed._commit(ctx, *st));
    const auto h = ed._history(ctx, *st);
    ASSERT_TRUE(h->can_undo());
    EXPECT_EQ(*h->undo_once(), GraphState{}.to_dict());
}

TEST_F(EditorGraph, AHistoryIsSeededWithTheGraphAsItStandsWhenItIsFirstAskedFor) {
    // This graph is never stored in the tile state. The history takes its first snapshot from the
    // graph it is handed.
    GraphState st;
    add_node(st);

    const auto h = ed._history(ctx, st);
    EXPECT_EQ(*h->current, st.to_dict());
    EXPECT_FALSE(h->can_undo());
    EXPECT_EQ(ed._history(ctx, st), h);

    // A stored history that has recorded nothing is seeded in place.
    const auto blank = std::make_shared<UndoRedo>();
    // The state holds the shared pointer itself, so the check after this can tell seeding this
    // object from putting another in its place.
    tile.state->set(ed._history_key(ctx), Value(blank));
    EXPECT_EQ(ed._history(ctx, st), blank);
    EXPECT_EQ(*blank->current, st.to_dict());
}

TEST_F(EditorGraph, CommitsAddAStepOnlyForAChangeAndAlwaysDropTheMovedMarker) {
    const auto st = ed._get_state(ctx);
    const auto moved = [&] { return tile.state->contains(ed._moved_nodes_key(ctx)); };

    // _shared_entry creates the set when the key has none, so the marker exists before each commit
    // and its absence afterwards is the commit's doing.
    ed._shared_entry<IdSet>(ctx, ed._moved_nodes_key(ctx))->insert(1);
    add_node(*st);
    ed._commit(ctx, *st);
    EXPECT_FALSE(moved());
    const auto h = ed._history(ctx, *st);
    EXPECT_EQ(h->undo.size(), 1u);

    ed._shared_entry<IdSet>(ctx, ed._moved_nodes_key(ctx))->insert(1);
    // Nothing has changed since the last commit, so the undo count stays at 1, yet the marker has
    // to go all the same.
    ed._commit(ctx, *st);
    EXPECT_FALSE(moved());
    EXPECT_EQ(h->undo.size(), 1u);
    EXPECT_EQ(tile.redraws, 0);
}

TEST_F(EditorGraph, RestoringASnapshotReplacesTheGraphAndDropsWhatBelongedToTheOldIds) {
    const auto st = ed._get_state(ctx);
    add_node(*st);
    ed._commit(ctx, *st);
    // Two commits give the history three states, with 0, 1 and 2 nodes. One undo then leads to the
    // state with 1 node, which differs from both an empty graph and the present one.
    add_node(*st);
    ed._commit(ctx, *st);
    const auto h = ed._history(ctx, *st);

    // Everything that names ids of the graph being replaced.
    const std::vector<std::int64_t> selection{1, 2};
    // Each entry set from here to the delete request must exist before the restore, or the later
    // check that it is gone would prove nothing.
    ed._set_selected_node_ids(ctx, selection);
    ed._shared_entry<IdSet>(ctx, ed._pos_applied_key(ctx))->insert(1);
    ed._shared_entry<IdSet>(ctx, ed._moved_nodes_key(ctx))->insert(2);
    ed._shared_entry<ValidationIssues>(ctx, ed._validation_key(ctx))->push_back({.code = "x", .node_id = 2});
    *ed._shared_entry<PendingLinkDrop>(ctx, ed._link_drop_key(ctx)) = {.attr_id = 101, .dir = "out"};
    tile.state->set(ed._op_key(ctx, "duplicate"), 2);
    tile.state->set(ed._op_key(ctx, "delete"), 1);
    // Entries that stay.
    ed._set_status(ctx, "Pasted.");
    tile.state->set(ed._last_run_key(ctx), Dict{});
    tile.state->set(ed._nav_key(ctx, "minimap"), true);
    // Setting the status asked for a redraw of its own, so the count is taken after it. The
    // restore has to add exactly one.
    const int redraws = tile.redraws;

    // undo_once only moves the history and hands back the snapshot. The graph in the tile state
    // stays as it was until _restore_snapshot is given that snapshot.
    const auto snapshot = h->undo_once();
    ed._restore_snapshot(ctx, *snapshot);

    const auto restored = ed._get_state(ctx);
    EXPECT_NE(restored, st);
    EXPECT_EQ(restored->nodes.size(), 1u);
    EXPECT_FALSE(ed._is_current_graph(ctx, *st));
    for (const std::string& gone :
         {ed._selection_key(ctx), ed._selection_list_key(ctx), ed._pos_applied_key(ctx), ed._moved_nodes_key(ctx),
          ed._validation_key(ctx), ed._link_drop_key(ctx), ed._op_key(ctx, "duplicate"), ed._op_key(ctx, "delete")})
        EXPECT_FALSE(tile.state->contains(gone)) << gone;
    EXPECT_EQ(ed._pop_status(ctx), "Pasted.");
    EXPECT_TRUE(tile.state->contains(ed._last_run_key(ctx)));
    EXPECT_TRUE(tile.state->contains(ed._nav_key(ctx, "minimap")));
    // The history survives the change of graph as the same object, with its redo step intact. A
    // restore that reseeded it would lose the way forward.
    EXPECT_EQ(ed._history(ctx, *restored), h);
    EXPECT_TRUE(h->can_redo());
    EXPECT_EQ(tile.redraws, redraws + 1);
}

// After an undo in a frame, an edit handler still holding the old graph
// must not commit it: that would record the old graph over the restored one.
TEST_F(EditorGraph, ACommitOfAGraphReplacedInTheFrameDoesNothing) {
    const auto st = ed._get_state(ctx);
    add_node(*st);
    ed._commit(ctx, *st);
    const auto h = ed._history(ctx, *st);
    // The undo takes the graph from 1 node back to 0 and puts a new object in the tile state,
    // while st still points to the old one.
    ed._restore_snapshot(ctx, *h->undo_once());

    add_node(*st);  // the frame's stale copy
    EXPECT_FALSE(ed._commit(ctx, *st));
    EXPECT_TRUE(h->can_redo());
    // Had the stale graph been recorded, the current snapshot would hold its two nodes instead of
    // none.
    EXPECT_EQ(*h->current, GraphState{}.to_dict());
}

TEST_F(EditorGraph, ASnapshotThatCannotBeReadChangesNothing) {
    const auto st = ed._get_state(ctx);
    const std::vector<std::int64_t> selection{1};
    ed._set_selected_node_ids(ctx, selection);

    // Two ways to be unreadable: a snapshot that is no dict at all, and a dict whose "nodes" is a
    // number. In both cases the error has to come before the graph or the selection is touched.
    EXPECT_THROW(ed._restore_snapshot(ctx, Value::list({1})), TypeError);
    EXPECT_THROW(ed._restore_snapshot(ctx, Value::dict({{"nodes", 3}})), TypeError);
    EXPECT_EQ(ed._get_state(ctx), st);
    EXPECT_EQ(ed._selected_node_ids(ctx), selection);
    EXPECT_EQ(tile.redraws, 0);
}

TEST_F(EditorGraph, TheStatusLineStaysUntilReplaced) {
    EXPECT_EQ(ed._pop_status(ctx), "");
    ed._set_status(ctx, "Paste: clipboard empty.");
    EXPECT_EQ(tile.redraws, 1);
    EXPECT_EQ(ed._pop_status(ctx), "Paste: clipboard empty.");
    // Reading does not remove the text, whatever the name of _pop_status suggests. A second read
    // gives the same line.
    EXPECT_EQ(ed._pop_status(ctx), "Paste: clipboard empty.");
    ed._set_status(ctx, "");
    EXPECT_EQ(ed._pop_status(ctx), "");

    // A value that is not a string reads as an empty status and is left in the state as it is.
    tile.state->set(ed._status_key(ctx), 5);
    EXPECT_EQ(ed._pop_status(ctx), "");
    EXPECT_EQ(tile.state->get(ed._status_key(ctx)), Value(5));

    // With this flag off the status is still stored, but no redraw is asked for. The count of 2 at
    // the end comes from the two calls before, the one that set a text and the one that emptied
    // it.
    tile.with_actions = false;
    ed._set_status(tile.ctx(), "quiet");
    EXPECT_EQ(ed._pop_status(ctx), "quiet");
    EXPECT_EQ(tile.redraws, 2);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(EditorSelection, TheFirstSelectedIdIsThePrimaryOneAndAnEmptySelectionHasNeither) {
    EXPECT_TRUE(ed._selected_node_ids(ctx).empty());
    // Reading an absent selection must not create an entry for it.
    EXPECT_FALSE(tile.state->contains(ed._selection_list_key(ctx)));

    // The repeated 9 shows that the list is stored as given, with its order and duplicates, and
    // that the primary id is its first element.
    const std::vector<std::int64_t> ids{9, 4, 9};
    ed._set_selected_node_ids(ctx, ids);
    EXPECT_EQ(ed._selected_node_ids(ctx), ids);
    EXPECT_EQ(tile.state->get(ed._selection_key(ctx)), Value(9));

    ed._set_selected_node_ids(ctx, {});
    EXPECT_FALSE(tile.state->contains(ed._selection_list_key(ctx)));
    EXPECT_FALSE(tile.state->contains(ed._selection_key(ctx)));
    ed._set_selected_node_ids(ctx, {});  // nothing to remove: no error
    EXPECT_EQ(tile.redraws, 0);

    // Entries written by hand read as their integers only.
    tile.state->set(ed._selection_list_key(ctx), Value::list({3, "a", 5.0, 7, Value(), true}));
    // Of the six values, 3 and 7 are integers and true reads as 1. The string, the null and the
    // float are skipped, even though 5.0 is a whole number.
    EXPECT_EQ(ed._selected_node_ids(ctx), (std::vector<std::int64_t>{3, 7, 1}));
    tile.state->set(ed._selection_list_key(ctx), 3);
    EXPECT_TRUE(ed._selected_node_ids(ctx).empty());
}

TEST_F(EditorSelection, ThePrimarySelectionCountsOnlyWhileItsNodeExists) {
    GraphState st;
    const std::int64_t id = add_node(st);
    ed._set_selected_node_id(ctx, id);
    EXPECT_EQ(ed._selected_node_id(ctx, st), id);
    // The id is stored without a check against the graph. It is the read that finds no node 99 and
    // reports no selection.
    ed._set_selected_node_id(ctx, 99);
    EXPECT_EQ(ed._selected_node_id(ctx, st), std::nullopt);
    // The text "1" is not converted to a number, so it never selects a node.
    tile.state->set(ed._selection_key(ctx), "1");
    EXPECT_EQ(ed._selected_node_id(ctx, st), std::nullopt);
    ed._set_selected_node_id(ctx, std::nullopt);
    EXPECT_FALSE(tile.state->contains(ed._selection_key(ctx)));
}

// ---------------------------------------------------------------------------
// Canvas context

TEST(EditorCanvas, EachEditorGetsItsOwnContextWithCtrlToAddToTheSelection) {
    Tile tile;
    StateProbe a;
    StateProbe b({.title = "Other"});
    const auto ctx = tile.ctx();
    // The current context is global, and the checks below on what is current only hold when the
    // test starts with none.
    ASSERT_EQ(nc::GetCurrentContext(), nullptr);

    const nc::ContextPtr first = a._imnodes_ctx(ctx);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(nc::GetIO(*first).MultipleSelectModifier, nc::Modifier::Ctrl);
    EXPECT_EQ(a._imnodes_ctx(ctx), first);
    // Making it changed nothing about which context is current.
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);

    const nc::ContextPtr other = b._imnodes_ctx(ctx);
    EXPECT_NE(other, first);
    // The same editor on another entity gets a context of its own. first is still held, so a
    // differing pointer is proof of a separate object.
    tile.entity = 8;
    EXPECT_NE(a._imnodes_ctx(tile.ctx()), first);

    // Another editor's context, current while a third one is made, stays current.
    nc::SetCurrentContext(other.get());
    // Shift sets this context apart. If making the third one wrote its modifier through the
    // current context, this one would turn to Ctrl.
    nc::GetIO(*other).SetMultipleSelectMod(nc::Modifier::Shift);
    StateProbe c({.title = "Third"});
    const nc::ContextPtr third = c._imnodes_ctx(ctx);
    EXPECT_EQ(nc::GetCurrentContext(), other.get());
    EXPECT_EQ(nc::GetIO(*third).MultipleSelectModifier, nc::Modifier::Ctrl);
    EXPECT_EQ(nc::GetIO(*other).MultipleSelectModifier, nc::Modifier::Shift);
    // The contexts go away with this test, so the global pointer must not be left aimed at one of
    // them. The other canvas tests also expect to find none current.
    nc::SetCurrentContext(nullptr);
}

// The context belongs to the tile state: it lives while the frame or the
// state holds it, and goes with the last of them.
TEST(EditorCanvas, TheContextGoesWithTheTileState) {
    // The editor is declared outside the block and outlives the tile. That the context has expired
    // afterwards shows the editor does not keep it alive.
    StateProbe ed;
    std::weak_ptr<nc::Context> weak;
    {
        Tile tile;
        const nc::ContextPtr held = ed._imnodes_ctx(tile.ctx());
        weak = held;
        // This drops the state's hold on the context, which leaves held as its only owner until
        // the block ends.
        tile.state->clear();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(EditorCanvas, ReplacingTheGraphClearsTheCanvasSelection) {
    editor_test::Gui gui;
    Tile tile;
    StateProbe ed;
    const auto ctx = tile.ctx();
    const nc::ContextPtr canvas = ed._imnodes_ctx(ctx);
    nc::SetCurrentContext(canvas.get());
    gui.frame([] {
        nc::BeginNodeEditor();
        nc::BeginNode(1);
        ImGui::TextUnformatted("node");
        nc::EndNode();
        nc::EndNodeEditor();
        nc::SelectNode(1);
    });
    // Without this the final count of 0 could pass simply because nothing had been selected.
    ASSERT_EQ(nc::NumSelectedNodes(), 1);
    // With no context current, _replace_graph has to find the canvas by way of the tile state, and
    // must leave none current when it is done.
    nc::SetCurrentContext(nullptr);

    ed._replace_graph(ctx, std::make_shared<GraphState>());
    EXPECT_EQ(nc::GetCurrentContext(), nullptr);
    nc::SetCurrentContext(canvas.get());
    EXPECT_EQ(nc::NumSelectedNodes(), 0);
    nc::SetCurrentContext(nullptr);
}

// ---------------------------------------------------------------------------
// Records and frames

TEST(EditorRecord, StateIsFoundByTileTitleAndStateKeyNotByTheRecord) {
    Tile tile;
    const auto ctx = tile.ctx();
    StateProbe first;
    const auto st = first._get_state(ctx);

    // A second record with the same title and state key on the same tile reaches the same graph.
    // The hover keys marked below live in the record itself and are not shared.
    StateProbe second;
    EXPECT_EQ(second._get_state(ctx), st);
    second._mark_hover_tex_used("hover:x");
    EXPECT_TRUE(first._hover_used_tex_keys().empty());

    second.fields().state_key = "other";
    EXPECT_NE(second._get_state(ctx), st);
    // Going back to the old state key finds the first graph again, since the one made under
    // "other" was stored beside it.
    second.fields().state_key = "graph";
    EXPECT_EQ(second._get_state(ctx), st);
}

TEST(EditorRecord, AFrameHoldsWhatItWorksOnWhateverHappensToTheEntries) {
    Tile tile;
    const auto ctx = tile.ctx();
    auto reg = std::make_shared<NodeRegistry>();
    StateProbe ed({.registry = reg});
    // A mark left from an earlier frame, which _begin_frame has to clear.
    ed._mark_hover_tex_used("hover:old");

    StateProbe::Frame frame = ed._begin_frame(ctx);
    EXPECT_EQ(frame.reg, reg);
    EXPECT_TRUE(reg->has("note"));
    EXPECT_EQ(frame.graph, ed._get_state(ctx));
    EXPECT_EQ(frame.textures, ed._preview_tex_cache(ctx));
    EXPECT_TRUE(ed._hover_used_tex_keys().empty());

    // Weak pointers let the test watch the objects without becoming an owner. After the clear, the
    // frame alone keeps them alive, and emptying it releases both.
    const std::weak_ptr<GraphState> graph = frame.graph;
    const std::weak_ptr<PreviewTextureCache> textures = frame.textures;
    tile.state->clear();
    EXPECT_FALSE(graph.expired());
    EXPECT_FALSE(textures.expired());
    frame = {};
    EXPECT_TRUE(graph.expired());
    EXPECT_TRUE(textures.expired());
}

TEST(EditorRecord, RenderingThroughTheWidgetProtocolDrawsTheEditorOnItsGraph) {
    editor_test::Gui gui;
    Tile tile;
    auto ed = std::make_shared<StateProbe>();
    gui.frame([&] { render_widget(ed, tile.ctx()); });
    EXPECT_TRUE(tile.state->contains(ed->_graph_key(tile.ctx())));
    bool root = false;
    // ImGui builds a child window's name from its parent's name, its own and an id, so the label
    // is searched for within the name rather than compared with the whole of it.
    for (ImGuiWindow* w : GImGui->Windows) root = root || std::string_view(w->Name).find("##node_graph_root") != std::string_view::npos;
    EXPECT_TRUE(root);
}
