// Graph editing: fresh ids, node allocation and spawning, removal, deletion of
// the selection, disconnection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editing_fixture.hpp"

using namespace mosaro;
using editor_test::EditingScene;
using editor_test::EditProbe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace nc = mosaro::node_canvas;

namespace {

// Keys come in the order the map holds them, so comparisons on this list check the order of the
// nodes as well as which ones remain.
std::vector<std::int64_t> node_ids(const GraphState& st) { return st.nodes.keys(); }
std::vector<std::int64_t> link_ids(const GraphState& st) { return st.links.keys(); }

// A type with two inputs and one output.
NodeDefinition two_in_one_out(OnCreateHook on_create = nullptr) {
    // Three ports, so each allocation takes three attribute ids. The int default under a "float"
    // kind shows whether defaults are converted, and the list default shows whether they are
    // shared between nodes.
    return NodeDefinition{.schema = NodeSchema{.type = "t2",
                                               .label = "T2",
                                               .inputs = {PortSchema{.name = "a"}, PortSchema{.name = "b"}},
                                               .outputs = {PortSchema{.name = "out"}},
                                               .params = {ParamSchema{.name = "gain", .kind = "float", .default_value = 2},
                                                          ParamSchema{.name = "list", .kind = "str",
                                                                      .default_value = Value::list({1, 2})}}},
                          .on_create = std::move(on_create)};
}

// Joins the scene to the test fixture so that tests reach ed, ctx and graph() unqualified. The id
// range tests build an EditingScene themselves instead, since they need a fresh one for every
// combination.
class Editing : public ::testing::Test, public EditingScene {};

}  // namespace

// ---------------------------------------------------------------------------
// Allocation

TEST_F(Editing, AllocationTakesIdsInSchemaOrderAndIndexesThePorts) {
    GraphState st;
    // The port index belongs to the editor, not to the graph. It has to be rebuilt for this local
    // graph before allocation adds entries, or it could still describe the scene's own graph.
    ed._rebuild_attr_index(st);
    const NodeDefinition def = two_in_one_out();
    const NodeInstance& n = ed._alloc_node(st, def);
    EXPECT_EQ(n.id, 1);
    EXPECT_EQ(&n, st.nodes.get(1)) << "the node the graph holds";
    EXPECT_EQ(n.type, "t2");
    EXPECT_EQ(n.label, "T2");
    EXPECT_THAT(n.in_attr.keys(), ElementsAre("a", "b"));
    // One counter serves both sides: the inputs take 100 and 101 in schema order, then the output
    // takes 102, which leaves the counter at 103.
    EXPECT_EQ(n.in_attr.at("a"), 100);
    EXPECT_EQ(n.in_attr.at("b"), 101);
    EXPECT_EQ(n.out_attr.at("out"), 102);
    EXPECT_EQ(st.next_node_id, 2);
    EXPECT_EQ(st.next_attr_id, 103);
    EXPECT_EQ(ed._attr_in_idx.at(100), (AttrRef{1, "a"}));
    EXPECT_EQ(ed._attr_in_idx.at(101), (AttrRef{1, "b"}));
    EXPECT_EQ(ed._attr_out_idx.at(102), (AttrRef{1, "out"}));
    // Defaults as they are (an int for a "float" parameter), each node its own copy.
    EXPECT_TRUE(n.params.at("gain").is_int());
    // Changes the first node's list in place. If the default were shared rather than copied, the 3
    // would appear in the next node or in the schema, and the two checks below would fail.
    st.nodes.at(1).params.at("list").as_list().push_back(Value(3));
    // This call also creates node 2, which the checks at the end read. It takes attributes 103 to
    // 105, so the counter then stands at 106.
    EXPECT_EQ(ed._alloc_node(st, def).params.at("list"), Value::list({1, 2}));
    EXPECT_EQ(def.schema.params[1].default_value, Value::list({1, 2}));

    // The second node continues where the first ended.
    EXPECT_EQ(st.nodes.at(2).in_attr.at("a"), 103);
    EXPECT_EQ(st.next_attr_id, 106);
}

// The steps share one graph and build on each other's counters: "bare" takes no attribute id,
// "dup" takes 100 and 101, the hooked node 102 to 104, and the failing one 105 to 107.
TEST_F(Editing, AllocationEdgeCases) {
    GraphState st;
    ed._rebuild_attr_index(st);
    // No ports: no attribute id.
    ed._alloc_node(st, NodeDefinition{.schema = NodeSchema{.type = "bare", .label = "Bare"}});
    EXPECT_EQ(st.next_attr_id, 100);
    EXPECT_TRUE(ed._attr_in_idx.empty());

    // Two inputs of one name: both ids taken, the later one kept, once.
    const NodeInstance& twice = ed._alloc_node(
        st, NodeDefinition{.schema = NodeSchema{.type = "dup", .label = "Dup",
                                                .inputs = {PortSchema{.name = "x"}, PortSchema{.name = "x"}}}});
    // Ports are keyed by name, so the second "x" overwrites the first: 100 is replaced by 101 and
    // the map keeps a single key.
    EXPECT_THAT(twice.in_attr.keys(), ElementsAre("x"));
    EXPECT_EQ(twice.in_attr.at("x"), 101);
    // No port of the node carries 100 any more, so an index entry for it would point at a port
    // that does not answer to that id.
    EXPECT_FALSE(ed._attr_in_idx.contains(100));
    EXPECT_EQ(st.next_attr_id, 102);

    // The hook sees the node before the graph does; what it changes stays.
    std::size_t nodes_seen = 99;
    // The hook gets the node by mutable reference and captures the graph, so it can compare what
    // the graph holds at the moment it runs.
    const NodeInstance& hooked = ed._alloc_node(st, two_in_one_out([&](NodeInstance& n) {
        nodes_seen = st.nodes.size();
        EXPECT_EQ(n.pos, (std::array<double, 2>{0.0, 0.0}));
        n.label = "renamed";
    }));
    // Only "bare" and "dup" are in the graph while the hook runs, hence 2. The start value 99
    // would still be here if the hook had never been called.
    EXPECT_EQ(nodes_seen, 2u);
    EXPECT_EQ(hooked.label, "renamed");

    // A failing hook: ids consumed, graph and index unchanged.
    const GraphState before = st;
    // The index is not part of GraphState, so the snapshot of the graph does not cover it and it
    // needs a copy of its own.
    const auto in_idx = ed._attr_in_idx;
    EXPECT_THROW(ed._alloc_node(st, two_in_one_out([](NodeInstance&) { throw ValueError("no"); })), ValueError);
    EXPECT_EQ(st.nodes, before.nodes);
    EXPECT_EQ(ed._attr_in_idx, in_idx);
    // The ids are taken before the hook runs and are not given back: one node id and three
    // attribute ids are skipped. Ids must be unique, not gapless.
    EXPECT_EQ(st.next_node_id, before.next_node_id + 1);
    EXPECT_EQ(st.next_attr_id, before.next_attr_id + 3);
}

TEST_F(Editing, IdsInUseAreNeverHandedOutAgain) {
    // A graph whose counters fell behind (built by hand, or by an old file):
    // node 1 with attributes 100 and 101, link 1000, all counters at their start.
    GraphState st;
    // Built without the allocator, so the graph's counters do not move and still point at ids this
    // node and its link already use.
    NodeInstance old{.id = 1, .type = "double", .label = "old"};
    old.in_attr.set("in", 100);
    old.out_attr.set("out", 101);
    st.nodes.set(1, old);
    st.links.set(1000, Link{.id = 1000, .start_attr = 101, .end_attr = 100});
    ed._rebuild_attr_index(st);

    // The counters would offer node 1 and attributes 100 and 101, all held by the old node.
    // Allocation has to pass over them, to node 2 and attributes 102 and 103.
    const NodeInstance& made = ed._alloc_node(st, *reg()->get("double"));
    EXPECT_EQ(made.id, 2);
    EXPECT_EQ(made.in_attr.at("in"), 102);
    EXPECT_EQ(made.out_attr.at("out"), 103);
    // The node map is keyed by id, so handing out 1 a second time would overwrite the old node
    // without any error.
    EXPECT_EQ(st.nodes.at(1), old) << "the old node was not replaced";
    EXPECT_EQ(ed._attr_in_idx.at(100), (AttrRef{1, "in"}));
    // Links have their own counter, and the same rule holds: 1000 is in use, so the next free id
    // is 1001. Only the id is taken here; no link is added.
    EXPECT_EQ(ed._new_link_id(st), 1001);
    EXPECT_EQ(st.links.at(1000), (Link{1000, 101, 100}));
}

// ---------------------------------------------------------------------------
// Spawning

TEST_F(Editing, SpawnPlacesTheNodeAtTheScreenPointSelectsAndCommits) {
    const std::int64_t first = add("num", {10, 10});
    // Makes the one-node graph the history's current snapshot, so that the spawn below accounts
    // for exactly one further undo step.
    ed._commit(ctx, graph());
    show();
    // An uneven, nonzero panning makes the conversion from screen to grid visible on both axes,
    // and a mix-up of x and y would show too.
    on_canvas([&] { nc::EditorContextResetPanning(ImVec2(25.0f, -15.0f)); });
    gui.h.step();
    select({first});
    const std::size_t undo_before = history().undo.size();
    const int redraws = tile.redraws;

    std::int64_t id = 0;
    gui.h.frame_in_window([&] {
        draw();
        on_canvas([&] {
            // Only the position is given, so the defaults apply: the node is selected and the
            // graph committed. Only the id is kept, and the node is looked up again after the
            // frame.
            id = ed._spawn_node_at(ctx, graph(), *reg()->get("add"), {.screen_pos = {300.0, 200.0}})->id;
        });
    });
    const NodeInstance& n = graph().nodes.at(id);
    // Grid = screen - (canvas origin + panning), the offset the first node shows.
    const auto [grid, screen] = on_canvas([&] {
        // The first node's grid and screen positions differ by the canvas offset, which gives the
        // expected value without repeating the editor's own calculation.
        return std::pair(*nc::GetNodeGridSpacePos(static_cast<int>(first)), *nc::GetNodeScreenSpacePos(static_cast<int>(first)));
    });
    // With the canvas origin at x = 40, for instance, the offset is 40 + 25 = 65, and a spawn at
    // screen x 300 must be stored as grid x 235.
    EXPECT_NEAR(n.pos[0], 300.0 - (screen.x - grid.x), 1e-3);
    EXPECT_NEAR(n.pos[1], 200.0 - (screen.y - grid.y), 1e-3);
    // Guards the two checks above: with an offset of zero, a spawn that stored the raw screen
    // position would pass them as well.
    EXPECT_NE(screen.x - grid.x, 0.0f);
    // The selection is held both in the tile's state and by the canvas itself. The checks here
    // cover both, since the two must agree after a spawn.
    EXPECT_THAT(ed._selected_node_ids(ctx), ElementsAre(id));
    EXPECT_EQ(ed._selected_node_id(ctx, graph()), id);
    EXPECT_THAT(canvas_selection(), ElementsAre(static_cast<int>(id)));
    EXPECT_EQ(ed._recent_types(ctx)->front(), "add");
    EXPECT_EQ(history().undo.size(), undo_before + 1);
    // The snapshot must already contain the new node, so the commit has to come after the node's
    // position is set.
    EXPECT_EQ(*history().current, graph().to_dict());
    EXPECT_GT(tile.redraws, redraws);

    // The next frame pushes the same position: the node stays where it was put.
    gui.h.step();
    const auto placed = on_canvas([&] { return nc::GetNodeScreenSpacePos(static_cast<int>(id)); });
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x, 300.0f, 1e-3);
    EXPECT_NEAR(placed->y, 200.0f, 1e-3);
    EXPECT_THAT(canvas_selection(), ElementsAre(static_cast<int>(id))) << "still selected once drawn";
}

TEST_F(Editing, SpawnWithoutSelectOrCommit) {
    const std::int64_t first = add("num");
    select({first});
    show();
    on_canvas([&] {
        // The canvas has a selection of its own. It is set to the same node as the editor's, so
        // that a spawn disturbing either of them is noticed.
        nc::ClearNodeSelection();
        nc::SelectNode(static_cast<int>(first));
    });
    const std::size_t undo_before = history().undo.size();
    const int redraws = tile.redraws;
    gui.h.frame_in_window([&] {
        draw();
        // The two flags turn off selecting and committing. The node still enters the graph, but no
        // undo step or redraw comes from it.
        on_canvas([&] { ed._spawn_node_at(ctx, graph(), *reg()->get("double"), {{50.0, 60.0}, false, false}); });
    });
    EXPECT_EQ(graph().nodes.size(), 2u);
    EXPECT_THAT(ed._selected_node_ids(ctx), ElementsAre(first));
    EXPECT_THAT(canvas_selection(), ElementsAre(static_cast<int>(first)));
    EXPECT_EQ(ed._recent_types(ctx)->front(), "double") << "recorded whether or not selected";
    EXPECT_EQ(history().undo.size(), undo_before);
    EXPECT_EQ(tile.redraws, redraws);

    // A commit without application actions: the snapshot, no redraw and no error.
    tile.with_actions = false;
    // The context holds the actions pointer it was built with, so clearing the flag takes effect
    // only in a new one. The state map is shared, so history and selection carry over.
    ctx = tile.ctx();
    gui.h.frame_in_window([&] {
        draw();
        on_canvas([&] { ed._spawn_node_at(ctx, graph(), *reg()->get("double"), {.screen_pos = {80.0, 60.0}}); });
    });
    // One step covers both spawned nodes: a commit stores the whole graph, including the earlier
    // node that was added without one.
    EXPECT_EQ(history().undo.size(), undo_before + 1);
    EXPECT_EQ(tile.redraws, redraws);
}

// ---------------------------------------------------------------------------
// Ids beyond the canvas's range

// The canvas names nodes, attributes and links by int. A graph whose next id
// of a kind lies beyond that (loaded with node id 2147483647, say) refuses
// every edit that would add one, before anything is added: no stray node or
// link outside the undo history that the canvas never draws, however often
// the user tries. The refusal is the edit's status, like any other of its
// faults; nothing is thrown out of the frame.
TEST(EditingIdRange, AnEditWhoseIdsTheCanvasCannotTakeChangesNothing) {
    // The sum is done in 64 bits, because INT_MAX + 1 in int would overflow, which is undefined
    // behaviour.
    constexpr std::int64_t BEYOND = std::int64_t{INT_MAX} + 1;
    struct Counter {
        const char* kind;
        std::function<void(GraphState&)> set;
    };
    // Each row pushes one counter to the limit and leaves the other two alone, so the status must
    // name the right kind of id.
    const std::vector<Counter> counters = {
        {"node", [](GraphState& st) { st.next_node_id = BEYOND; }},
        // The first port's id still fits, the second does not.
        {"attribute", [](GraphState& st) { st.next_attr_id = INT_MAX; }},
        {"link", [](GraphState& st) { st.next_link_id = BEYOND; }},
    };
    struct Edit {
        const char* name;
        const char* status;           // the start of the status it leaves
        std::set<std::string> takes;  // the kinds of ids it takes
        std::function<void(EditingScene&, std::int64_t a, std::int64_t b, std::int64_t ab)> run;
    };
    // Pasting this takes all three kinds of ids: two nodes, three attributes and one link. The
    // node ids inside are local to the payload, and its links name ports rather than attributes.
    const std::string payload = R"({"kind": "mosaro.node_editor.clipboard.v1",
        "nodes": [{"id": 1, "type": "num"}, {"id": 2, "type": "double"}],
        "links": [{"from": {"node": 1, "port": "out"}, "to": {"node": 2, "port": "in"}}]})";
    // The takes set decides which counters an edit is tried with; the other pairs are skipped.
    // That gives five edits for the node counter, four for the attribute counter and three for the
    // link counter.
    const std::vector<Edit> edits = {
        {"spawn (palette, canvas menu)", "Add node failed: ", {"node", "attribute"},
         [](EditingScene& s, auto, auto, auto) {
             s.ed._spawn_node_at(s.ctx, s.graph(), *s.reg()->get("double"), {.screen_pos = {300.0, 200.0}});
         }},
        {"spawn a note", "Add node failed: ", {"node"},
         [](EditingScene& s, auto, auto, auto) {
             s.ed._spawn_node_at(s.ctx, s.graph(), *s.reg()->get("note"), {.screen_pos = {300.0, 200.0}});
         }},
        {"paste", "Paste: ", {"node", "attribute", "link"},
         [&](EditingScene& s, auto, auto, auto) {
             s.gui.h.set_clipboard(payload);
             s.ed._paste_from_clipboard(s.ctx, *s.reg(), s.graph());
         }},
        {"duplicate", "Duplicate failed: ", {"node", "attribute"},
         [](EditingScene& s, std::int64_t, std::int64_t b, auto) {
             // The request is left in the tile's state, where the handler picks it up. Node b is
             // used because it has two ports: with the counter at INT_MAX, a node with a single
             // port would still fit.
             s.tile.state->set(s.ed._op_key(s.ctx, "duplicate"), Value(b));
             s.ed._handle_duplicate_delete_requests(s.ctx, *s.reg(), s.graph());
         }},
        {"reroute", "Insert reroute failed: ", {"node", "attribute", "link"},
         [](EditingScene& s, auto, auto, std::int64_t ab) {
             s.ed._insert_reroute_on_link(s.ctx, *s.reg(), s.graph(), ab);
         }},
        {"link drawn on the canvas", "Link rejected: ", {"link"},
         [](EditingScene& s, std::int64_t a, std::int64_t, auto) {
             // The last node added is the second "double". Its input has no link yet, so the id is
             // the only thing left to refuse.
             const std::int64_t c = s.graph().nodes.keys().back();
             s.ed._apply_link_events(s.ctx, *s.reg(), s.graph(), {.created = {{s.out(a, "out"), s.in(c, "in")}}});
         }},
    };
    for (const Counter& counter : counters) {
        for (const Edit& edit : edits) {
            if (!edit.takes.contains(counter.kind)) continue;
            SCOPED_TRACE(std::string(counter.kind) + " counter, " + edit.name);
            // A scene per combination, since the changed counter and the history would otherwise
            // carry over to the next edit.
            EditingScene s;
            const std::int64_t a = s.add("num", {20, 40}), b = s.add("double", {400, 40});
            s.add("double", {400, 240});
            const std::int64_t ab = s.link(a, "out", b, "in");
            // Set only after the nodes and the link exist, because building the scene needs ids
            // too, and before the commit, so that the history's snapshot matches the graph under
            // test.
            counter.set(s.graph());
            s.ed._commit(s.ctx, s.graph());
            s.show();
            s.select({a});
            const GraphState before = s.graph();
            const std::size_t undo_before = s.history().undo.size();
            // The second attempt shows that a refusal leaves nothing behind: it must give the same
            // status and the same unchanged graph as the first.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Emptied before each attempt, so that the status read afterwards comes from this
                // attempt and not from the one before.
                s.ed._set_status(s.ctx, "");
                s.gui.h.frame_in_window([&] {
                    s.draw();
                    s.on_canvas([&] { EXPECT_NO_THROW(edit.run(s, a, b, ab)); });
                });
                const std::string status = s.ed._pop_status(s.ctx);
                // For a paste with the link counter spoiled, the status starts with "Paste: link
                // id ". The id that follows is not checked, only the fixed text on either side of
                // it.
                EXPECT_THAT(status, ::testing::StartsWith(std::string(edit.status) + counter.kind + " id "));
                EXPECT_THAT(status, ::testing::EndsWith(" is beyond the canvas's id range."));
                EXPECT_EQ(s.graph(), before);
                EXPECT_EQ(s.history().undo.size(), undo_before);
                // A spawn that goes ahead selects its new node, so a selection still on a shows
                // that the refusal came before that step.
                EXPECT_THAT(s.ed._selected_node_ids(s.ctx), ElementsAre(a));
            }
        }
    }
}

TEST(EditingIdRange, APasteEndingOnTheLastIdsTheCanvasTakesGoesAhead) {
    EditingScene s;
    s.show();
    GraphState& st = s.graph();
    // Room for exactly two nodes, INT_MAX - 1 and INT_MAX. The limit itself is a usable id, so a
    // check that refused it would be one too strict.
    st.next_node_id = INT_MAX - 1;
    st.next_attr_id = INT_MAX - 2;  // three ports: num's output, double's input and output
    // Room for one link only. The payload lists two, but the second names a port that does not
    // exist and takes no id. Counting it in advance would ask for INT_MAX + 1 and refuse a paste
    // that fits.
    st.next_link_id = INT_MAX;
    s.gui.h.set_clipboard(R"({"kind": "mosaro.node_editor.clipboard.v1",
        "nodes": [{"id": 1, "type": "num"}, {"id": 2, "type": "double"}],
        "links": [{"from": {"node": 1, "port": "out"}, "to": {"node": 2, "port": "in"}},
                  {"from": {"node": 1, "port": "nope"}, "to": {"node": 2, "port": "in"}}]})");
    std::size_t made = 0;
    s.gui.h.frame_in_window([&] {
        s.draw();
        s.on_canvas([&] { made = s.ed._paste_from_clipboard(s.ctx, *s.reg(), s.graph()); });
    });
    // Stops the test when the paste was refused, since the lookup of node INT_MAX below would then
    // have nothing to find.
    ASSERT_EQ(made, 2u);
    EXPECT_THAT(node_ids(s.graph()), ElementsAre(INT_MAX - 1, INT_MAX));
    // The last of the three ports lands on the limit: num's output takes INT_MAX - 2, double's
    // input INT_MAX - 1 and its output INT_MAX.
    EXPECT_EQ(s.graph().nodes.at(INT_MAX).out_attr.at("out"), INT_MAX);
    EXPECT_THAT(link_ids(s.graph()), ElementsAre(INT_MAX));
}

// ---------------------------------------------------------------------------
// Removal

TEST_F(Editing, RemovingANodeTakesItsLinksAndIndexEntries) {
    GraphState& st = graph();
    const std::int64_t a = add("add"), b = add("double"), c = add("double"), d = add("sum");
    const std::int64_t ab = link(a, "out", b, "in");
    const std::int64_t bc = link(b, "out", c, "in");
    const std::int64_t ca = link(c, "out", a, "a");
    const std::int64_t cd = link(c, "out", d, "items");
    const std::int64_t aa = link(a, "out", a, "b");  // a self-link goes once
    // Fixes the starting order, on which the later check that the remaining links keep theirs
    // depends.
    ASSERT_EQ(link_ids(st), (std::vector<std::int64_t>{ab, bc, ca, cd, aa}));

    // Three of the five links touch a: one leaves it, one enters it, and the self-link does both
    // and must not be removed twice.
    ed._remove_node(st, a);
    EXPECT_EQ(node_ids(st), (std::vector<std::int64_t>{b, c, d}));
    EXPECT_EQ(link_ids(st), (std::vector<std::int64_t>{bc, cd})) << "the others, in their order";
    for (const std::int64_t attr : {in(b, "in"), in(c, "in"), in(d, "items")}) EXPECT_TRUE(ed._attr_in_idx.contains(attr));
    // Five inputs were indexed at first. The two of the "add" node are gone, which leaves one each
    // for b, c and d; of the four outputs, three remain.
    EXPECT_EQ(ed._attr_in_idx.size(), 3u);
    EXPECT_EQ(ed._attr_out_idx.size(), 3u);

    // An unknown id changes nothing; a stale index is no obstacle.
    const GraphState before = st;
    const auto in_idx = ed._attr_in_idx;
    ed._remove_node(st, 999);
    EXPECT_EQ(st, before);
    EXPECT_EQ(ed._attr_in_idx, in_idx);
    // With the input index emptied, removal can still find the links through the attribute ids the
    // node itself holds. Both remaining links touch c, so none is left.
    ed._attr_in_idx.clear();
    ed._remove_node(st, c);
    EXPECT_THAT(link_ids(st), IsEmpty());
}

TEST_F(Editing, DeleteSelectedRemovesTheNodesHighestFirstAndCommitsOnce) {
    GraphState& st = graph();
    const std::int64_t a = add("num"), b = add("double"), c = add("double"), d = add("print");
    link(a, "out", b, "in");
    const std::int64_t cd = link(c, "out", d, "in");
    ed._commit(ctx, st);
    show();
    // Node b is selected twice and a deleted node too; link c->d is selected as well.
    select({b, 999, b});
    const std::size_t undo_before = history().undo.size();
    const int redraws = tile.redraws;
    gui.h.frame_in_window([&] {
        draw();
        on_canvas([&] { ed._delete_selected(ctx, graph()); });
    });
    EXPECT_EQ(node_ids(st), (std::vector<std::int64_t>{a, c, d}));
    EXPECT_EQ(link_ids(st), (std::vector<std::int64_t>{cd})) << "a selected link between remaining nodes stays";
    EXPECT_THAT(ed._selected_node_ids(ctx), IsEmpty());
    EXPECT_EQ(ed._selected_node_id(ctx, st), std::nullopt);
    // Removing the node together with its link is one step for the user to undo, whatever the
    // number of selected ids.
    EXPECT_EQ(history().undo.size(), undo_before + 1);
    EXPECT_GT(tile.redraws, redraws);

    // Only deleted ids selected: cleared, redrawn and committed (a commit equal to the last adds no step).
    select({b});
    const int redraws2 = tile.redraws;
    gui.h.frame_in_window([&] { on_canvas([&] { ed._delete_selected(ctx, graph()); }); });
    EXPECT_THAT(ed._selected_node_ids(ctx), IsEmpty());
    EXPECT_GT(tile.redraws, redraws2);
    EXPECT_EQ(history().undo.size(), undo_before + 1);
}

TEST_F(Editing, DeleteSelectedTakesTheSelectedLinksWhenNoNodeIsSelected) {
    GraphState& st = graph();
    // The nodes stand 300 apart so that the middle of each link lies in open canvas, where a click
    // reaches the link and not a node.
    const std::int64_t a = add("num", {0, 0}), b = add("double", {300, 0}), c = add("print", {600, 0});
    const std::int64_t ab = link(a, "out", b, "in");
    const std::int64_t bc = link(b, "out", c, "in");
    ed._commit(ctx, st);
    show();
    // A click on the middle of link a->b selects it.
    gui.h.click((pin(out(a, "out")) + pin(in(b, "in"))) * 0.5f);
    ASSERT_EQ(on_canvas([] { return nc::GetSelectedLinks(); }), std::vector<int>{static_cast<int>(ab)});
    // Selected nodes take precedence over selected links, so the node list is emptied to make sure
    // the deletion goes to the links.
    ed._set_selected_node_ids(ctx, {});
    const std::size_t undo_before = history().undo.size();
    gui.h.frame_in_window([&] {
        draw();
        on_canvas([&] { ed._delete_selected(ctx, graph()); });
    });
    EXPECT_EQ(link_ids(st), (std::vector<std::int64_t>{bc}));
    // Deleting a link leaves the nodes at both of its ends in place.
    EXPECT_EQ(node_ids(st).size(), 3u);
    EXPECT_EQ(history().undo.size(), undo_before + 1);

    // Nothing selected at all: no change, no redraw, no commit.
    gui.h.step();
    // A precondition for the next part: if the canvas still reported the deleted link, the call
    // below would not be the case of an empty selection.
    ASSERT_EQ(on_canvas([] { return nc::NumSelectedLinks(); }), 0) << "the deleted link left the selection";
    const GraphState before = st;
    const int redraws = tile.redraws;
    gui.h.frame_in_window([&] { on_canvas([&] { ed._delete_selected(ctx, graph()); }); });
    EXPECT_EQ(st, before);
    EXPECT_EQ(tile.redraws, redraws);
    EXPECT_EQ(history().undo.size(), undo_before + 1);
}

// ---------------------------------------------------------------------------
// Disconnection

TEST_F(Editing, DisconnectBySide) {
    struct Row {
        const char* name;
        EditProbe::DisconnectSides sides;
        std::size_t removed;
        std::vector<const char*> kept;  // names of the links left
    };
    // Node "mid" has two incoming links, one outgoing and one to itself. Inputs removes in1, in2
    // and self, outputs removes out and self, and both together give 4 rather than 5, because self
    // counts once. Empty braces mean both sides.
    const std::vector<Row> rows = {
        {"inputs", {.inputs = true, .outputs = false}, 3, {"out"}},
        {"outputs", {.inputs = false, .outputs = true}, 2, {"in1", "in2"}},
        {"all", {}, 4, {}},
        {"neither", {.inputs = false, .outputs = false}, 0, {"in1", "in2", "out", "self"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GraphState st;
        ed._rebuild_attr_index(st);
        // Returns the id and not the node, so no reference into the node map is held while further
        // nodes are added.
        auto node = [&](const char* t) { return ed._alloc_node(st, *reg()->get(t)).id; };
        const std::int64_t src = node("num"), src2 = node("num"), mid = node("add"), dst = node("print");
        auto attr_of = [&](std::int64_t n, bool input, const char* p) {
            const NodeInstance& x = st.nodes.at(n);
            return input ? x.in_attr.at(p) : x.out_attr.at(p);
        };
        std::map<std::int64_t, std::string> names;
        // Writes the link straight into the graph, not through the editor's linking. That lets
        // input "a" of "mid" carry two links, in1 and self.
        auto make = [&](const char* name, std::int64_t from, std::int64_t to, const char* port) {
            const std::int64_t id = st.take_link_id();
            st.links.set(id, Link{id, attr_of(from, false, "out"), attr_of(to, true, port)});
            names[id] = name;
        };
        make("in1", src, mid, "a");
        make("in2", src2, mid, "b");
        make("out", mid, dst, "in");
        make("self", mid, mid, "a");  // counted once, taken by either side
        const auto idx_before = ed._attr_in_idx;
        EXPECT_EQ(ed._disconnect_node(st, mid, row.sides), row.removed);
        std::vector<std::string> left;
        for (const auto& [id, l] : st.links) left.push_back(names[id]);
        EXPECT_EQ(left, std::vector<std::string>(row.kept.begin(), row.kept.end()));
        // The index describes ports, not links. Disconnecting leaves every port in place, so the
        // index must not change.
        EXPECT_EQ(ed._attr_in_idx, idx_before);
        // An id that is not in the graph counts as nothing to remove and is not an error.
        EXPECT_EQ(ed._disconnect_node(st, 999), 0u);
    }
}
